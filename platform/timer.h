// The periodic timer and the performance counter.
//
// A periodic timer calls its callback on a thread of its own, one call at a
// time, every period. Stopping it joins that thread: when Stop returns, no
// call is running and none will start.
#pragma once

#include <cstdint>

namespace trv {

using TimerCallback = void (*)(uint32_t timer_id, uintptr_t user);

class TimerService {
 public:
  virtual ~TimerService() = default;
  // Starts calling `callback(id, user)` every `period_ms`. Returns the timer's
  // id, never 0; 0 when no timer could be started.
  virtual uint32_t StartPeriodic(uint32_t period_ms, TimerCallback callback, uintptr_t user) = 0;
  // Stops timer `id` (an unknown id is ignored). Called from a thread other
  // than the timer's own; returns only after the last call has finished.
  virtual void Stop(uint32_t id) = 0;
  // Counts per second of the high-resolution counter.
  virtual uint64_t CounterFrequency() = 0;
};

// Installs `service` as the timer service; null restores the host's timer.
void SetTimerService(TimerService* service);
TimerService& Timer();

}  // namespace trv
