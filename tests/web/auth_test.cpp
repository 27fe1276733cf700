/*
 * Unit tests for password hashing, the session store, token comparison and the login throttle. The
 * store and the throttle each read time through a lambda that captures a local variable by
 * reference, so a test moves time just by changing that variable. The throttle is keyed by
 * address, and its waits double after three free failures up to kMaxLoginLockMs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "web/login_throttle.h"
#include "web/password.h"
#include "web/sessions.h"

namespace trv {

namespace {

TEST(PasswordTest, HashIsSaltedAndVerifiesOnlyItsPassword) {
  const std::string hash = HashPassword("correct horse");
  ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  // Two hashes of the same password differ, so each one carries its own salt.
  EXPECT_NE(HashPassword("correct horse"), hash);
  EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
  EXPECT_FALSE(VerifyPassword(hash, "correct horse "));
  EXPECT_FALSE(VerifyPassword(hash, ""));
  EXPECT_FALSE(VerifyPassword("", "correct horse"));
  EXPECT_FALSE(VerifyPassword("not a hash", "correct horse"));
  // Extra characters after a valid hash make verification fail.
  EXPECT_FALSE(VerifyPassword(hash + std::string(200, 'x'), "correct horse"));
}

TEST(SessionStoreTest, SessionsAreRandomAndExpireWhenIdle) {
  int64_t now = 1000;
  SessionStore store([&now] { return now; });
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const Session session = store.Create();
    EXPECT_EQ(session.id.size(), 64u);
    EXPECT_EQ(session.csrf_token.size(), 64u);
    // Ids and tokens share one set, so no value may repeat across both kinds, not only within one
    // kind.
    EXPECT_TRUE(seen.insert(session.id).second);
    EXPECT_TRUE(seen.insert(session.csrf_token).second);
  }
  const Session session = store.Create();
  ASSERT_TRUE(store.Find(session.id));
  EXPECT_EQ(store.Find(session.id)->csrf_token, session.csrf_token);
  EXPECT_FALSE(store.Find(session.id.substr(1)));
  EXPECT_FALSE(store.Find(""));

  // Each use starts the idle time again.
  now += kSessionIdleMs - 1;
  ASSERT_TRUE(store.Find(session.id));
  now += kSessionIdleMs - 1;
  ASSERT_TRUE(store.Find(session.id));
  now += kSessionIdleMs;
  EXPECT_FALSE(store.Find(session.id));

  const Session other = store.Create();
  store.Remove(other.id);
  EXPECT_FALSE(store.Find(other.id));
}

TEST(SessionStoreTest, KeepsAtMostTheLimitDroppingTheOldest) {
  int64_t now = 0;
  SessionStore store([&now] { return now; });
  const Session first = store.Create();
  ++now;
  const Session second = store.Create();
  // Fills the store to exactly kMaxSessions. The next Create must drop one, and first is the only
  // session created at time 0.
  for (size_t i = 2; i < kMaxSessions; ++i) store.Create();
  ++now;
  store.Create();
  EXPECT_FALSE(store.Find(first.id));
  EXPECT_TRUE(store.Find(second.id));
}

TEST(TokensEqualTest, ComparesWholeTokens) {
  EXPECT_TRUE(TokensEqual("abc", "abc"));
  EXPECT_FALSE(TokensEqual("abc", "abd"));
  EXPECT_FALSE(TokensEqual("abc", "ab"));
  // Two empty tokens never compare equal.
  EXPECT_FALSE(TokensEqual("", ""));
}

TEST(LoginThrottleTest, LockOutGrowsWithFailuresPerAddress) {
  int64_t now = 5000;
  LoginThrottle throttle([&now] { return now; });
  // Step by step: failures so far, then the wait expected after one more.
  const int64_t waits[] = {0, 0, 0, 1000, 2000, 4000, 8000};
  for (int64_t wait : waits) {
    throttle.Failed("10.0.0.1");
    EXPECT_EQ(throttle.WaitMs("10.0.0.1"), wait);
    now += wait;
  }
  EXPECT_EQ(throttle.WaitMs("10.0.0.2"), 0);
  throttle.Failed("10.0.0.1");
  // The eighth failure doubles the wait to 16000; 6000 ms later, 10000 ms remain.
  EXPECT_EQ(throttle.WaitMs("10.0.0.1"), 16000);
  now += 6000;
  EXPECT_EQ(throttle.WaitMs("10.0.0.1"), 10000);

  // The window stops growing at its cap.
  for (int i = 0; i < 30; ++i) throttle.Failed("10.0.0.3");
  EXPECT_EQ(throttle.WaitMs("10.0.0.3"), kMaxLoginLockMs);

  // A success forgets the failures.
  throttle.Succeeded("10.0.0.1");
  EXPECT_EQ(throttle.WaitMs("10.0.0.1"), 0);
  throttle.Failed("10.0.0.1");
  // After a success, one new failure is again the first free one.
  EXPECT_EQ(throttle.WaitMs("10.0.0.1"), 0);

  // So does an hour without a failure.
  for (int i = 0; i < 3; ++i) throttle.Failed("10.0.0.4");
  // kLoginFailureMemoryMs after the third failure, the fourth counts as a first failure and costs
  // no wait.
  now += kLoginFailureMemoryMs;
  throttle.Failed("10.0.0.4");
  EXPECT_EQ(throttle.WaitMs("10.0.0.4"), 0);
}

}  // namespace

}  // namespace trv
