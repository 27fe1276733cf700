#include <gtest/gtest.h>

#include <thread>

#include "platform/thread.h"

namespace {

TEST(MessageQueue, KeepsOrderAcrossGrowthAndWrapAround) {
  MessageQueue queue;
  uintptr_t next_in = 0, next_out = 0;
  // Interleave posts and gets so the ring wraps, then grows while wrapped.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 50 * (round + 1); ++i) queue.Post(kMsgUser, next_in++, 0);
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
