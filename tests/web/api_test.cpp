/*
 * Tests the recorder's JSON web API end to end over HTTP, against a call log the fixture fills.
 * SetUp writes three recordings, logs four closed calls (one of them missed) on two lines and one
 * call still in progress, then starts the server. Each test reads or changes calls through the
 * client, then checks the log and the recording folder directly. The cases cover a call's fields,
 * list filters and paging, refusal of malformed ids and queries with nothing changed, note edits,
 * deletion, line states, and audio served as WAV with byte ranges.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/web/recording_fixture.h"
#include "tests/web/web_server_fixture.h"

namespace trv {

namespace {

constexpr int64_t kT0 = 1781528587000;  // 2026-06-15T13:03:07Z
// Milliseconds in a day. The last two calls start one and two days after kT0, so date filters can
// split them off.
constexpr int64_t kDayMs = 86400000;

// Five calls: finished ones on both lines in every direction, one with a
// name made to break a page, and one still in progress.
class ApiTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    // After a fatal failure in the base SetUp there is nothing to fill, so setup stops here.
    if (HasFatalFailure()) return;
    // WriteRecording's result is kept as the WAV the server should produce from the file, for
    // comparing whole bodies. 5.gsm goes to the open call.
    wav1_ = WriteRecording(Path("1.gsm"), 50, 7);
    wav2_ = WriteRecording(Path("2.gsm"), 10);
    WriteRecording(Path("5.gsm"), 5);
    ids_[0] = Add(0, CallDirection::kInbound, kT0, "5551234", "VIRTUAL BOX", "1.gsm", 1000, 40);
    // Key times are milliseconds from the call's start and are reported as seconds: 1000 becomes
    // 1.0 and 2250 becomes 2.25.
    ASSERT_TRUE(log_->AddKeys(ids_[0], {{1000, '1'}, {1500, '2'}, {2250, '#'}}));
    ASSERT_TRUE(log_->SetNote(ids_[0], "call back"));
    ids_[1] = Add(1, CallDirection::kOutbound, kT0 + 60000, "0301234567", "", "2.gsm", 200, 0);
    ids_[2] = Add(0, CallDirection::kMissed, kT0 + 120000, "5559876", "Anna Miller", "", 0, 0);
    // A name containing markup, so the search test can match on text with angle brackets.
    ids_[3] = Add(1, CallDirection::kInbound, kT0 + kDayMs, "5551111",
                  "<script>alert(1)</script>", "", 4000, 0);
    NewCall open;
    open.line = 0;
    open.direction = CallDirection::kOutbound;
    open.start_ms = kT0 + 2 * kDayMs;
    open.utc_offset_s = 3600;
    open.number = "112";
    open.recording = Path("5.gsm");
    // Begun but never finished, so this call stays open for the tests about calls in progress.
    ids_[4] = log_->BeginCall(open);
    StartServer();
  }

  // Missed calls are stored in one step. Other calls are begun, then finished with their
  // recording's actual size on disk, or 0 bytes when there is no recording.
  int64_t Add(int line, CallDirection direction, int64_t start, std::string number,
              std::string name, std::string recording, int64_t duration_ms, int64_t lost_ms) {
    NewCall call;
    call.line = line;
    call.direction = direction;
    call.start_ms = start;
    call.utc_offset_s = 3600;
    call.number = std::move(number);
    call.name = std::move(name);
    if (!recording.empty()) call.recording = Path(recording);
    if (direction == CallDirection::kMissed) return log_->AddMissedCall(call);
    const int64_t id = log_->BeginCall(call);
    const int64_t bytes =
        recording.empty() ? 0 : static_cast<int64_t>(std::filesystem::file_size(call.recording));
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(log_->FinishCall(id, duration_ms, lost_ms, bytes));
    return id;
  }

  nlohmann::json GetJson(const std::string& path, int expected_status = 200) {
    auto result = client_->Get(path);
    EXPECT_TRUE(result) << path;
    if (!result) return {};
    EXPECT_EQ(result->status, expected_status) << path << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Parsed without exceptions, so a non-JSON body gives a discarded value that fails the
    // callers' comparisons.
    return nlohmann::json::parse(result->body, nullptr, false);
  }

  // An empty filter counts every call, including the open one, so the full log is 5.
  int64_t CallCount() { return log_->List(CallFilter{}).total; }

  // Holds the ids in the order SetUp adds the calls: 0 at kT0, 1 a minute later, 2 two minutes
  // later, 3 a day later, and the open call 4 two days later.
  std::array<int64_t, 5> ids_{};
  std::string wav1_;
  std::string wav2_;
};

TEST_F(ApiTest, CallHasEveryField) {
  const nlohmann::json call = GetJson("/api/calls/" + std::to_string(ids_[0]));
  EXPECT_EQ(call["id"], ids_[0]);
  EXPECT_EQ(call["line"], 0);
  EXPECT_EQ(call["direction"], "in");
  // kT0 is UTC. With utc_offset_s 3600 the start reads an hour later on the clock and carries
  // +01:00.
  EXPECT_EQ(call["start"], "2026-06-15T14:03:07.000+01:00");
  // duration_ms 1000 comes back as 1.0 seconds.
  EXPECT_EQ(call["duration"], 1.0);
  EXPECT_EQ(call["number"], "5551234");
  EXPECT_EQ(call["name"], "VIRTUAL BOX");
  EXPECT_EQ(call["keys"], nlohmann::json::parse(
                              R"([{"at":1.0,"key":"1"},{"at":1.5,"key":"2"},{"at":2.25,"key":"#"}])"));
  EXPECT_EQ(call["lost_ms"], 40);
  EXPECT_EQ(call["audio"], true);
  EXPECT_EQ(call["note"], "call back");
  EXPECT_EQ(call["open"], false);

  const nlohmann::json missed = GetJson("/api/calls/" + std::to_string(ids_[2]));
  EXPECT_EQ(missed["direction"], "missed");
  EXPECT_EQ(missed["audio"], false);
  EXPECT_EQ(missed["keys"], nlohmann::json::array());
  EXPECT_EQ(GetJson("/api/calls/" + std::to_string(ids_[4]))["open"], true);
}

TEST_F(ApiTest, CallListFiltersAndPages) {
  struct Case {
    std::string query;
    int64_t total;
    std::vector<int> calls;  // indexes into ids_, newest first
  };
  // Lists come newest first, and total counts every match whatever limit and offset are. q matches
  // part of the number or the name without regard to case: "555" finds three numbers, "anna" a
  // capitalised name. from is inclusive and converts offsets: 14:05:07.000+01:00 is call 2's exact
  // start, and call 2 is kept. "%2B" stands for "+" so it is not read as a space. An offset past
  // the end gives an empty page, and empty parameters filter nothing.
  const Case cases[] = {
      {"", 5, {4, 3, 2, 1, 0}},
      {"?line=0", 3, {4, 2, 0}},
      {"?line=1&direction=in", 1, {3}},
      {"?direction=missed", 1, {2}},
      {"?direction=in", 2, {3, 0}},
      {"?direction=out", 2, {4, 1}},
      {"?q=555", 3, {3, 2, 0}},
      {"?q=anna", 1, {2}},
      {"?q=Virtual%20Box", 1, {0}},
      {"?q=%3Cscript", 1, {3}},
      {"?q=nobody", 0, {}},
      {"?from=2026-06-16T00:00Z", 2, {4, 3}},
      {"?to=2026-06-16T00:00Z", 3, {2, 1, 0}},
      {"?from=2026-06-15T13:04:00Z&to=2026-06-15T14:00:00%2B00:00", 2, {2, 1}},
      {"?from=2026-06-15T14:05:07.000%2B01:00", 3, {4, 3, 2}},
      {"?limit=2", 5, {4, 3}},
      {"?limit=2&offset=2", 5, {2, 1}},
      {"?limit=2&offset=4", 5, {0}},
      {"?offset=10", 5, {}},
      {"?line=&direction=&q=&from=&to=", 5, {4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    const nlohmann::json page = GetJson("/api/calls" + c.query);
    EXPECT_EQ(page["total"], c.total) << c.query;
    std::vector<int64_t> got;
    for (const auto& call : page["calls"]) got.push_back(call["id"].get<int64_t>());
    std::vector<int64_t> expected;
    for (int index : c.calls) expected.push_back(ids_[index]);
    EXPECT_EQ(got, expected) << c.query;
  }
}

TEST_F(ApiTest, BadInputIsRefusedAndTouchesNothing) {
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  // Ids that are not plain non-negative decimals, or that overflow int64, get 400. Well-formed ids
  // with no row get 404, including 0 and the largest int64. Out-of-range or repeated filters and
  // limits get 400.
  const std::vector<Case> cases = {
      {"GET", "/api/calls/../x", 404},
      {"GET", "/api/calls/..%2Fx", 404},
      {"GET", "/api/calls/1;drop", 400},
      {"GET", "/api/calls/1%3Bdrop%20table%20calls", 400},
      {"GET", "/api/calls/-1", 400},
      {"GET", "/api/calls/99999999999999999999", 400},
      {"GET", "/api/calls/9223372036854775807", 404},
      {"GET", "/api/calls/1e3", 400},
      {"GET", "/api/calls/0x10", 400},
      {"GET", "/api/calls/0", 404},
      {"GET", "/api/calls/999", 404},
      {"GET", "/api/calls/%2e%2e/audio.wav", 400},
      {"GET", "/api/calls/..%2F..%2Fetc%2Fpasswd/audio.wav", 404},
      {"GET", "/api/calls/-1/audio.wav", 400},
      {"GET", "/api/calls/999/audio.wav", 404},
      {"GET", "/api/calls?line=2", 400},
      {"GET", "/api/calls?direction=sideways", 400},
      {"GET", "/api/calls?from=yesterday", 400},
      {"GET", "/api/calls?to=2026-02-30", 400},
      {"GET", "/api/calls?limit=0", 400},
      {"GET", "/api/calls?limit=100000", 400},
      {"GET", "/api/calls?offset=-5", 400},
      {"GET", "/api/calls?line=0&line=1", 400},
      {"GET", "/api/nothing", 404},
      {"DELETE", "/api/calls/1;drop", 400},
      {"DELETE", "/api/calls/-1", 400},
      {"DELETE", "/api/calls/99999999999999999999", 400},
      {"DELETE", "/api/calls/1e3", 400},
      {"DELETE", "/api/calls/0x10", 400},
      {"DELETE", "/api/calls/../x", 404},
      {"DELETE", "/api/calls/999", 404},
      {"PATCH", "/api/calls/0x10", 400},
      {"PATCH", "/api/calls/999", 404},
  };
  for (const Case& c : cases) {
    httplib::Result result =
        c.method == "GET"      ? client_->Get(c.path)
        : c.method == "DELETE" ? client_->Delete(c.path)
                               : client_->Patch(c.path, R"({"note":"x"})", "application/json");
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path;
    const nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
    // Every refusal, whatever its status, carries a JSON object with an error string.
    EXPECT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
        << c.method << " " << c.path << ": " << result->body;
  }
  // Afterwards nothing has changed: all five calls, the first recording and its note remain.
  EXPECT_EQ(CallCount(), 5);
  EXPECT_TRUE(std::filesystem::exists(Path("1.gsm")));
  EXPECT_EQ(log_->Get(ids_[0])->note, "call back");
}

TEST_F(ApiTest, NoteIsPatched) {
  const std::string path = "/api/calls/" + std::to_string(ids_[1]);
  // The JSON escape must be stored as its UTF-8 bytes, and the angle brackets must be kept as
  // written.
  auto result = client_->Patch(path, R"({"note":"R\u00fcckruf <morgen>"})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(nlohmann::json::parse(result->body)["note"], "R\xC3\xBC" "ckruf <morgen>");
  EXPECT_EQ(log_->Get(ids_[1])->note, "R\xC3\xBC" "ckruf <morgen>");

  // Empty, truncated, wrongly typed, wrongly named and non-object bodies each get 400 and leave
  // the note as it was.
  for (const char* body : {"", "{", R"({"note":1})", R"({"text":"x"})", R"(["x"])"}) {
    result = client_->Patch(path, body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << body;
  }
  EXPECT_EQ(log_->Get(ids_[1])->note, "R\xC3\xBC" "ckruf <morgen>");
}

TEST_F(ApiTest, DeleteRemovesTheRowAndTheFile) {
  const std::string path = "/api/calls/" + std::to_string(ids_[0]);
  auto result = client_->Delete(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  EXPECT_FALSE(log_->Get(ids_[0]));
  // Deleting a call removes its own recording file but leaves other calls' files alone.
  EXPECT_FALSE(std::filesystem::exists(Path("1.gsm")));
  EXPECT_TRUE(std::filesystem::exists(Path("2.gsm")));
  // A second delete of the same id finds no row and gets 404.
  result = client_->Delete(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(CallCount(), 4);
}

TEST_F(ApiTest, CallInProgressIsNotDeleted) {
  auto result = client_->Delete("/api/calls/" + std::to_string(ids_[4]));
  ASSERT_TRUE(result);
  // 409 for a call still in progress, with an error text. The row and its file stay.
  EXPECT_EQ(result->status, 409);
  EXPECT_FALSE(nlohmann::json::parse(result->body)["error"].get<std::string>().empty());
  EXPECT_TRUE(log_->Get(ids_[4]));
  EXPECT_TRUE(std::filesystem::exists(Path("5.gsm")));
}

TEST_F(ApiTest, LinesShowWhatEachLineDoes) {
  std::array<LineView, 2> lines;
  lines[0].activity = LineActivity::kInCall;
  lines[0].since = kT0 - 65000;
  lines[0].caller_id = {"03151230", "5551234", "VIRTUAL BOX"};
  lines[1].activity = LineActivity::kUnplugged;
  lines[1].since = kT0 - 2000;
  SetLines(lines);
  SetNow(kT0);
  const nlohmann::json got = GetJson("/api/lines");
  ASSERT_TRUE(got.is_array());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["line"], 0);
  EXPECT_EQ(got[0]["state"], "call");
  EXPECT_EQ(got[0]["number"], "5551234");
  EXPECT_EQ(got[0]["name"], "VIRTUAL BOX");
  EXPECT_EQ(got[0]["seconds"], 65);
  EXPECT_TRUE(got[0]["since"].is_string());
  EXPECT_EQ(got[1]["line"], 1);
  EXPECT_EQ(got[1]["state"], "unplugged");
  EXPECT_EQ(got[1]["seconds"], 2);

  // With no line views set, the lines are still listed, shown on hook with a null since.
  SetLines({});
  const nlohmann::json idle = GetJson("/api/lines");
  EXPECT_EQ(idle[0]["state"], "onhook");
  EXPECT_TRUE(idle[0]["since"].is_null());
}

TEST_F(ApiTest, AudioIsTheDecodedRecordingWithRanges) {
  const std::string path = "/api/calls/" + std::to_string(ids_[0]) + "/audio.wav";
  auto result = client_->Get(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_TRUE(result->body == wav1_);

  const uint64_t size = wav1_.size();
  struct Case {
    std::string range;
    int status;
    uint64_t first;
    uint64_t last;
  };
  const Case cases[] = {
      {"bytes=0-43", 206, 0, 43},
      {"bytes=5000-", 206, 5000, size - 1},
      {"bytes=1000-1999", 206, 1000, 1999},
      {"bytes=15000-99999", 206, 15000, size - 1},
      {"bytes=-321", 206, size - 321, size - 1},
      {"bytes=" + std::to_string(size - 1) + "-", 206, size - 1, size - 1},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
      {"bytes=99999-100000", 416, 0, 0},
      {"bytes=0-1,5-6", 200, 0, size - 1},
  };
  for (const Case& c : cases) {
    result = client_->Get(path, {{"Range", c.range}});
    ASSERT_TRUE(result) << c.range;
    EXPECT_EQ(result->status, c.status) << c.range;
    if (c.status == 206) {
      // The body must be exactly bytes first through last inclusive, so its length is last - first
      // + 1.
      EXPECT_TRUE(result->body == wav1_.substr(c.first, c.last - c.first + 1)) << c.range;
      EXPECT_EQ(result->get_header_value("Content-Range"),
                "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" +
                    std::to_string(size))
          << c.range;
    } else if (c.status == 416) {
      EXPECT_EQ(result->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
    } else {
      EXPECT_TRUE(result->body == wav1_) << c.range;
    }
  }

  // A range ending before it starts is refused by the HTTP library itself.
  result = client_->Get(path, {{"Range", "bytes=9-3"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 416);

  // Ranges on anything else are ignored: the JSON comes whole.
  result = client_->Get("/api/calls/" + std::to_string(ids_[0]), {{"Range", "bytes=2-3"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(result->body, nullptr, false).is_object());
}

TEST_F(ApiTest, AudioOnlyForCallsWithARecordingOnDisk) {
  auto result = client_->Get("/api/calls/" + std::to_string(ids_[2]) + "/audio.wav");
  ASSERT_TRUE(result);
  // The missed call has no recording, so there is no audio to serve.
  EXPECT_EQ(result->status, 404);
  // With 2.gsm gone from disk, call 1's audio is 404 even though its row still names the file.
  ASSERT_EQ(unlink(Path("2.gsm").c_str()), 0);
  result = client_->Get("/api/calls/" + std::to_string(ids_[1]) + "/audio.wav");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  // A call in progress is served as far as its recording goes.
  result = client_->Get("/api/calls/" + std::to_string(ids_[4]) + "/audio.wav");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // A 44-byte WAV header plus 5 * 320 bytes of decoded samples.
  EXPECT_EQ(result->body.size(), 44u + 5 * 320);
}

TEST_F(ApiTest, RecordingsOutsideTheFolderAreNeitherServedNorRemoved) {
  std::filesystem::create_directory(Path("other"));
  WriteRecording(Path("other/9.gsm"), 5);
  // Each name leads into a subfolder, directly or through dot segments. Such files are not served,
  // and deleting the call removes its row but keeps the file.
  for (const std::string& named : {Path("other/9.gsm"), Path("other/../other/9.gsm"),
                                   Path("other/9.gsm/..")}) {
    NewCall call;
    call.start_ms = kT0 - 1000;
    call.recording = named;
    const int64_t id = log_->BeginCall(call);
    ASSERT_TRUE(log_->FinishCall(id, 100, 0, 5 * 34));
    auto result = client_->Get("/api/calls/" + std::to_string(id) + "/audio.wav");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << named;
    result = client_->Delete("/api/calls/" + std::to_string(id));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << named;
    EXPECT_FALSE(log_->Get(id));
    EXPECT_TRUE(std::filesystem::exists(Path("other/9.gsm"))) << named;
  }
  // A name that only wanders about to come back into the folder is its file.
  NewCall call;
  call.start_ms = kT0 - 2000;
  // The name resolves to the same file as call 1's recording, so the body equals wav2_.
  call.recording = Path("other/../2.gsm");
  const int64_t id = log_->BeginCall(call);
  ASSERT_TRUE(log_->FinishCall(id, 200, 0, 10 * 34));
  auto result = client_->Get("/api/calls/" + std::to_string(id) + "/audio.wav");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(result->body == wav2_);
}

}  // namespace

}  // namespace trv
