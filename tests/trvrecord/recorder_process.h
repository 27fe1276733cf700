// trvrecord run as a child process on the virtual box, for the tests that
// drive the program itself.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace trv {

// trvrecord started with `args` on the virtual box playing `scenario` (empty:
// the demo), its settings and data in the current folder; its standard input
// is `input`.
class RecorderProcess {
 public:
  using Clock = std::chrono::steady_clock;
  // Bounds every wait, so a fault fails the test instead of hanging it.
  static constexpr auto kPatience = std::chrono::seconds(30);

  RecorderProcess(const std::vector<std::string>& args, const std::string& scenario, const std::string& input = "") {
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
      setenv("TRV_BOX", "sim", 1);
      if (scenario.empty()) {
        unsetenv("TRV_SIM_SCENARIO");
      } else {
        setenv("TRV_SIM_SCENARIO", scenario.c_str(), 1);
      }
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
  ~RecorderProcess() {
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

}  // namespace trv
