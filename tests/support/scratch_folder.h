// Makes a fresh folder under /tmp the current directory for the life of the
// object, then goes back and removes the folder with whatever it holds.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace trv {

class ScratchFolder {
 public:
  ScratchFolder() {
    char folder[] = "/tmp/trvtestXXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    path_ = folder;
    if (getcwd(old_cwd_, sizeof old_cwd_) == nullptr || chdir(folder) != 0) path_.clear();
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    if (chdir(old_cwd_) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made or entered.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char old_cwd_[PATH_MAX] = {};
};

}  // namespace trv
