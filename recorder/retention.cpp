#include "recorder/retention.h"

#include <filesystem>
#include <vector>

namespace trv {

namespace {

// A folder's path in one spelling: "rec", "rec/", "rec//" and "./rec" all
// read "rec/", so a setting written with a slash at its end still matches.
std::filesystem::path AsFolder(const std::filesystem::path& folder) {
  return (folder / "").lexically_normal();
}

bool InFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  return !folder.empty() && file.has_filename() && AsFolder(file.parent_path()) == AsFolder(folder);
}

void RemoveFiles(const std::vector<RemovedRecording>& removed, const std::string& folder,
                 RetentionResult& result) {
  for (const RemovedRecording& recording : removed) {
    ++result.calls;
    const std::filesystem::path file(recording.recording);
    std::error_code error;
    if (InFolder(file, folder) && std::filesystem::remove(file, error)) ++result.files_removed;
  }
}

}  // namespace

RetentionResult ApplyRetention(CallLog& log, const RecorderSettings& settings, TimeMs now) {
  RetentionResult result;
  if (settings.retention_days > 0) {
    RemoveFiles(log.RemoveRecordingsBefore(now - settings.retention_days * kMsPerDay),
                settings.recordings, result);
  }
  if (settings.retention_bytes > 0) {
    RemoveFiles(log.RemoveRecordingsOver(settings.retention_bytes), settings.recordings, result);
  }
  return result;
}

}  // namespace trv
