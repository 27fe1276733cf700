/*
 * Converts between milliseconds since the epoch and ISO 8601 text, doing the date arithmetic
 * itself and using the C library only for this machine's local time zone. Parsing runs ParseText,
 * which checks shape and ranges into a Civil plus flags. ToMs then turns that into an instant,
 * with plain day arithmetic when an offset is given and mktime when none is. Formatting shifts the
 * instant by the offset and splits it with CivilFromMs, so the text shows that local time.
 * StartOfNextDay uses both directions to roll a date forward by one day.
 */
#include "web/iso_time.h"

#include <time.h>

#include <cstdio>

namespace trv {

namespace {

// Rounds toward negative infinity: FloorDiv(-1, 1000) is -1 where plain division gives 0, so
// instants before 1970 land on the right day and second.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counting years from March puts the leap day at the year's end, so January and February count
  // as months of the previous year. Check with 1970-01-01: year 1969, era 4, year_of_era 369,
  // day_of_year 306, day_of_era 135080, and 4×146097+135080−719468 = 0.
  year -= month <= 2;
  // A 400-year era of 146097 days repeats the calendar exactly. Flooring keeps years before 0 in
  // the right era.
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct Civil {
  int64_t year;
  int month, day, hour, minute, second, ms;
};

Civil CivilFromMs(int64_t ms) {
  // Flooring gives even a negative instant a time of day from 0 to 86399999: ms −1 becomes
  // 1969-12-31 23:59:59.999.
  const int64_t days = FloorDiv(ms, 86'400'000);
  const int64_t in_day = ms - days * 86'400'000;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  Civil civil{};
  civil.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  // Months counted from March (mp 0) map back to calendar months. January and February belong to
  // the following year, which is why the next line adds one for them.
  civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  civil.year = year_of_era + era * 400 + (civil.month <= 2);
  civil.hour = static_cast<int>(in_day / 3'600'000);
  civil.minute = static_cast<int>(in_day / 60'000 % 60);
  civil.second = static_cast<int>(in_day / 1000 % 60);
  civil.ms = static_cast<int>(in_day % 1000);
  return civil;
}

int DaysInMonth(int64_t year, int month) {
  // Gregorian leap rule: 2000 is a leap year and 1900 is not.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
  // `pos` advances only on success; a short text or any non-digit fails.
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// date_only stays true until a time part is read. has_offset marks a 'Z' or a numeric offset;
// without one the time is taken as local.
struct ParsedText {
  Civil civil{};
  bool date_only = true;
  bool has_offset = false;
  int32_t offset_s = 0;
};

std::optional<ParsedText> ParseText(std::string_view text) {
  ParsedText parsed;
  Civil& c = parsed.civil;
  size_t pos = 0;
  int year = 0;
  // Requires exactly YYYY-MM-DD. The pos checks before each text[pos++] keep every read inside the
  // text.
  if (!Digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
      !Digits(text, pos, 2, c.month) || pos >= text.size() || text[pos++] != '-' ||
      !Digits(text, pos, 2, c.day)) {
    return std::nullopt;
  }
  c.year = year;
  // The day is checked against the real length of the month, so 2023-02-29 fails while 2024-02-29
  // passes.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysInMonth(c.year, c.month)) {
    return std::nullopt;
  }
  if (pos == text.size()) return parsed;
  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
  ++pos;
  parsed.date_only = false;
  if (!Digits(text, pos, 2, c.hour) || pos >= text.size() || text[pos++] != ':' ||
      !Digits(text, pos, 2, c.minute)) {
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!Digits(text, pos, 2, c.second)) return std::nullopt;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      const size_t start = pos;
      int scale = 100;
      // Each fraction digit is worth a tenth of the one before: ".25" gives 200+50 = 250 ms. After
      // three digits scale reaches 0, so later digits are read but add nothing.
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        c.ms += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // The separator must be followed by at least one digit and at most nine.
      if (pos == start || pos - start > 9) return std::nullopt;
    }
  }
  if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
  if (pos == text.size()) return parsed;
  parsed.has_offset = true;
  // A 'Z' must be the last character. If anything follows it, the 'Z' is read as the sign and
  // fails the check below.
  if ((text[pos] == 'Z' || text[pos] == 'z') && pos + 1 == text.size()) return parsed;
  const char sign = text[pos++];
  if (sign != '+' && sign != '-') return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (!Digits(text, pos, 2, hours)) return std::nullopt;
  // The minutes and the colon are both optional, so "+01", "+0100" and "+01:00" all read as one
  // hour; anything left over fails below.
  if (pos < text.size()) {
    if (text[pos] == ':') ++pos;
    if (!Digits(text, pos, 2, minutes)) return std::nullopt;
  }
  if (pos != text.size() || hours > 18 || minutes > 59) return std::nullopt;
  // The offset is seconds east of UTC: "-05:30" gives −19800.
  parsed.offset_s = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return parsed;
}

// The moment a local wall-clock time names on this machine.
int64_t LocalToMs(const Civil& c) {
  struct tm local {};
  local.tm_year = static_cast<int>(c.year - 1900);
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  // tm_isdst −1 leaves it to mktime to decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000 + c.ms;
}

int64_t ToMs(const ParsedText& parsed) {
  const Civil& c = parsed.civil;
  if (!parsed.has_offset) return LocalToMs(c);
  const int64_t days = DaysFromCivil(c.year, c.month, c.day);
  const int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  // With an offset no time zone lookup is needed: 2026-01-01T10:00+01:00 subtracts 3600 s and
  // names 09:00 UTC.
  return (seconds - parsed.offset_s) * 1000 + c.ms;
}

}  // namespace

std::string FormatIsoTime(int64_t ms, int32_t utc_offset_s) {
  // Shifting the instant by the offset first makes the UTC split show the local wall-clock fields.
  const Civil c = CivilFromMs(ms + static_cast<int64_t>(utc_offset_s) * 1000);
  // The offset is printed as a sign plus absolute hours and minutes: −19800 s prints "-05:30".
  const int32_t offset_minutes = (utc_offset_s < 0 ? -utc_offset_s : utc_offset_s) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second, c.ms,
                utc_offset_s < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
  return text;
}

std::string FormatReadableTime(int64_t ms, int32_t utc_offset_s) {
  const Civil c = CivilFromMs(ms + static_cast<int64_t>(utc_offset_s) * 1000);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

int32_t LocalUtcOffset(int64_t ms) {
  // Seconds are floored so that an instant just before a whole second asks about the right second.
  const time_t seconds = static_cast<time_t>(FloorDiv(ms, 1000));
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // tm_gmtoff is seconds east of UTC; a failed conversion gives 0.
  return static_cast<int32_t>(local.tm_gmtoff);
}

std::optional<FilterTime> ParseFilterTime(std::string_view text) {
  const std::optional<ParsedText> parsed = ParseText(text);
  if (!parsed) return std::nullopt;
  return FilterTime{ToMs(*parsed), parsed->date_only};
}

std::optional<int64_t> StartOfNextDay(std::string_view text) {
  std::optional<ParsedText> parsed = ParseText(text);
  if (!parsed || !parsed->date_only) return std::nullopt;
  // The civil date of the next day, from the day count (months and years roll).
  const Civil& c = parsed->civil;
  // Adding one to the day count and converting back rolls over months and years: 2023-12-31
  // becomes 2024-01-01, and 2024-02-28 becomes 2024-02-29.
  const Civil next = CivilFromMs((DaysFromCivil(c.year, c.month, c.day) + 1) * 86'400'000);
  parsed->civil = Civil{next.year, next.month, next.day, 0, 0, 0, 0};
  // A date alone never carries an offset, so ToMs goes through mktime and returns local midnight
  // of the next day.
  return ToMs(*parsed);
}

}  // namespace trv
