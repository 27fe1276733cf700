/*
 * Keeps login sessions in a mutex-guarded map keyed by a hash of the session id. Create draws a
 * new id and token, and evicts a session when the store is full. Find looks an id up and either
 * drops it as expired or moves its expiry on. Remove forgets it. Every time comes from the
 * injected clock.
 */
#include "web/sessions.h"

#include <sodium.h>

#include <algorithm>

#include "web/sodium_init.h"

namespace trv {

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex writes a closing NUL, so the buffer gets one byte more, which pop_back then
  // removes.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

}  // namespace

std::string RandomToken() {
  EnsureSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

bool TokensEqual(std::string_view expected, std::string_view given) {
  // An empty expected token never matches, so an unset token cannot be matched by an empty one.
  // Only the lengths are compared in the open.
  if (expected.empty() || expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

SessionStore::SessionStore(std::function<int64_t()> now_ms) : now_ms_(std::move(now_ms)) {
  EnsureSodium();
}

std::string SessionStore::KeyOf(std::string_view id) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(id.data()),
                     id.size(), nullptr, 0);
  return Hex(hash, sizeof hash);
}

void SessionStore::DropExpiredLocked(int64_t now) {
  std::erase_if(sessions_, [now](const auto& entry) { return entry.second.expires_ms <= now; });
}

Session SessionStore::Create() {
  Session session{RandomToken(), RandomToken()};
  const int64_t now = now_ms_();
  std::lock_guard<std::mutex> lock(mutex_);
  // When the store is full, expired sessions go first. Only if none had expired is the one nearest
  // to expiring evicted.
  if (sessions_.size() >= kMaxSessions) DropExpiredLocked(now);
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.expires_ms < b.second.expires_ms;
    });
    sessions_.erase(oldest);
  }
  sessions_[KeyOf(session.id)] = Entry{session, now + kSessionIdleMs};
  return session;
}

std::optional<Session> SessionStore::Find(std::string_view id) {
  if (id.empty()) return std::nullopt;
  const std::string key = KeyOf(id);
  const int64_t now = now_ms_();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(key);
  if (found == sessions_.end()) return std::nullopt;
  // An expired session is also removed here, when its id is named, besides when Create finds the
  // store full.
  if (found->second.expires_ms <= now) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.expires_ms = now + kSessionIdleMs;
  return found->second.session;
}

void SessionStore::Remove(std::string_view id) {
  const std::string key = KeyOf(id);
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(key);
}

}  // namespace trv
