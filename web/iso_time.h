// Times as the pages and the API write and read them: ISO 8601.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// "2026-12-15T14:03:07.250+01:00": `ms` since the epoch shown in the local
// time of `utc_offset_s` (seconds east of UTC), with that offset ("Z" is not
// used, a zero offset reads "+00:00").
std::string FormatIsoTime(int64_t ms, int32_t utc_offset_s);

// "2026-12-15 14:03:07" in the same local time, for people.
std::string FormatReadableTime(int64_t ms, int32_t utc_offset_s);

// The offset of this machine's local time from UTC at `ms`, in seconds.
int32_t LocalUtcOffset(int64_t ms);

// A time read from a filter: a date ("2026-12-15") or a date-time
// ("2026-12-15T14:03", with seconds, a fraction and an offset "Z", "+01:00",
// "+0100" or "+01" each optional; a space may stand for the "T"). Without an
// offset the time is this machine's local time.
struct FilterTime {
  int64_t ms = 0;          // the first moment it names
  bool date_only = false;  // a whole day was named
};
std::optional<FilterTime> ParseFilterTime(std::string_view text);

// The first moment of the day after the date `text` names (for a date range's
// end, which takes in the whole of its last day); nothing for a text that is
// not a date alone.
std::optional<int64_t> StartOfNextDay(std::string_view text);

}  // namespace trv
