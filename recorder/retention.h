// Retention: the recordings kept within the settings' age and size limits.
//
// The call log picks the recordings to go (the oldest first, only of finished
// calls) and marks their calls as without audio before any file is removed,
// so no call ever names a missing file. The pass then removes the files; it
// removes only files in the recordings folder, so a row that names some other
// path (a moved folder, a damaged database) never costs anyone a file.
#pragma once

#include <cstdint>
#include <string>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"
#include "recorder/settings.h"

namespace trv {

inline constexpr int64_t kMsPerDay = 86'400'000;

struct RetentionResult {
  int64_t calls = 0;          // calls that lost their recording
  int64_t files_removed = 0;  // of those, files removed from the recordings folder
};

// One pass at time `now` (ms since the epoch, the caller's clock): takes the
// recordings of calls that started more than retention_days before `now`,
// then the oldest until those left hold retention_bytes or fewer. A limit of
// 0 is no limit.
RetentionResult ApplyRetention(CallLog& log, const RecorderSettings& settings, TimeMs now);

}  // namespace trv
