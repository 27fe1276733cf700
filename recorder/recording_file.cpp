#include "recorder/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace trv {

namespace {

// A folder's path in one spelling: "rec", "rec/", "rec//" and "./rec" all
// read "rec/".
std::filesystem::path AsFolder(const std::filesystem::path& folder) {
  return (folder / "").lexically_normal();
}

}  // namespace

bool InRecordingsFolder(const std::string& file, const std::string& folder) {
  const std::filesystem::path path(file);
  return !folder.empty() && path.has_filename() && AsFolder(path.parent_path()) == AsFolder(folder);
}

std::string RecordingPath(const std::string& folder, int64_t id) {
  return folder + "/" + std::to_string(id) + ".gsm";
}

std::optional<RecordingSize> TrimRecording(const std::string& path,
                                           std::optional<int64_t> max_records) {
  // Opened without following a link, so a link planted in the recordings
  // folder cannot make the recorder cut some other file.
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<RecordingSize> size;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    int64_t records = static_cast<int64_t>(info.st_size) / kRecordBytes;
    if (max_records && *max_records < records) records = *max_records < 0 ? 0 : *max_records;
    const int64_t bytes = records * kRecordBytes;
    if (bytes == info.st_size || ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
      size = RecordingSize{records * kRecordMs, bytes};
    }
  }
  close(fd);
  return size;
}

}  // namespace trv
