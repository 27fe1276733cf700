// The real trv2test on the virtual box under a pseudo-terminal, ended or
// stopped by signals, killed, or left with a closed output: the card is
// always ended properly (the speaker file complete), the terminal put back,
// and the exit status says why it ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/wav_file.h"
#include "../support/scratch_folder.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds every wait, so a fault fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

void SetUpVirtualBox() {
  setenv("TRV_BOX", "sim", 1);
  unsetenv("TRV_SIM_SCENARIO");
  setenv("TRV_SPEAKER", "speaker.wav", 1);
}

// trv2test started on a pseudo-terminal. A helper process holds the
// terminal's session, so the console's process group is not orphaned and
// Ctrl-Z really stops it; the helper exits with the console's status.
class ConsoleOnTerminal {
 public:
  ConsoleOnTerminal() {
    int pid_pipe[2];
    if (pipe(pid_pipe) != 0) return;
    helper_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (helper_ == 0) {
      close(pid_pipe[0]);
      // Whichever of the two hands the terminal to the console first, the
      // other does so from the background: that must not stop it.
      signal(SIGTTOU, SIG_IGN);
      pid_t console = fork();
      if (console == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        SetUpVirtualBox();
        execl(TRV_BINARY_DIR "/trv2test", "trv2test", static_cast<char*>(nullptr));
        _exit(127);
      }
      setpgid(console, console);
      tcsetpgrp(STDIN_FILENO, console);
      if (write(pid_pipe[1], &console, sizeof console) != sizeof console) _exit(126);
      int status = 0;
      while (waitpid(console, &status, 0) < 0) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    close(pid_pipe[1]);
    if (helper_ < 0 || read(pid_pipe[0], &console_, sizeof console_) != sizeof console_) console_ = -1;
    close(pid_pipe[0]);
  }
  ~ConsoleOnTerminal() {
    if (helper_ > 0 && !exited_) {
      kill(console_, SIGKILL);
      kill(helper_, SIGKILL);
      waitpid(helper_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return console_ > 0 && master_ >= 0; }
  pid_t pid() const { return console_; }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Reads output until `text` has appeared; false when it did not.
  bool WaitFor(const std::string& text) {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      if (output_.find(text) != std::string::npos) return true;
      ReadSome(50);
    }
    return output_.find(text) != std::string::npos;
  }

  // Keeps reading output until the console has exited; its exit status, or -1.
  int WaitForExit() {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      ReadSome(20);
      int status = 0;
      if (waitpid(helper_, &status, WNOHANG) == helper_) {
        exited_ = true;
        ReadSome(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  // The terminal's current local modes (the master sees the slave's settings).
  tcflag_t LocalModes() const {
    struct termios t = {};
    tcgetattr(master_, &t);
    return t.c_lflag;
  }

  // The process's state letter in /proc (T when stopped).
  char State() const {
    std::ifstream stat("/proc/" + std::to_string(console_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state.empty() ? '?' : state[0];
  }

  // Each thread's state and signal masks, for a failure's message.
  std::string ThreadReport() const {
    std::string report;
    const std::string task = "/proc/" + std::to_string(console_) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(task)) {
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("Name:", 0) == 0 || line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 ||
            line.rfind("ShdPnd:", 0) == 0)
          report += line + "\n";
      std::ifstream wchan(entry.path() / "wchan");
      std::string w;
      wchan >> w;
      report += "wchan: " + w + "\n";
    }
    return report;
  }

  bool WaitForState(bool stopped) const {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      if ((State() == 'T') == stopped) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until the terminal's echo is `on`; false when it never was.
  bool WaitForEcho(bool on) const {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      if (((LocalModes() & ECHO) != 0) == on) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const std::string& output() const { return output_; }

 private:
  void ReadSome(int wait_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
  }

  int master_ = -1;
  pid_t helper_ = -1;
  pid_t console_ = -1;
  bool exited_ = false;
  std::string output_;
};

// The speaker file holds a whole WAV with at least `frames` frames.
void ExpectWholeSpeakerFile(uint32_t at_least_frames) {
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile("speaker.wav", &audio, &error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_GE(audio.samples.size() / 2, at_least_frames);
}

class ConsoleSignals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  ScratchFolder folder_;
};

struct EndingSignal {
  int signal_number;
  int exit_status;
};

TEST_F(ConsoleSignals, AnEndingSignalInATestStopsTheCardRestoresTheTerminalAndExitsWithItsNumber) {
  for (const EndingSignal& c : {EndingSignal{SIGTERM, 143}, EndingSignal{SIGINT, 130}, EndingSignal{SIGHUP, 129}}) {
    SCOPED_TRACE(c.signal_number);
    std::remove("speaker.wav");
    ConsoleOnTerminal console;
    ASSERT_TRUE(console.Started());
    ASSERT_TRUE(console.WaitFor("0:\t  exit"));
    ASSERT_TRUE(console.WaitForEcho(false));
    console.Type("3");  // the monitor plays the line on the speaker
    ASSERT_TRUE(console.WaitFor("monitor channel= 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(console.pid(), c.signal_number);
    EXPECT_EQ(console.WaitForExit(), c.exit_status) << console.output();
    // The key 0 path ran: the card's threads were closed, in order.
    EXPECT_NE(console.output().find("PlayThreadClose: OK"), std::string::npos) << console.output();
    EXPECT_NE(console.LocalModes() & ECHO, 0u);
    EXPECT_NE(console.LocalModes() & ICANON, 0u);
    ExpectWholeSpeakerFile(8000 / 4);  // a quarter second at least
  }
}

TEST_F(ConsoleSignals, StoppedTheTerminalIsItsOwnAndContinuedTheKeysAreSingleAgain) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds back signals that arrive outside a blocking call
  // and now and then never hands a held SIGTSTP on: the console, its
  // handler never run, sleeps on with nothing pending in the kernel (seen
  // in about 1 run of 30 under load). The other builds run this test.
  GTEST_SKIP() << "ThreadSanitizer does not always deliver SIGTSTP";
#endif
  ConsoleOnTerminal console;
  ASSERT_TRUE(console.Started());
  ASSERT_TRUE(console.WaitFor("0:\t  exit"));
  ASSERT_TRUE(console.WaitForEcho(false));
  kill(console.pid(), SIGTSTP);
  ASSERT_TRUE(console.WaitForState(true)) << console.ThreadReport();
  EXPECT_NE(console.LocalModes() & ECHO, 0u);
  EXPECT_NE(console.LocalModes() & ICANON, 0u);
  kill(console.pid(), SIGCONT);
  ASSERT_TRUE(console.WaitForState(false));
  EXPECT_TRUE(console.WaitForEcho(false));
  EXPECT_EQ(console.LocalModes() & ICANON, 0u);
  // A single key without Enter still works after the stop.
  console.Type("0");
  EXPECT_EQ(console.WaitForExit(), 0) << console.output();
}

TEST_F(ConsoleSignals, KilledTheSpeakerFileHoldsTheAudioUpToThatMoment) {
  ConsoleOnTerminal console;
  ASSERT_TRUE(console.Started());
  ASSERT_TRUE(console.WaitFor("0:\t  exit"));
  console.Type("3");
  ASSERT_TRUE(console.WaitFor("monitor channel= 0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(console.pid(), SIGKILL);
  console.WaitForExit();
  ExpectWholeSpeakerFile(8000 / 4);
}

// Standard output a pipe whose reader has gone: the console ends as on key 0.
TEST_F(ConsoleSignals, AClosedOutputEndsTheConsoleAsKeyZeroDoes) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    SetUpVirtualBox();
    execl(TRV_BINARY_DIR "/trv2test", "trv2test", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  // Read until the menu is out, then go away while test 1 prints.
  std::string seen;
  char buffer[4096];
  while (seen.find("0:\t  exit") == std::string::npos) {
    ssize_t n = read(output[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    seen.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_EQ(write(input[1], "1", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  close(output[0]);
  int status = 0;
  bool exited = false;
  for (auto end = Clock::now() + kPatience; Clock::now() < end && !exited;) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(input[1]);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
  ExpectWholeSpeakerFile(0);
}

}  // namespace

}  // namespace trv
