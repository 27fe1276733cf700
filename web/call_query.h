// What a request asks of the call log, read strictly: a call's id from the
// path, the call list's filters from the query. Every value is checked before
// it reaches the log; anything else is refused with a message for the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/call_log.h"

namespace trv {

// The id in a path: decimal digits only (no sign, no spaces, no other base)
// and within 64 bits. Nothing for anything else. 0 reads as 0, which names no
// call.
std::optional<int64_t> ParseCallId(std::string_view text);

// The longest text searched for and the longest note kept, in bytes.
inline constexpr size_t kMaxSearchBytes = 200;
inline constexpr size_t kMaxNoteBytes = 10000;

// Reads the call list's filters from query parameters (as HTTP libraries keep
// them, a name with each value):
//   line       0 or 1
//   direction  in, out or missed
//   q          part of a number or a name
//   from, to   a date or a date-time (iso_time.h); "to" is exclusive for a
//              date-time and takes in the whole day for a date
//   limit      1 to kMaxCallPage (default 50); offset 0 and up (default 0)
// An empty value is the same as none, as a form sends its unused fields;
// other names are ignored. False, with a message naming the parameter in
// `error`, for a bad value or a parameter given twice.
bool ParseCallFilter(const std::multimap<std::string, std::string>& params, CallFilter& filter,
                     std::string& error);

}  // namespace trv
