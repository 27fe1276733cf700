#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/thread.h"
#include "tests/support/counted_new.h"

namespace trv {

namespace {

TEST(MessageQueue, KeepsOrderAcrossWrapAround) {
  MessageQueue queue(400);
  uintptr_t next_in = 0, next_out = 0;
  // Interleave posts and gets so the ring wraps, and fills while wrapped.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 50 * (round + 1); ++i) ASSERT_TRUE(queue.Post(kMsgUser, next_in++, 0));
    for (int i = 0; i < 40 * (round + 1); ++i) {
      ThreadMessage m = queue.Get();
      EXPECT_EQ(m.wParam, next_out++);
    }
  }
  ThreadMessage m;
  while (queue.Peek(&m)) EXPECT_EQ(m.wParam, next_out++);
  EXPECT_EQ(next_out, next_in);
  EXPECT_EQ(queue.Size(), 0u);
}

// A consumer that falls behind must not make the queue hold more memory:
// a full queue refuses posts, keeps what it holds in order, and takes posts
// again as soon as a message is taken.
TEST(MessageQueue, FullQueueRefusesPostsAndHoldsNoMoreMemory) {
  for (const size_t capacity : {size_t{1}, size_t{3}, MessageQueue::kDefaultCapacity}) {
    SCOPED_TRACE(capacity);
    auto queue = std::make_unique<MessageQueue>(capacity);
    EXPECT_EQ(queue->Capacity(), capacity);
    const int64_t bytes_held = LiveBytes.load();
    const int64_t blocks_held = LiveBlocks.load();
    uintptr_t accepted = 0;
    for (uintptr_t i = 0; i < 100 * capacity + 1000; ++i) {
      if (queue->Post(kMsgUser, i, 0)) ++accepted;
    }
    EXPECT_EQ(accepted, capacity);
    EXPECT_EQ(queue->Size(), capacity);
    EXPECT_EQ(LiveBytes.load(), bytes_held);
    EXPECT_EQ(LiveBlocks.load(), blocks_held);

    ThreadMessage m = queue->Get();
    EXPECT_EQ(m.wParam, 0u);  // the oldest stays first
    EXPECT_TRUE(queue->Post(kMsgQuit, 77, 0));
    EXPECT_FALSE(queue->Post(kMsgQuit, 78, 0));
    for (uintptr_t i = 1; i < capacity; ++i) EXPECT_EQ(queue->Get().wParam, i);
    m = queue->Get();
    EXPECT_EQ(m.message, kMsgQuit);
    EXPECT_EQ(m.wParam, 77u);
    EXPECT_EQ(queue->Size(), 0u);
  }
}

TEST(MessageQueue, GetWaitsForAPostFromAnotherThread) {
  MessageQueue queue;
  std::thread poster([&queue] { queue.Post(kMsgQuit, 7, 9); });
  ThreadMessage m = queue.Get();
  poster.join();
  EXPECT_EQ(m.message, kMsgQuit);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 9u);
}

TEST(AutoResetEvent, OneSetWakesOneWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.WaitFor(0));
  event.Set();
  event.Set();
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(0));
}

}  // namespace

}  // namespace trv
