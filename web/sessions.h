// Login sessions: kept in memory only, so a restart logs everyone out.
//
// A session is named by a random 256-bit id (the cookie's value) and carries
// a random 256-bit token that every request changing something must repeat
// (a page's forms hold it; the API sends it as X-CSRF-Token), which another
// site cannot read and so cannot forge. A session ends kSessionIdleMs after
// its last use, or at logout. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

inline constexpr int64_t kSessionIdleMs = 12LL * 3600 * 1000;
// The most sessions kept at once; past it the one closest to expiring goes.
inline constexpr size_t kMaxSessions = 1000;

struct Session {
  std::string id;          // 64 lower-case hex digits
  std::string csrf_token;  // 64 lower-case hex digits
};

// A random 256-bit value as 64 lower-case hex digits (libsodium's generator).
std::string RandomToken();

// True when `given` equals `expected`, compared in constant time.
bool TokensEqual(std::string_view expected, std::string_view given);

class SessionStore {
 public:
  // `now_ms` is the clock sessions expire by (ms, any epoch).
  explicit SessionStore(std::function<int64_t()> now_ms);

  Session Create();
  // The live session named `id`, whose idle time starts again; nothing for
  // an unknown or expired id.
  std::optional<Session> Find(std::string_view id);
  void Remove(std::string_view id);

 private:
  struct Entry {
    Session session;
    int64_t expires_ms = 0;
  };
  // Sessions are kept under a hash of their id, so that looking one up takes
  // the same time however much of a guessed id is right.
  static std::string KeyOf(std::string_view id);
  void DropExpiredLocked(int64_t now);

  std::function<int64_t()> now_ms_;
  std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
};

}  // namespace trv
