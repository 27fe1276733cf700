/*
 * Applies the settings' age limit and size limit to the call log, each only when it is positive.
 * It then removes the recording files the log gives back and counts the results in one
 * RetentionResult.
 */
#include "recorder/retention.h"

#include <filesystem>
#include <vector>

#include "recorder/recording_file.h"

namespace trv {

namespace {

void RemoveFiles(const std::vector<RemovedRecording>& removed, const std::string& folder,
                 RetentionResult& result) {
  for (const RemovedRecording& recording : removed) {
    // Every row counts as a call, even when its file lies outside the folder or could not be
    // removed.
    ++result.calls;
    std::error_code error;
    if (InRecordingsFolder(recording.recording, folder) &&
        std::filesystem::remove(recording.recording, error)) {
      ++result.files_removed;
    }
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
