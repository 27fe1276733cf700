// The trvrecord program itself on the virtual box: the page's address on
// standard output, the loopback rule, and a call that survives SIGKILL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "recorder/call_log.h"
#include "recorder/recording_file.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);

// trvrecord started with `args` on the virtual box playing `scenario`, its
// settings and data in the current folder; its standard input is `input`.
class Recorder {
 public:
  Recorder(const std::vector<std::string>& args, const std::string& scenario, const std::string& input = "") {
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
      setenv("TRV_BOX", "sim", 1);
      setenv("TRV_SIM_SCENARIO", scenario.c_str(), 1);
      // Settings and data in the test's folder, whatever the user's are.
      const std::string here = std::filesystem::current_path().string();
      setenv("HOME", here.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (here + "/data").c_str(), 1);
      std::vector<char*> argv{const_cast<char*>("trvrecord")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(TRV_BINARY_DIR "/trvrecord", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    out_ = out[0];
    err_ = err[0];
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) input_failed_ = true;
    close(in[1]);
  }
  ~Recorder() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // The first line of standard output, or empty when none came in time.
  std::string FirstLine() {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      if (const size_t newline = out_text_.find('\n'); newline != std::string::npos) {
        return out_text_.substr(0, newline);
      }
      if (!ReadSome(out_, out_text_, 50) && Exited()) break;
    }
    return "";
  }

  // Signals the recorder and gives its exit status (-1: not exited in time,
  // or ended by a signal).
  int Stop(int signal_number) {
    kill(pid_, signal_number);
    return WaitForExit();
  }

  int WaitForExit() {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      ReadSome(err_, err_text_, 20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (ReadSome(err_, err_text_, 0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string& errors() const { return err_text_; }

 private:
  bool Exited() {
    int status = 0;
    if (exited_ || waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  static bool ReadSome(int fd, std::string& text, int wait_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  bool input_failed_ = false;
  std::string out_text_;
  std::string err_text_;
};

const std::regex kPageAddress(R"(http://127\.0\.0\.1:[0-9]{2,5}/)");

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
  const std::vector<std::string> data_args_{"--port", "0", "--database", "calls.sqlite", "--recordings", "rec"};
};

TEST_F(TrvrecordProgram, KilledInACallTheCallIsCompletedAtTheNextStartWithItsRecordingsLength) {
  const std::string recording = RecordingPath("rec", 1);
  off_t killed_size = 0;
  {
    Recorder recorder(data_args_, "call.scenario");
    ASSERT_TRUE(std::regex_match(recorder.FirstLine(), kPageAddress)) << recorder.errors();
    // Two seconds of the call recorded, then the power goes.
    for (auto end = Clock::now() + kPatience; Clock::now() < end && FileSize(recording) < 100 * 34;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(FileSize(recording), 100 * 34);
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
    Recorder again(data_args_, "call.scenario");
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
  EXPECT_EQ(call->duration_ms, killed_size / 34 * 20);
  EXPECT_EQ(FileSize(recording), killed_size);
}

TEST_F(TrvrecordProgram, OnlyTheLoopbackWithoutAPasswordAndAnyAddressWithOne) {
  {
    Recorder refused({"--listen", "0.0.0.0", "--port", "0", "--database", "calls.sqlite"}, "call.scenario");
    EXPECT_EQ(refused.WaitForExit(), 1);
    EXPECT_NE(refused.errors().find("will not listen on 0.0.0.0 without a password"), std::string::npos)
        << refused.errors();
  }
  {
    Recorder passwd({"passwd"}, "call.scenario", "correct horse\n");
    EXPECT_EQ(passwd.WaitForExit(), 0) << passwd.errors();
  }
  std::ifstream settings("config/trvrecord/trvrecord.conf");
  std::string line;
  std::getline(settings, line);
  EXPECT_EQ(line.rfind("password_hash = $argon2id$", 0), 0u) << line;
  EXPECT_EQ(line.find("correct horse"), std::string::npos);
  {
    Recorder open({"--listen", "0.0.0.0", "--port", "0", "--database", "calls.sqlite"}, "call.scenario");
    EXPECT_TRUE(std::regex_match(open.FirstLine(), std::regex(R"(http://0\.0\.0\.0:[0-9]{2,5}/)")))
        << open.errors();
    EXPECT_EQ(open.Stop(SIGTERM), 0) << open.errors();
  }
}

TEST_F(TrvrecordProgram, ABadOptionIsRefusedWithItsReason) {
  Recorder bad({"--port", "99999"}, "call.scenario");
  EXPECT_EQ(bad.WaitForExit(), 2);
  EXPECT_NE(bad.errors().find("--port takes a number from 0 to 65535"), std::string::npos) << bad.errors();
}

}  // namespace

}  // namespace trv
