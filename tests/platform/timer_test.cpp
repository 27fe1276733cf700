// The host timer's contract: ticks keep coming, one at a time, and none runs
// after Stop has returned. Its timing is not tested.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/timer.h"

namespace trv {

namespace {

struct TickLog {
  std::mutex mutex;
  std::condition_variable ticked;
  int ticks = 0;
  uint32_t id_seen = 0;
  uintptr_t user_seen = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> ticked_after_stop{false};

  // Waits for `count` ticks in all; the limit only keeps a broken timer from
  // hanging the suite.
  bool WaitForTicks(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return ticked.wait_for(lock, std::chrono::seconds(10), [&] { return ticks >= count; });
  }
};

void CountTick(uint32_t id, uintptr_t user) {
  auto* log = reinterpret_cast<TickLog*>(user);
  if (log->stopped.load()) log->ticked_after_stop = true;
  if (log->inside.fetch_add(1) != 0) log->overlapped = true;
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->ticks;
    log->id_seen = id;
    log->user_seen = user;
  }
  log->ticked.notify_all();
  log->inside.fetch_sub(1);
}

// Overruns its 1 ms period on purpose: the next tick must wait for it.
void SlowTick(uint32_t id, uintptr_t user) {
  CountTick(id, user);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(HostTimer, TicksKeepComingUntilStopAndNoneAfter) {
  TickLog log;
  const uint32_t id = Timer().StartPeriodic(20, CountTick, reinterpret_cast<uintptr_t>(&log));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(log.WaitForTicks(3));
  Timer().Stop(id);
  log.stopped = true;
  int ticks_at_stop;
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    ticks_at_stop = log.ticks;
    EXPECT_EQ(log.id_seen, id);
    EXPECT_EQ(log.user_seen, reinterpret_cast<uintptr_t>(&log));
  }
  EXPECT_EQ(log.inside.load(), 0);

  // A second timer ticking three times lets the first one's period pass
  // several times over without a sleep.
  TickLog other;
  const uint32_t other_id = Timer().StartPeriodic(20, CountTick, reinterpret_cast<uintptr_t>(&other));
  ASSERT_NE(other_id, 0u);
  EXPECT_NE(other_id, id);
  ASSERT_TRUE(other.WaitForTicks(3));
  Timer().Stop(other_id);

  EXPECT_FALSE(log.ticked_after_stop.load());
  std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.ticks, ticks_at_stop);
}

TEST(HostTimer, OneTickAtATimeWhenATickOverruns) {
  TickLog log;
  const uint32_t id = Timer().StartPeriodic(1, SlowTick, reinterpret_cast<uintptr_t>(&log));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(log.WaitForTicks(5));
  Timer().Stop(id);
  EXPECT_FALSE(log.overlapped.load());
}

TEST(HostTimer, RefusesWhatCannotTickAndIgnoresUnknownIds) {
  TickLog log;
  EXPECT_EQ(Timer().StartPeriodic(0, CountTick, 0), 0u);
  EXPECT_EQ(Timer().StartPeriodic(20, nullptr, 0), 0u);
  Timer().Stop(0);
  Timer().Stop(0xFFFFFFF0u);
  EXPECT_GT(Timer().CounterFrequency(), 0u);
}

class CountingTimer final : public TimerService {
 public:
  uint32_t StartPeriodic(uint32_t, TimerCallback, uintptr_t) override { return 77; }
  void Stop(uint32_t) override {}
  uint64_t CounterFrequency() override { return 1234; }
};

TEST(TimerSeam, InstalledServiceReplacesTheHostAndNullRestoresIt) {
  CountingTimer fake;
  SetTimerService(&fake);
  EXPECT_EQ(&Timer(), &fake);
  EXPECT_EQ(Timer().CounterFrequency(), 1234u);
  SetTimerService(nullptr);
  EXPECT_NE(&Timer(), &fake);
}

}  // namespace

}  // namespace trv
