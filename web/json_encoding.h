// The JSON the API answers with, and the one body it reads.
//
// Texts from the log (numbers, names, notes) are UTF-8; a byte sequence that
// is not is written with U+FFFD in its place rather than failing the answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"

namespace trv {

// {"id":..,"line":0,"direction":"in"|"out"|"missed","start":"<ISO 8601 with
// the call's offset>","duration":seconds,"number":"..","name":"..",
// "keys":[{"at":seconds,"key":"5"}],"lost_ms":..,"audio":true|false,
// "note":"..","open":true|false}. "open" is true while the call is in
// progress; "audio" while it has a recording.
nlohmann::json CallJson(const CallRecord& call);

// {"total":N,"calls":[...]}
nlohmann::json CallPageJson(const CallPage& page);

// "onhook", "ringing", "call" or "unplugged".
std::string_view LineStateName(LineActivity activity);

// [{"line":0,"state":"..","number":"..","name":"..","since":"<ISO 8601>",
//   "seconds":..}, ...]: "since" in this machine's local time (null before the
// line's first tick), "seconds" how long the state has lasted at `now_ms`.
nlohmann::json LinesJson(const std::array<LineView, 2>& lines, int64_t now_ms);

// {"error":"<message>"}
std::string ErrorJson(std::string_view message);

// The text of `value`, invalid UTF-8 replaced.
std::string JsonText(const nlohmann::json& value);

// The note of a PATCH body {"note":"..."}: nothing, with a message in
// `error`, for a body that is not JSON, not an object, has no "note" string,
// other members, or a note over kMaxNoteBytes.
std::optional<std::string> NoteFromJsonBody(std::string_view body, std::string& error);

}  // namespace trv
