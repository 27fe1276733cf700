/*
 * Starts helper programs from the executable's own folder, with no shell and all three standard
 * streams on /dev/null. Processes() returns the installed service, or the built-in Linux one when
 * none is installed. StartHidden accepts only a bare file name and checks that the resolved path
 * is an executable regular file. It then spawns the program with the current environment and keeps
 * its pid, so that a finished child can be collected before the next spawn.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

extern char** environ;

namespace trv {

namespace {

// Reads the executable's path from /proc/self/exe and cuts it at the last slash. Any failure gives
// an empty string, which StartHidden treats as a refusal.
std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  std::string full(path);
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

class LinuxProcesses final : public ProcessService {
 public:
  bool StartHidden(const char* name) override {
    // A bare name only: nothing outside our own folder is ever run.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return false;
    std::string folder = OwnFolder();
    if (folder.empty()) return false;
    std::string program = folder + "/" + name;
    struct stat st;
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
      return false;
    }
    ReapFinished();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    started_.store(pid);
    return true;
  }

  uint32_t VersionWord() override { return 0x00000006u; }

 private:
  // The program is not waited for; a finished one is collected on the next start.
  void ReapFinished() {
    pid_t pid = started_.exchange(0);
    // waitpid returning 0 means the child still runs, so its pid is put back. A reaped child or an
    // error leaves 0.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) started_.store(pid);
  }

  std::atomic<pid_t> started_{0};
};

LinuxProcesses linux_processes;
std::atomic<ProcessService*> installed{nullptr};

}  // namespace

void SetProcessService(ProcessService* service) { installed.store(service); }

ProcessService& Processes() {
  ProcessService* s = installed.load();
  return s != nullptr ? *s : linux_processes;
}

}  // namespace trv
