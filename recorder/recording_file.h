// A call's recording on disk: the card's line records (34 bytes for each
// 20 ms), in a file the recorder names from the call's id.
//
// The card appends whole records, but a crash or a power cut can leave a
// part of one at the end, and a line that went silent before its call was
// seen to end leaves records of silence after it. The functions here cut a
// recording back to what belongs to its call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recorder/call_log.h"

namespace trv {

inline constexpr int64_t kRecordBytes = 34;
inline constexpr int64_t kRecordMs = 20;

// The recording of call `id` in `folder`: "<folder>/<id>.gsm". Only the
// recorder's own numbers go into the name, never outside input.
std::string RecordingPath(const std::string& folder, int64_t id);

// True when `file` names a file directly in `folder`, however either is
// written ("rec", "rec/", "./rec"); false for an empty folder. Only such
// files are read or removed for a call, whatever path its row names.
bool InRecordingsFolder(const std::string& file, const std::string& folder);

// Cuts the file at `path` to whole records and, when `max_records` is given,
// to at most that many; gives what it then holds. Nothing when the file is
// missing, not a regular file, or cannot be cut (it is left as it was).
std::optional<RecordingSize> TrimRecording(const std::string& path,
                                           std::optional<int64_t> max_records = std::nullopt);

}  // namespace trv
