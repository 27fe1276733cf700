// The trvrecord program itself on the virtual box: the page's address on
// standard output, the loopback rule, and a call that survives SIGKILL.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "recorder/call_log.h"
#include "recorder/recording_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/trvrecord/recorder_process.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

// The loopback page address, with a port of two to five digits, since port 0 lets the system pick
// one.
const std::regex kPageAddress(R"(http://127\.0\.0\.1:[0-9]{2,5}/)");

// Returns -1 when stat fails, for example before the recording exists, so a missing file compares
// below any size.
off_t FileSize(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

class TrvrecordProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    std::ofstream("call.scenario") << " 0.5  0 offhook\n 1.0  0 speech 50\n 60  end\n";
  }
  ScratchFolder folder_;
  // Relative names, so the database and the recordings land in the scratch folder the process runs
  // in.
  const std::vector<std::string> data_args_{"--port", "0", "--database", "calls.sqlite", "--recordings", "rec"};
};

TEST_F(TrvrecordProgram, KilledInACallTheCallIsCompletedAtTheNextStartWithItsRecordingsLength) {
  // The recording path of call id 1, the first call in a fresh database.
  const std::string recording = RecordingPath("rec", 1);
  off_t killed_size = 0;
  {
    RecorderProcess recorder(data_args_, "call.scenario");
    ASSERT_TRUE(std::regex_match(recorder.FirstLine(), kPageAddress)) << recorder.errors();
    // Two seconds of the call recorded, then the power goes.
    for (auto end = Clock::now() + RecorderProcess::kPatience; Clock::now() < end && FileSize(recording) < 100 * 34;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(FileSize(recording), 100 * 34);
    // A process killed by a signal has no exit status, so Stop reports -1. The recorder gets no
    // chance to close the call.
    EXPECT_EQ(recorder.Stop(SIGKILL), -1);
    killed_size = FileSize(recording);
  }
  // The recording is whole and the call's row is there, open.
  EXPECT_EQ(killed_size % 34, 0);
  std::string error;
  {
    std::unique_ptr<CallLog> log = CallLog::Open("calls.sqlite", error);
    ASSERT_TRUE(log) << error;
    const std::optional<CallRecord> call = log->Get(1);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->open);
  }
  {
    // The restart closes the call left open while it starts up. It is stopped as soon as the page
    // address appears, and its log must report the closing.
    RecorderProcess again(data_args_, "call.scenario");
    ASSERT_TRUE(std::regex_match(again.FirstLine(), kPageAddress)) << again.errors();
    EXPECT_EQ(again.Stop(SIGTERM), 0) << again.errors();
    EXPECT_NE(again.errors().find("closed 1 calls left open"), std::string::npos) << again.errors();
  }
  std::unique_ptr<CallLog> log = CallLog::Open("calls.sqlite", error);
  ASSERT_TRUE(log) << error;
  const std::optional<CallRecord> call = log->Get(1);
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->open);
  EXPECT_EQ(call->line, 0);
  EXPECT_EQ(call->recording_bytes, killed_size);
  // Duration follows from the bytes at 20 ms per 34-byte block: 3400 bytes give 2000 ms.
  EXPECT_EQ(call->duration_ms, killed_size / 34 * 20);
  EXPECT_EQ(FileSize(recording), killed_size);
}

TEST_F(TrvrecordProgram, OnlyTheLoopbackWithoutAPasswordAndAnyAddressWithOne) {
  {
    // A wildcard address with no password set must exit with status 1 and give the reason.
    RecorderProcess refused({"--listen", "0.0.0.0", "--port", "0", "--database", "calls.sqlite"}, "call.scenario");
    EXPECT_EQ(refused.WaitForExit(), 1);
    EXPECT_NE(refused.errors().find("will not listen on 0.0.0.0 without a password"), std::string::npos)
        << refused.errors();
  }
  {
    // passwd reads the password from standard input and writes a line to the default config file,
    // which the checks below read.
    RecorderProcess passwd({"passwd"}, "call.scenario", "correct horse\n");
    EXPECT_EQ(passwd.WaitForExit(), 0) << passwd.errors();
  }
  std::ifstream settings("config/trvrecord/trvrecord.conf");
  std::string line;
  std::getline(settings, line);
  // rfind at position 0 tests that the line starts with the key and an Argon2id hash, with the
  // plain password nowhere in it.
  EXPECT_EQ(line.rfind("password_hash = $argon2id$", 0), 0u) << line;
  EXPECT_EQ(line.find("correct horse"), std::string::npos);
  {
    // Once a hash exists, the same wildcard listen starts, and the printed address shows 0.0.0.0.
    RecorderProcess open({"--listen", "0.0.0.0", "--port", "0", "--database", "calls.sqlite"}, "call.scenario");
    EXPECT_TRUE(std::regex_match(open.FirstLine(), std::regex(R"(http://0\.0\.0\.0:[0-9]{2,5}/)")))
        << open.errors();
    EXPECT_EQ(open.Stop(SIGTERM), 0) << open.errors();
  }
}

TEST_F(TrvrecordProgram, ABadOptionIsRefusedWithItsReason) {
  RecorderProcess bad({"--port", "99999"}, "call.scenario");
  // A bad option exits with 2, apart from the status 1 of the password refusal.
  EXPECT_EQ(bad.WaitForExit(), 2);
  EXPECT_NE(bad.errors().find("--port takes a number from 0 to 65535"), std::string::npos) << bad.errors();
}

}  // namespace

}  // namespace trv
