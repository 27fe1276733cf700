/*
 * Rewrites one key of the settings file. The old text is read through ReadSettingsText and rebuilt
 * line by line, with that key's line replaced, dropped or appended. The new text is written to
 * path + ".new", flushed with fsync and renamed over the file. KeyOf finds keys after trimming
 * spaces and tabs, and WriteAll keeps writing until the whole text is out.
 */
#include "recorder/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "recorder/settings.h"

namespace trv {

namespace {

// The key of a "key = value" line, or empty for comments and blank lines.
std::string_view KeyOf(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view key = line.substr(0, equals);
  while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  // A commented-out "# port = 1" would have the key "# port", so it is kept as an ordinary line.
  if (!key.empty() && key.front() == '#') return {};
  return key;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A write cut short by a signal is retried. A write of zero bytes counts as failure rather
    // than looping forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool StoreSetting(const std::string& path, const std::string& key, const std::string& value,
                  std::string& error) {
  namespace fs = std::filesystem;
  std::string old_text;
  bool found = false;
  if (!ReadSettingsText(path, found, old_text, error)) return false;

  std::string new_text;
  // With an empty value, placed starts true, so every line of the key is dropped and none is
  // appended. Otherwise the first line of the key takes the new value and any later ones are
  // dropped: two "port" lines and value 9000 leave one "port = 9000" where the first stood.
  bool placed = value.empty();
  std::istringstream lines(old_text);
  for (std::string line; std::getline(lines, line);) {
    if (KeyOf(line) == key) {
      if (!placed) new_text += key + " = " + value + "\n";
      placed = true;
      continue;
    }
    // getline strips the '\n', and each kept line gets one back, so a last line without a newline
    // gains one.
    new_text += line + "\n";
  }
  if (!placed) new_text += key + " = " + value + "\n";

  const fs::path target(path);
  std::error_code status_error;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), status_error);
    if (status_error) {
      error = target.parent_path().string() + ": cannot be made: " + status_error.message();
      return false;
    }
  }
  const std::string temporary = path + ".new";
  // With O_NOFOLLOW, a symbolic link at the ".new" name makes open fail instead of being written
  // through. The 0600 mode applies only when open creates the file.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = temporary + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  // A file that exists keeps its permissions and group (an administrator
  // may have opened it to the recorder's service group); a new one is private.
  struct stat old_status = {};
  const bool existed = stat(path.c_str(), &old_status) == 0;
  // A uid of -1 leaves the owner as it is, and only the group and permission bits are taken from
  // the old file.
  const bool permitted = existed ? fchown(fd, static_cast<uid_t>(-1), old_status.st_gid) == 0 &&
                                       fchmod(fd, old_status.st_mode & 07777) == 0
                                 : fchmod(fd, 0600) == 0;
  const bool written = permitted && WriteAll(fd, new_text) && fsync(fd) == 0;
  // errno is saved before close, which may change it.
  const int saved_errno = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot be written: " + std::strerror(written ? errno : saved_errno);
    // The temporary file is removed on every failure, including a failed rename.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace trv
