/*
 * Keeps a record per client address of recent wrong passwords and of the time until which that
 * address is refused, all under one mutex over an ordered map. Failed counts a failure and, past
 * the free ones, sets a lock window that doubles with each further failure; WaitMs reports the
 * time left on that window; Succeeded drops the record. The map is bounded: when a new address
 * arrives and the map is full, stale records are pruned first, and if that is not enough, the
 * record with the oldest failure is evicted.
 */
#include "web/login_throttle.h"

#include <algorithm>

namespace trv {

LoginThrottle::LoginThrottle(std::function<int64_t()> now_ms) : now_ms_(std::move(now_ms)) {}

// Runs with mutex_ already held by its caller. A record goes only when its last failure is at
// least kLoginFailureMemoryMs old and its lock has ended, so pruning never lifts a running lock.
void LoginThrottle::ForgetOldLocked(int64_t now) {
  std::erase_if(records_, [now](const auto& entry) {
    return now - entry.second.last_failure_ms >= kLoginFailureMemoryMs &&
           entry.second.locked_until_ms <= now;
  });
}

// An unknown address waits 0. Otherwise the remaining lock time is returned, clamped at 0 once it
// has passed: locked until 5000 at now 3500 gives 1500, and at now 6000 gives 0.
int64_t LoginThrottle::WaitMs(const std::string& address) {
  const int64_t now = now_ms_();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = records_.find(address);
  if (found == records_.end()) return 0;
  return std::max<int64_t>(0, found->second.locked_until_ms - now);
}

void LoginThrottle::Failed(const std::string& address) {
  const int64_t now = now_ms_();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = records_.find(address);
  if (found == records_.end()) {
    // A full map first sheds stale records; if none qualified, the record with the oldest failure
    // is evicted so the new address still gets a record.
    if (records_.size() >= kMaxThrottledAddresses) ForgetOldLocked(now);
    if (records_.size() >= kMaxThrottledAddresses) {
      records_.erase(std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return a.second.last_failure_ms < b.second.last_failure_ms;
      }));
    }
    found = records_.emplace(address, Record{}).first;
  }
  Record& record = found->second;
  // A failure after a full memory period of quiet starts the count over instead of climbing toward
  // a long lock.
  if (now - record.last_failure_ms >= kLoginFailureMemoryMs) record.failures = 0;
  ++record.failures;
  record.last_failure_ms = now;
  // With kFreeLoginFailures 3: the 4th failure locks for 1000 ms, the 5th for 2000, the 6th for
  // 4000. Doubling stops once lock_ms reaches the maximum, so it cannot overflow; at the 14th
  // failure it is 1024000 and min cuts it to 900000.
  if (record.failures > kFreeLoginFailures) {
    int64_t lock_ms = kFirstLoginLockMs;
    for (int i = kFreeLoginFailures + 1; i < record.failures && lock_ms < kMaxLoginLockMs; ++i) {
      lock_ms *= 2;
    }
    record.locked_until_ms = now + std::min(lock_ms, kMaxLoginLockMs);
  }
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.erase(address);
}

}  // namespace trv
