#include "platform/console_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/terminal_mode.h"

namespace trv {

namespace {

std::atomic<int> quit_status{0};
// The self-pipe: one byte is written on the first request and never read.
int wake_pipe[2] = {-1, -1};

void OnQuitSignal(int signal_number) { RequestConsoleQuit(128 + signal_number); }

void OnStopSignal(int) {
  const int saved_errno = errno;
  RestoreTerminalMode();
  // Stop with the default action; this handler returns once continued.
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  signal(SIGTSTP, OnStopSignal);
  ReapplyKeyMode();
  errno = saved_errno;
}

void OnContinueSignal(int) {
  const int saved_errno = errno;
  ReapplyKeyMode();
  errno = saved_errno;
}

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocking call sees EINTR and can look at the request
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void RequestConsoleQuit(int exit_status) {
  const int saved_errno = errno;
  int none = 0;
  if (quit_status.compare_exchange_strong(none, exit_status) && wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

int ConsoleQuitStatus() { return quit_status.load(); }

int ConsoleQuitFd() { return wake_pipe[0]; }

void InstallConsoleQuitSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      wake_pipe[0] = wake_pipe[1] = -1;
      return;
    }
    Handle(SIGINT, OnQuitSignal);
    Handle(SIGTERM, OnQuitSignal);
    Handle(SIGHUP, OnQuitSignal);
    Handle(SIGTSTP, OnStopSignal);
    Handle(SIGCONT, OnContinueSignal);
    Handle(SIGPIPE, SIG_IGN);
  });
}

}  // namespace trv
