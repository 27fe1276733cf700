// The object list and the two frame object types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/frame_objects.h"
#include "audio/frame_pools.h"
#include "platform/object_list.h"

namespace trv {

namespace {

// Counts its destructions, to show what a list deletes and what it does not.
class Counted : public CObject {
 public:
  // Counts destructions in a shared static so a test can tell which objects a list deleted.
  explicit Counted(int id) : id(id) {}
  ~Counted() override { ++destroyed; }
  int id;
  static int destroyed;
};
int Counted::destroyed = 0;

// Valid only for objects that are Counted.
int IdOf(CObject* object) { return static_cast<Counted*>(object)->id; }

TEST(ObjectList, KeepsInsertionOrderAndGivesNullWhenEmpty) {
  // 10 is the number of nodes per block, as the block counts below show.
  CObList list(10);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.RemoveHead(), nullptr);
  Counted a(1), b(2), c(3);
  list.AddTail(&a);
  list.AddTail(&b);
  list.AddTail(&c);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(IdOf(list.GetHead()), 1);
  EXPECT_EQ(IdOf(list.RemoveHead()), 1);
  // A removed object can be added again and goes to the tail, behind b and c.
  list.AddTail(&a);
  EXPECT_EQ(IdOf(list.RemoveHead()), 2);
  EXPECT_EQ(IdOf(list.RemoveHead()), 3);
  EXPECT_EQ(IdOf(list.RemoveHead()), 1);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.RemoveHead(), nullptr);
}

TEST(ObjectList, GrowsTenNodesAtATimeAndReusesFreedNodes) {
  CObList list(10);
  std::vector<Counted> objects;
  for (int i = 0; i < 25; ++i) objects.emplace_back(i);
  // No block is allocated until the first add.
  EXPECT_EQ(list.BlockCount(), 0);
  for (int i = 0; i < 10; ++i) list.AddTail(&objects[i]);
  EXPECT_EQ(list.BlockCount(), 1);
  list.AddTail(&objects[10]);
  EXPECT_EQ(list.BlockCount(), 2);
  // Cycling at most 20 objects through it never needs a third block.
  for (int round = 0; round < 1000; ++round) {
    // Moves the head to the tail, so the count stays the same.
    list.AddTail(list.RemoveHead());
    if (round % 3 == 0) list.AddTail(&objects[11 + round % 9]);
    // Caps the list at 15 objects, so the eleventh object always has room in the two existing
    // blocks.
    if (list.GetCount() > 15) list.RemoveHead();
  }
  EXPECT_EQ(list.BlockCount(), 2);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  // After RemoveAll, twenty adds reuse the freed nodes of the two blocks.
  for (int i = 0; i < 20; ++i) list.AddTail(&objects[i]);
  EXPECT_EQ(list.BlockCount(), 2);
}

TEST(ObjectList, DestroyingAListNeverDeletesItsObjects) {
  Counted::destroyed = 0;
  auto* kept = new Counted(7);
  {
    CObList list(10);
    list.AddTail(kept);
  }
  // The list destructor freed only its nodes, not the object.
  EXPECT_EQ(Counted::destroyed, 0);
  CObject* as_base = kept;
  delete as_base;  // through the virtual destructor
  EXPECT_EQ(Counted::destroyed, 1);
}

struct ClassCase {
  const char* name;
  const CRuntimeClass* record;
  CObject* (*make)();
};

TEST(FrameObjects, RunTimeClassRecords) {
  const ClassCase cases[] = {
      {"CLineData", &CLineData::classCLineData, [] { return static_cast<CObject*>(new CLineData); }},
      {"COutWaveHdr", &COutWaveHdr::classCOutWaveHdr, [] { return static_cast<CObject*>(new COutWaveHdr); }},
  };
  for (const ClassCase& c : cases) {
    CObject* object = c.make();
    const CRuntimeClass* record = object->GetRuntimeClass();
    EXPECT_EQ(record, c.record);
    EXPECT_STREQ(record->m_lpszClassName, c.name);
    // Both types derive directly from CObject, use schema 0xFFFF and have no creation function.
    EXPECT_EQ(record->m_pBaseClass, &CObject::classCObject);
    EXPECT_EQ(record->m_wSchema, 0xFFFFu);
    EXPECT_EQ(record->m_pfnCreateObject, nullptr);
    EXPECT_TRUE(object->IsKindOf(&CObject::classCObject));
    // Each type is checked not to be a kind of the other.
    EXPECT_FALSE(object->IsKindOf(c.record == &CLineData::classCLineData ? &COutWaveHdr::classCOutWaveHdr
                                                                          : &CLineData::classCLineData));
    delete object;
  }
  EXPECT_STREQ(CObject::classCObject.m_lpszClassName, "CObject");
  EXPECT_EQ(CObject::classCObject.m_pBaseClass, nullptr);
}

TEST(FrameObjects, OutputBlockHeaderLeadsBackToItsOwner) {
  COutWaveHdr* owner = NewOutputBlock();
  ASSERT_NE(owner, nullptr);
  WaveHeader& header = owner->Block->Header;
  EXPECT_EQ(header.lpData, owner->Block->Data);
  EXPECT_EQ(header.dwBufferLength, 640u);
  EXPECT_EQ(header.dwBytesRecorded, 0u);
  EXPECT_EQ(header.dwFlags, 0u);
  EXPECT_EQ(header.dwLoops, 0u);
  // dwUser holds the owning object, so a header handed back on its own still leads to its
  // COutWaveHdr.
  EXPECT_EQ(reinterpret_cast<COutWaveHdr*>(header.dwUser), owner);
  DeleteOutputBlock(owner);

  // One injected failure makes the next allocation give null and uses up the counter.
  AudioFaultInjection().failBufferAllocations = 1;
  EXPECT_EQ(NewOutputBlock(), nullptr);
  EXPECT_EQ(AudioFaultInjection().failBufferAllocations, 0);
}

TEST(FramePools, FramesMoveBetweenTheTwoListsInOrder) {
  CLineData a, b;
  ReturnFreeFrame(&a);
  ReturnFreeFrame(&b);
  EXPECT_EQ(FreeFrameCount(), 2);
  // The first frame taken from the free pool is a, so the free list is first in, first out, like
  // the queue.
  QueueFrame(TakeFreeFrame());
  EXPECT_EQ(QueuedFrameCount(), 1);
  EXPECT_EQ(TakeQueuedFrame(), &a);
  EXPECT_EQ(TakeQueuedFrame(), nullptr);
  EXPECT_EQ(TakeFreeFrame(), &b);
  EXPECT_EQ(TakeFreeFrame(), nullptr);
}

}  // namespace

}  // namespace trv
