/*
 * Implements the run-time class records and the pointer list. IsDerivedFrom walks the base chain
 * starting from the class itself, so a class counts as derived from itself. CObList keeps a singly
 * linked chain from head_ to tail_ beside a free list of nodes. AddTail takes a free node, growing
 * a new block only when the free list is empty, and RemoveHead puts its node back, so only the
 * destructor frees blocks.
 */
#include "platform/object_list.h"

#include <cstddef>
#include <new>

namespace trv {

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), kNoSchema, nullptr, nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
    if (c == base) return true;
  }
  return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}
void CObject::Dump(CDumpContext&) const {}

// One allocation of node storage; blocks are chained so the destructor can
// free them all.
struct CObList::Block {
  Block* next;
  Node* Nodes() { return reinterpret_cast<Node*>(this + 1); }
};

// A block size of zero or below falls back to 10 nodes.
CObList::CObList(int32_t block_size) : block_size_(block_size > 0 ? block_size : 10) {}

CObList::~CObList() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    ::operator delete(blocks_);
    blocks_ = next;
  }
}

bool CObList::GrowFreeNodes() {
  static_assert(sizeof(Block) % alignof(Node) == 0, "nodes follow the block header directly");
  // One allocation holds the Block header followed directly by block_size_ nodes, for example 8 +
  // 10 * 16 = 168 bytes for 10 nodes on a typical 64-bit build.
  std::size_t bytes = sizeof(Block) + sizeof(Node) * static_cast<std::size_t>(block_size_);
  void* memory = ::operator new(bytes, std::nothrow);
  if (memory == nullptr) return false;
  Block* block = static_cast<Block*>(memory);
  block->next = blocks_;
  blocks_ = block;
  ++block_count_;
  Node* nodes = block->Nodes();
  // Each node is pushed onto the free list in turn, so the block's last node is handed out first.
  for (int32_t i = 0; i < block_size_; ++i) {
    nodes[i].next = free_nodes_;
    nodes[i].data = nullptr;
    free_nodes_ = &nodes[i];
  }
  return true;
}

bool CObList::AddTail(CObject* object) {
  if (free_nodes_ == nullptr && !GrowFreeNodes()) return false;
  Node* node = free_nodes_;
  free_nodes_ = node->next;
  node->next = nullptr;
  node->data = object;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return true;
}

CObject* CObList::RemoveHead() {
  Node* node = head_;
  if (node == nullptr) return nullptr;
  head_ = node->next;
  // Removing the only node clears tail_ as well, so the next AddTail sets head_ again.
  if (head_ == nullptr) tail_ = nullptr;
  CObject* object = node->data;
  node->next = free_nodes_;
  node->data = nullptr;
  free_nodes_ = node;
  --count_;
  return object;
}

CObject* CObList::GetHead() const { return head_ != nullptr ? head_->data : nullptr; }

void CObList::RemoveAll() {
  while (head_ != nullptr) RemoveHead();
}

}  // namespace trv
