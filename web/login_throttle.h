// Login attempts slowed after failures, per client address.
//
// The first kFreeLoginFailures wrong passwords cost nothing more than the
// password check itself; after that the address is shut out for a window
// that doubles with each further failure (1 s, 2 s, 4 s ... up to
// kMaxLoginLockMs), and attempts made while shut out are refused without
// looking at the password. A right password forgets the address's failures,
// and so does an hour without one. The server thread never waits: a refused
// attempt is answered at once with the time left. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace trv {

inline constexpr int kFreeLoginFailures = 3;
inline constexpr int64_t kFirstLoginLockMs = 1000;
inline constexpr int64_t kMaxLoginLockMs = 15LL * 60 * 1000;
inline constexpr int64_t kLoginFailureMemoryMs = 3600LL * 1000;
// The most addresses remembered; past it the one failing longest ago goes.
inline constexpr size_t kMaxThrottledAddresses = 10000;

class LoginThrottle {
 public:
  // `now_ms` is the clock the windows run on (ms, any epoch).
  explicit LoginThrottle(std::function<int64_t()> now_ms);

  // How long `address` must still wait before its next attempt; 0: now.
  int64_t WaitMs(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    int64_t last_failure_ms = 0;
    int64_t locked_until_ms = 0;
  };
  void ForgetOldLocked(int64_t now);

  std::function<int64_t()> now_ms_;
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace trv
