/*
 * Drives the password-protected web server over HTTP. Each fixture stores one finished call, then
 * starts the server with the hash of kPassword, so every request without a session starts out
 * refused. LogIn posts the password, takes the 64-character session id from Set-Cookie with
 * SessionFrom, and reads the 64-character csrf token from the home page with CsrfFrom. Later
 * requests send that cookie, and requests that change data also send the token, either as an
 * X-CSRF-Token header or as a csrf form field. SetNow moves the fixture clock to reach the session
 * idle limit and the end of each login lock-out.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/web/web_server_fixture.h"
#include "web/password.h"

namespace trv {

namespace {

constexpr const char* kPassword = "s3cret phone";

// The session id from a Set-Cookie header, or empty.
std::string SessionFrom(const httplib::Result& result) {
  // The result must hold a response, since it is dereferenced without a check.
  const std::string cookie = result->get_header_value("Set-Cookie");
  const std::string prefix = "trv_session=";
  // rfind at position 0 tests for a prefix, so a header that starts with any other cookie gives an
  // empty id.
  if (cookie.rfind(prefix, 0) != 0) return {};
  // With no ';', find gives npos and the length wraps to a huge value, which substr clamps to the
  // rest of the header.
  return cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
}

// The value of the hidden "csrf" field on a page.
std::string CsrfFrom(const std::string& page) {
  const std::string marker = "name=\"csrf\" value=\"";
  const size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = at + marker.size();
  // The value ends at the next double quote; if there is none, the length wraps and substr takes
  // the rest of the page.
  return page.substr(start, page.find('"', start) - start);
}

class LoginTest : public WebServerTest {
 protected:
  // Returns early if the base fixture failed, so the log and clock exist before the call is
  // stored. The server starts last and gets only the hash, never the plain password.
  void SetUp() override {
    WebServerTest::SetUp();
    if (HasFatalFailure()) return;
    NewCall call;
    call.number = "5551234";
    call.start_ms = now_ms_;
    id_ = log_->BeginCall(call);
    // A fatal assertion here, so every test starts from one stored call whose id is in id_.
    ASSERT_TRUE(log_->FinishCall(id_, 1000, 0, 0));
    StartServer(HashPassword(kPassword));
  }

  httplib::Result Login(const std::string& password) {
    return client_->Post("/login", httplib::Params{{"password", password}});
  }

  // Logs in and gives the session's cookie header and its token.
  void LogIn(httplib::Headers& cookie, std::string& token) {
    auto result = Login(kPassword);
    ASSERT_TRUE(result);
    // A good login redirects with 303 to the home page and sets the cookie on that answer.
    ASSERT_EQ(result->status, 303);
    EXPECT_EQ(result->get_header_value("Location"), "/");
    const std::string set_cookie = result->get_header_value("Set-Cookie");
    // The session cookie must be HttpOnly and SameSite=Strict.
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos) << set_cookie;
    const std::string session = SessionFrom(result);
    ASSERT_EQ(session.size(), 64u);
    // Another cookie is placed before trv_session, so the server must find the session among
    // several cookies and not only when it comes first.
    cookie = {{"Cookie", "other=1; trv_session=" + session}};
    auto page = client_->Get("/", cookie);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    // The home page is served only with a valid session, so reading its token also proves the
    // cookie works.
    token = CsrfFrom(page->body);
    ASSERT_EQ(token.size(), 64u);
  }

  int64_t id_ = 0;
};

// Every route is tried without a cookie. API routes answer 401 with a JSON error, pages redirect
// with 303 to /login, and only the login page and static files are served.
TEST_F(LoginTest, WithoutASessionEverythingButTheLoginIsClosed) {
  const std::string call = "/api/calls/" + std::to_string(id_);
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/lines", 401},
      {"GET", "/api/calls", 401},
      {"GET", call, 401},
      {"GET", call + "/audio.wav", 401},
      {"PATCH", call, 401},
      {"DELETE", call, 401},
      {"GET", "/api/calls/../x", 401},
      {"GET", "/", 303},
      {"GET", "/lines", 303},
      {"GET", "/calls/" + std::to_string(id_), 303},
      {"GET", "/calls/" + std::to_string(id_) + "/delete", 303},
      {"POST", "/calls/" + std::to_string(id_) + "/delete", 303},
      {"POST", "/calls/" + std::to_string(id_) + "/note", 303},
      {"GET", "/login", 200},
      {"GET", "/static/style.css", 200},
      {"GET", "/static/lines.js", 200},
  };
  for (const Case& c : cases) {
    // GET, DELETE and PATCH get their own calls; every other method, including POST, falls to a
    // form post that carries a note.
    httplib::Result result =
        c.method == "GET"      ? client_->Get(c.path)
        : c.method == "DELETE" ? client_->Delete(c.path)
        : c.method == "PATCH"  ? client_->Patch(c.path, R"({"note":"x"})", "application/json")
                               : client_->Post(c.path, httplib::Params{{"note", "x"}});
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path;
    if (c.status == 401) {
      // With exceptions off, bad JSON parses to a discarded value, and contains() reports false
      // for it, so a non-JSON 401 body fails here.
      EXPECT_TRUE(nlohmann::json::parse(result->body, nullptr, false).contains("error"));
    }
    if (c.status == 303) {
      EXPECT_EQ(result->get_header_value("Location"), "/login");
    }
  }
  // None of the refused PATCH, DELETE or POST requests changed the call: it still exists and its
  // note is still empty.
  EXPECT_TRUE(log_->Get(id_));
  EXPECT_EQ(log_->Get(id_)->note, "");
  // A made-up session is no session.
  auto result = client_->Get("/api/calls", {{"Cookie", "trv_session=" + std::string(64, 'a')}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
}

TEST_F(LoginTest, SessionOpensTheApiAndChangesNeedItsToken) {
  httplib::Headers cookie;
  std::string token;
  LogIn(cookie, token);
  const std::string call = "/api/calls/" + std::to_string(id_);

  auto result = client_->Get("/api/calls", cookie);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);

  // Without the token, or with a wrong one: 403, nothing changes.
  for (const std::string& wrong : {std::string(), std::string(64, '0'), token.substr(1)}) {
    httplib::Headers headers = cookie;
    if (!wrong.empty()) headers.emplace("X-CSRF-Token", wrong);
    result = client_->Patch(call, headers, R"({"note":"x"})", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    result = client_->Delete(call, headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    // The form post always sends a csrf field, even an empty one, and uses the plain cookie
    // headers.
    result = client_->Post("/calls/" + std::to_string(id_) + "/note", cookie,
                           httplib::Params{{"note", "x"}, {"csrf", wrong}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
  }
  // All nine refused requests left the note unchanged.
  EXPECT_EQ(log_->Get(id_)->note, "");

  // With it, the changes are made.
  httplib::Headers with_token = cookie;
  with_token.emplace("X-CSRF-Token", token);
  result = client_->Patch(call, with_token, R"({"note":"api"})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(log_->Get(id_)->note, "api");
  result = client_->Post("/calls/" + std::to_string(id_) + "/note", cookie,
                         httplib::Params{{"note", "form"}, {"csrf", token}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  EXPECT_EQ(log_->Get(id_)->note, "form");
  // The delete comes last because the call is gone after it.
  result = client_->Delete(call, with_token);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_FALSE(log_->Get(id_));

  // Logging out needs the token too, and ends the session.
  result = client_->Post("/logout", cookie, httplib::Params{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  result = client_->Post("/logout", cookie, httplib::Params{{"csrf", token}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  // After logout the same cookie no longer opens the API.
  result = client_->Get("/api/calls", cookie);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
}

TEST_F(LoginTest, SessionEndsAfterItsIdleTime) {
  httplib::Headers cookie;
  std::string token;
  LogIn(cookie, token);
  // 13 hours pass without a request; the test expects this to be longer than the session idle
  // limit.
  SetNow(now_ms_ + 13LL * 3600 * 1000);
  auto result = client_->Get("/api/lines", cookie);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
}

TEST_F(LoginTest, FailedLoginsAreSlowedDown) {
  // The first three failures cost no wait and set no cookie.
  for (int i = 0; i < 3; ++i) {
    auto result = Login("wrong");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_TRUE(SessionFrom(result).empty());
  }
  // The fourth failure shuts the address out for a second ...
  auto result = Login("wrong");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
  // ... during which even the right password is refused unread.
  result = Login(kPassword);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 429);
  EXPECT_EQ(result->get_header_value("Retry-After"), "1");
  EXPECT_TRUE(SessionFrom(result).empty());

  // After the 1000 ms lock, a fifth failure is read again and doubles the lock to 2000 ms, sent as
  // Retry-After 2.
  SetNow(now_ms_ + 1000);
  result = Login("wrong");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
  result = Login(kPassword);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 429);
  EXPECT_EQ(result->get_header_value("Retry-After"), "2");

  // Once the 2000 ms lock has run out, the right password is checked and gives a 64-character
  // session.
  SetNow(now_ms_ + 3000);
  result = Login(kPassword);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  EXPECT_EQ(SessionFrom(result).size(), 64u);
}

}  // namespace

}  // namespace trv
