/*
 * Runs the web server without a password and checks its HTML pages and answers. SetUp stores one
 * finished inbound call whose number, name and note carry markup, along with a keypress and a
 * recording file, and then starts the server. Get fetches a page and checks its status. The tests
 * check escaping on each page, security headers, csrf tokens taken from the forms, the
 * loopback-only Host check, and paging with filters.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>

#include "tests/web/recording_fixture.h"
#include "tests/web/web_server_fixture.h"

namespace trv {

namespace {

constexpr const char* kEvilName = "<script>alert('x')</script>&\"";
// The name holds each of < > ' & " so that the expected form shows every one of them escaped.
constexpr const char* kEvilNameEscaped =
    "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;";

// The value ends at the next double quote; if there is none, substr takes the rest of the page.
std::string CsrfFrom(const std::string& page) {
  const std::string marker = "name=\"csrf\" value=\"";
  const size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = at + marker.size();
  return page.substr(start, page.find('"', start) - start);
}

// The pages without a password: open to requests for a loopback host.
class PagesTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    if (HasFatalFailure()) return;
    WriteRecording(Path("1.gsm"), 20);
    NewCall call;
    call.line = 1;
    call.direction = CallDirection::kInbound;
    call.start_ms = now_ms_;
    // A -4 h offset, so the call page must print the -04:00 suffix.
    call.utc_offset_s = -4 * 3600;
    call.number = "5551234<b>";
    call.name = kEvilName;
    call.recording = Path("1.gsm");
    id_ = log_->BeginCall(call);
    // A key at 3200 ms shows on the call page as 0:03.2.
    ASSERT_TRUE(log_->AddKeys(id_, {{3200, '#'}}));
    // The note tries to close the textarea it is shown in.
    ASSERT_TRUE(log_->SetNote(id_, "</textarea><script>alert(1)</script>"));
    // 65000 ms shows as 1:05, and 400 ms of lost audio shows as 0.4 s.
    ASSERT_TRUE(log_->FinishCall(id_, 65000, 400, 20 * 34));
    StartServer();
  }

  std::string Get(const std::string& path, int status = 200) {
    auto result = client_->Get(path);
    EXPECT_TRUE(result) << path;
    // A failed request gives an empty body after the failure is recorded, so callers' find checks
    // fail without a crash.
    if (!result) return {};
    EXPECT_EQ(result->status, status) << path;
    return result->body;
  }

  int64_t id_ = 0;
};

TEST_F(PagesTest, TextsFromTheLogAreEscapedEverywhere) {
  const std::string id = std::to_string(id_);
  // The list, the call page, the delete question and a search that echoes markup in its query.
  for (const std::string& path : {std::string("/"), "/calls/" + id, "/calls/" + id + "/delete",
                                  std::string("/?q=%3Cscript%3E%22")}) {
    const std::string page = Get(path);
    // A plain "<script>" tag must appear nowhere, and neither the number's tag nor the note's
    // textarea break may appear unescaped.
    EXPECT_EQ(page.find("<script>"), std::string::npos) << path;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << path;
    EXPECT_EQ(page.find("</textarea><"), std::string::npos) << path;
  }
  EXPECT_NE(Get("/").find(kEvilNameEscaped), std::string::npos);
  const std::string call_page = Get("/calls/" + id);
  EXPECT_NE(call_page.find(kEvilNameEscaped), std::string::npos);
  EXPECT_NE(call_page.find("&lt;/textarea&gt;&lt;script&gt;"), std::string::npos);
  // The search box gives back what was searched for, escaped.
  EXPECT_NE(Get("/?q=%3Cscript%3E%22").find("value=\"&lt;script&gt;&quot;\""), std::string::npos);
}

TEST_F(PagesTest, CallPageShowsEverything) {
  const std::string page = Get("/calls/" + std::to_string(id_));
  for (const char* part : {"2026-06-15 09:03:07", "-04:00", "Inbound", "1:05", "0:03.2",
                           "0.4 s of audio lost", "preload=\"none\"",
                           "/api/calls/1/audio.wav\" download=\"call-1.wav\"",
                           "action=\"/calls/1/note\"", "href=\"/calls/1/delete\""}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

TEST_F(PagesTest, AnswersCarryTheSecurityHeaders) {
  // The headers must be on every kind of answer: pages, API, static files and a 404.
  for (const char* path : {"/", "/lines", "/api/lines", "/static/style.css", "/nothing"}) {
    auto result = client_->Get(path);
    ASSERT_TRUE(result);
    const std::string policy = result->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << path;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << path;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path;
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(result->get_header_value("Referrer-Policy"), "no-referrer") << path;
  }
  // No page holds a script or a style of its own, which the policy would block.
  for (const char* path : {"/", "/lines", "/calls/1", "/login"}) {
    // /login answers 303 in this setup without a password, and its body is still checked.
    const std::string page = Get(path, std::string(path) == "/login" ? 303 : 200);
    EXPECT_EQ(page.find("<script>"), std::string::npos) << path;
    EXPECT_EQ(page.find("<style"), std::string::npos) << path;
    // Inline style attributes and onclick handlers count as inline code under the policy too.
    EXPECT_EQ(page.find(" style=\""), std::string::npos) << path;
    EXPECT_EQ(page.find(" onclick"), std::string::npos) << path;
  }
}

TEST_F(PagesTest, NoteAndDeleteFormsNeedThePageToken) {
  const std::string id = std::to_string(id_);
  const std::string token = CsrfFrom(Get("/calls/" + id));
  ASSERT_EQ(token.size(), 64u);

  // A note form with no csrf field and a delete form with a wrong one are both refused, and the
  // call stays.
  auto result = client_->Post("/calls/" + id + "/note", httplib::Params{{"note", "forged"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  result = client_->Post("/calls/" + id + "/delete", httplib::Params{{"csrf", "x"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  EXPECT_TRUE(log_->Get(id_));

  result = client_->Post("/calls/" + id + "/note",
                         httplib::Params{{"note", "Ruft zur\xC3\xBC" "ck"}, {"csrf", token}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  // A saved note redirects back with saved=1, which makes the page show the confirmation.
  EXPECT_EQ(result->get_header_value("Location"), "/calls/" + id + "?saved=1");
  EXPECT_EQ(log_->Get(id_)->note, "Ruft zur\xC3\xBC" "ck");
  EXPECT_NE(Get("/calls/" + id + "?saved=1").find("The note is saved."), std::string::npos);

  // Deleting asks first; the question's form deletes.
  const std::string question = Get("/calls/" + id + "/delete");
  EXPECT_NE(question.find("Delete this call?"), std::string::npos);
  EXPECT_TRUE(log_->Get(id_));
  // The token comes from the question page's own form.
  result = client_->Post("/calls/" + id + "/delete", httplib::Params{{"csrf", CsrfFrom(question)}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  EXPECT_FALSE(log_->Get(id_));
  // Deleting the call also removes its recording file, and the call page then answers 404.
  EXPECT_FALSE(std::filesystem::exists(Path("1.gsm")));
  Get("/calls/" + id, 404);
}

TEST_F(PagesTest, OnlyLoopbackHostsAreAnsweredWithoutAPassword) {
  // Loopback hosts pass with or without a port, including the bracketed IPv6 form.
  for (const char* host : {"127.0.0.1", "localhost:8100", "127.0.0.1:8100", "[::1]:8100"}) {
    auto result = client_->Get("/", {{"Host", host}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << host;
  }
  // Any other host gets 403 on the API, even one that begins with 127.0.0.1.
  for (const char* host : {"evil.example", "evil.example:8100", "10.0.0.1", "127.0.0.1.evil.example"}) {
    auto result = client_->Get("/api/calls", {{"Host", host}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403) << host;
  }
}

TEST_F(PagesTest, CallsPagePagesAndRefusesBadFilters) {
  // Four missed calls a minute apart. With the inbound call from SetUp, a filter on missed must
  // count exactly 4.
  for (int i = 0; i < 4; ++i) {
    NewCall call;
    call.direction = CallDirection::kMissed;
    call.start_ms = now_ms_ - (i + 1) * 60000;
    call.number = "0301000" + std::to_string(i);
    log_->AddMissedCall(call);
  }
  const std::string first = Get("/?limit=2&direction=missed");
  // The next link keeps the filters in the order direction, limit, offset, with escaped
  // ampersands; the first page has no prev link.
  EXPECT_NE(first.find("Calls 1&ndash;2 of 4"), std::string::npos);
  EXPECT_NE(first.find("href=\"/?direction=missed&amp;limit=2&amp;offset=2\""), std::string::npos);
  EXPECT_EQ(first.find("rel=\"prev\""), std::string::npos);
  const std::string last = Get("/?limit=2&direction=missed&offset=2");
  EXPECT_NE(last.find("Calls 3&ndash;4 of 4"), std::string::npos);
  // The prev link back to offset 0 leaves offset out, and the last page has no next link.
  EXPECT_NE(last.find("rel=\"prev\" href=\"/?direction=missed&amp;limit=2\""), std::string::npos);
  EXPECT_EQ(last.find("rel=\"next\""), std::string::npos);
  EXPECT_NE(Get("/?line=7", 400).find("line must be 0 or 1"), std::string::npos);
  // An id written as 1e3 is refused with 400, while a well-formed id with no call gives 404.
  Get("/calls/1e3", 400);
  Get("/calls/99", 404);
}

}  // namespace

}  // namespace trv
