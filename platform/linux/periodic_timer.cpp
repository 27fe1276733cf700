// Periodic timers on the host: one thread per timer, each sleeping with
// clock_nanosleep to absolute deadlines on the monotonic clock, so the period
// does not drift with the time the callback takes.
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform/timer.h"

namespace trv {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

void AddNanos(timespec& t, int64_t nanos) {
  int64_t total = static_cast<int64_t>(t.tv_nsec) + nanos;
  t.tv_sec += static_cast<time_t>(total / kNanosPerSecond);
  t.tv_nsec = static_cast<long>(total % kNanosPerSecond);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct RunningTimer {
  uint32_t id = 0;
  int64_t period_ns = 0;
  TimerCallback callback = nullptr;
  uintptr_t user = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

void RunTimer(RunningTimer* timer) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (;;) {
    AddNanos(deadline, timer->period_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (timer->stopping.load(std::memory_order_acquire)) return;
    timer->callback(timer->id, timer->user);
    // A callback that overran skips the periods it missed instead of
    // catching up with a burst of calls.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec next = deadline;
    AddNanos(next, timer->period_ns);
    while (Before(next, now)) {
      deadline = next;
      AddNanos(next, timer->period_ns);
    }
  }
}

class HostTimerService final : public TimerService {
 public:
  uint32_t StartPeriodic(uint32_t period_ms, TimerCallback callback, uintptr_t user) override {
    if (period_ms == 0 || callback == nullptr) return 0;
    auto timer = std::make_unique<RunningTimer>();
    timer->period_ns = static_cast<int64_t>(period_ms) * 1000000;
    timer->callback = callback;
    timer->user = user;
    std::lock_guard<std::mutex> lock(mutex_);
    timer->id = next_id_;
    RunningTimer* raw = timer.get();
    // The id is set before the thread starts, so the thread reads it safely.
    if (!StartThread(raw->thread, [raw] { RunTimer(raw); })) return 0;
    next_id_ = next_id_ == UINT32_MAX ? 1 : next_id_ + 1;
    timers_.push_back(std::move(timer));
    return raw->id;
  }

  void Stop(uint32_t id) override {
    std::unique_ptr<RunningTimer> timer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if ((*it)->id == id) {
          timer = std::move(*it);
          timers_.erase(it);
          break;
        }
      }
    }
    if (!timer) return;
    timer->stopping.store(true, std::memory_order_release);
    if (timer->thread.joinable()) timer->thread.join();
  }

  uint64_t CounterFrequency() override {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0 || resolution.tv_sec != 0 ||
        resolution.tv_nsec <= 0) {
      return kNanosPerSecond;
    }
    return static_cast<uint64_t>(kNanosPerSecond / resolution.tv_nsec);
  }

 private:
  std::mutex mutex_;
  uint32_t next_id_ = 1;
  std::vector<std::unique_ptr<RunningTimer>> timers_;
};

// Never destroyed: a timer still running when the process exits must not
// meet a destroyed service.
HostTimerService& HostTimer() {
  static HostTimerService* timer = new HostTimerService;
  return *timer;
}

std::atomic<TimerService*> installed_timer{nullptr};

}  // namespace

void SetTimerService(TimerService* service) { installed_timer.store(service); }

TimerService& Timer() {
  TimerService* service = installed_timer.load();
  return service != nullptr ? *service : HostTimer();
}

}  // namespace trv
