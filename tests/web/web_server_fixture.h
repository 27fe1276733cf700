// A recorder web server on a free loopback port over a call log of its own
// in a scratch folder, with a client to ask it, for the web tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"
#include "tests/support/scratch_folder.h"
#include "web/recorder_web_server.h"

namespace trv {

class WebServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    std::string error;
    log_ = CallLog::Open(folder_.path() + "/calls.sqlite", error);
    ASSERT_NE(log_, nullptr) << error;
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // Starts the server; call after filling the log (or not: the log may
  // change while it serves).
  // `lines` replaces the lines set with SetLines.
  void StartServer(const std::string& password_hash = "",
                   std::function<std::array<LineView, 2>()> lines = nullptr) {
    WebServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.password_hash = password_hash;
    options.recordings_folder = folder_.path();
    options.now_ms = [this] {
      std::lock_guard<std::mutex> lock(clock_mutex_);
      return now_ms_;
    };
    if (!lines) {
      lines = [this] {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        return lines_;
      };
    }
    server_ = std::make_unique<RecorderWebServer>(*log_, std::move(lines), options);
    std::string error;
    ASSERT_TRUE(server_->Listen(error)) << error;
    ASSERT_NE(server_->Port(), 0);
    ASSERT_TRUE(server_->Start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_read_timeout(30, 0);
  }

  void SetNow(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    now_ms_ = now_ms;
  }
  void SetLines(const std::array<LineView, 2>& lines) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    lines_ = lines;
  }

  std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }

  ScratchFolder folder_;
  std::unique_ptr<CallLog> log_;
  std::unique_ptr<RecorderWebServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex clock_mutex_;
  int64_t now_ms_ = 1781528587000;  // 2026-06-15 13:03:07 UTC
  std::array<LineView, 2> lines_{};
};

}  // namespace trv
