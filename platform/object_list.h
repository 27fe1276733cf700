// Objects with a run-time class record, and a list of object pointers.
//
// CObject carries a class record (name, size, schema, base) that derived
// classes replace with their own. CObList holds CObject pointers; its node
// storage grows a block of nodes at a time and freed nodes are reused, so a
// list that cycles through a bounded number of objects stops allocating once
// it has grown to that number. A list never owns the objects it holds.
#pragma once

#include <cstdint>

namespace trv {

class CObject;
// Archive and dump contexts: the card stores and dumps no objects, so these
// stay opaque and the operations that take them do nothing.
class CArchive;
class CDumpContext;

constexpr uint32_t kNoSchema = 0xFFFF;  // not serializable

struct CRuntimeClass {
  const char* m_lpszClassName;
  int32_t m_nObjectSize;
  uint32_t m_wSchema;
  CObject* (*m_pfnCreateObject)();       // null: not dynamically creatable
  const CRuntimeClass* m_pBaseClass;     // null for CObject itself

  // True when this class is `base` or derives from it.
  bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  static const CRuntimeClass classCObject;

  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& archive);
  virtual void AssertValid() const;
  virtual void Dump(CDumpContext& context) const;

  bool IsKindOf(const CRuntimeClass* base) const { return GetRuntimeClass()->IsDerivedFrom(base); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

class CObList {
 public:
  // `block_size` nodes are allocated whenever the list runs out of nodes.
  explicit CObList(int32_t block_size = 10);
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;
  // Frees the node storage; the objects still listed are not touched.
  ~CObList();

  // Appends `object`. False only when no node storage could be allocated.
  bool AddTail(CObject* object);
  // Removes and returns the first object; null when the list is empty.
  CObject* RemoveHead();
  CObject* GetHead() const;
  int32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Empties the list, keeping its node storage for reuse.
  void RemoveAll();

  // Number of node blocks allocated so far (for tests of the reuse rule).
  int32_t BlockCount() const { return block_count_; }

 private:
  struct Node {
    Node* next;
    CObject* data;
  };
  struct Block;

  bool GrowFreeNodes();

  int32_t block_size_;
  int32_t count_ = 0;
  int32_t block_count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* free_nodes_ = nullptr;
  Block* blocks_ = nullptr;
};

}  // namespace trv
