// The pages in a real browser: headless Chromium loads them from a server on
// a free port and gives back the DOM after its scripts ran, and screenshots
// that are left in the build folder to be looked at.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/web/recording_fixture.h"
#include "tests/web/web_server_fixture.h"

namespace trv {

namespace {

// Debian's chromium, or nothing when it is not installed.
std::string FindChromium() {
  // Looks for each name in every PATH directory, falling back to /usr/bin:/bin when PATH is unset;
  // the first executable found wins.
  for (const char* name : {"chromium", "chromium-browser"}) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The loop runs while start <= size, so a trailing empty entry is tried too; an empty entry
    // gives "/" + name.
    while (start <= dirs.size()) {
      const size_t end = dirs.find(':', start) == std::string::npos ? dirs.size() : dirs.find(':', start);
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      // After the last entry, end equals the size, so start goes past it and the loop ends.
      start = end + 1;
    }
  }
  return {};
}

// Makes text one single-quoted word for the shell. Each inner quote closes the quoting, adds an
// escaped quote and reopens, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class BrowserTest : public WebServerTest {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    // The skip comes before the base SetUp, so no log or server is made when chromium is missing.
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    WebServerTest::SetUp();
    if (HasFatalFailure()) return;
    WriteRecording(Path("1.gsm"), 250);
    struct Row {
      int line;
      CallDirection direction;
      int64_t minutes_ago;
      const char* number;
      const char* name;
      bool audio;
    };
    const Row rows[] = {
        {0, CallDirection::kInbound, 3, "5551234", "VIRTUAL BOX", true},
        {1, CallDirection::kOutbound, 20, "0301234567", "", true},
        {0, CallDirection::kMissed, 45, "5559876", "Anna Miller", false},
        {1, CallDirection::kInbound, 90, "5551111", "<script>alert(1)</script>", false},
    };
    for (const Row& row : rows) {
      NewCall call;
      call.line = row.line;
      call.direction = row.direction;
      // Each start time is counted back from the fixture clock, so the rows list newest first.
      call.start_ms = now_ms_ - row.minutes_ago * 60000;
      call.utc_offset_s = 3600;
      call.number = row.number;
      call.name = row.name;
      // Only the rows with audio point at the shared recording file.
      if (row.audio) call.recording = Path("1.gsm");
      // A missed call goes in through AddMissedCall alone and is never begun or finished.
      if (row.direction == CallDirection::kMissed) {
        log_->AddMissedCall(call);
        continue;
      }
      const int64_t id = log_->BeginCall(call);
      // These key times show on the call page as 0:01.2 and 0:02.3.
      log_->AddKeys(id, {{1200, '1'}, {1700, '2'}, {2300, '#'}});
      // The 5000 ms length shows on the call page as 0:05.
      log_->FinishCall(id, 5000, row.audio ? 0 : 120, row.audio ? 250 * 34 : 0);
    }
  }

  // Runs chromium on `path` with `extra` options; gives the DOM it printed.
  std::string Browse(const std::string& path, const std::string& extra) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    // timeout bounds a hung browser at 120 s. The profile and the stderr log stay in the test
    // folder. extra is inserted unquoted, so callers quote their own file paths.
    const std::string command = "timeout 120 " + Quote(chromium_) +
                                " --headless --no-sandbox --disable-gpu --no-first-run"
                                " --disable-dev-shm-usage --hide-scrollbars --user-data-dir=" +
                                Quote(Path("profile")) + " " + extra + " " + Quote(url) +
                                " 2>" + Quote(Path("chromium.log"));
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the empty result makes the DOM checks fail instead of crashing.
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  std::string Screenshot(const std::string& name) {
    // Screenshots go to TRV_BINARY_DIR, outside the test's own folder.
    return std::string(TRV_BINARY_DIR) + "/" + name;
  }

  std::string chromium_;
};

TEST_F(BrowserTest, CallsPageListsTheCalls) {
  StartServer();
  const std::string png = Screenshot("web_calls.png");
  // The old file is removed first, so the exists check proves this run wrote it.
  std::filesystem::remove(png);
  Browse("/", "--window-size=1280,720 --screenshot=" + Quote(png));
  EXPECT_TRUE(std::filesystem::exists(png));
  const std::string dom = Browse("/", "--dump-dom");
  // On failure, the first 2000 characters of the DOM show what was rendered instead.
  ASSERT_NE(dom.find("<table class=\"calls\">"), std::string::npos) << dom.substr(0, 2000);
  for (const char* text : {"5551234", "VIRTUAL BOX", "0301234567", "Anna Miller", "Missed",
                           "Calls 1–4 of 4", "/api/calls/1/audio.wav"}) {
    EXPECT_NE(dom.find(text), std::string::npos) << text;
  }
  // The name made to break the page is text in its cell, not a script.
  EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

  // The filter form finds a call by part of its number.
  const std::string found = Browse("/?q=9876", "--dump-dom");
  // Only one stored number contains 9876, so the other caller's row must be filtered out.
  EXPECT_NE(found.find("Anna Miller"), std::string::npos);
  EXPECT_EQ(found.find("VIRTUAL BOX"), std::string::npos);
}

TEST_F(BrowserTest, CallPageShowsTheCall) {
  StartServer();
  const std::string png = Screenshot("web_call.png");
  std::filesystem::remove(png);
  Browse("/calls/1", "--window-size=1280,900 --screenshot=" + Quote(png));
  EXPECT_TRUE(std::filesystem::exists(png));
  const std::string dom = Browse("/calls/1", "--dump-dom");
  for (const char* text : {"Call 1: VIRTUAL BOX", "5551234", "Inbound", "0:05", "0:01.2",
                           "0:02.3", "Download WAV", "Save note", "Delete this call"}) {
    EXPECT_NE(dom.find(text), std::string::npos) << text;
  }
}

TEST_F(BrowserTest, LinesPageFollowsTheLines) {
  // The page is rendered with both lines on hook; every later look (the
  // script's) finds line 0 in a call, so only the script can show that.
  auto looks = std::make_shared<std::atomic<int>>(0);
  // The clock value is copied, so the lambda does not read the fixture while the server calls it.
  const int64_t now = now_ms_;
  StartServer("", [looks, now] {
    std::array<LineView, 2> lines{};
    if (looks->fetch_add(1) > 0) {
      lines[0].activity = LineActivity::kInCall;
      lines[0].since = now - 65000;
      lines[0].caller_id = {"", "5551234", "VIRTUAL BOX"};
      lines[1].activity = LineActivity::kUnplugged;
      lines[1].since = now - 5000;
    }
    return lines;
  });
  // The virtual time budget lets the page script poll the server before the DOM is dumped.
  const std::string dom = Browse("/lines", "--virtual-time-budget=3000 --dump-dom");
  ASSERT_NE(dom.find("id=\"line-0\""), std::string::npos) << dom.substr(0, 2000);
  EXPECT_NE(dom.find("In a call"), std::string::npos);
  EXPECT_NE(dom.find("VIRTUAL BOX (5551234)"), std::string::npos);
  EXPECT_NE(dom.find("for 1:05"), std::string::npos);
  EXPECT_NE(dom.find("Unplugged"), std::string::npos);
  EXPECT_NE(dom.find("class=\"line state-call\""), std::string::npos);
  // More than one look proves the script fetched the lines after the page was rendered.
  EXPECT_GT(looks->load(), 1);

  // Reset so the screenshot run again renders on hook first and the script then shows the call.
  looks->store(0);
  const std::string png = Screenshot("web_lines.png");
  std::filesystem::remove(png);
  Browse("/lines", "--window-size=1280,500 --virtual-time-budget=3000 --screenshot=" + Quote(png));
  EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace

}  // namespace trv
