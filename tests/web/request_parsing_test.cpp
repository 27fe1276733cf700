/*
 * Tests the parsers behind the web requests: call ids, ISO 8601 times read and written, the query
 * parameters of a call search, and the JSON body that sets a note. Each test runs a table that
 * pairs an input with the value it must give, or with refusal. Times are milliseconds since the
 * Unix epoch, and a time without an offset is read in the machine's local zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>

#include "web/call_query.h"
#include "web/iso_time.h"
#include "web/json_encoding.h"

namespace trv {

namespace {

TEST(CallIdTest, OnlyPlainDecimalIdsRead) {
  struct Case {
    const char* text;
    std::optional<int64_t> id;
  };
  // Only plain decimal digits are read. Leading zeros are accepted, the int64 maximum is the
  // largest id, and any sign, space, exponent, prefix or trailing text is refused.
  const Case cases[] = {
      {"1", 1},
      {"42", 42},
      {"007", 7},
      {"0", 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1;drop", std::nullopt},
      {"../x", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCallId(c.text), c.id) << c.text;
}

TEST(IsoTimeTest, WritesTheCallsOwnOffset) {
  struct Case {
    int64_t ms;
    int32_t offset_s;
    const char* iso;
    const char* readable;
  };
  // 1781528587250 ms is 13:03:07.250 UTC; at +01:00 it is 14:03:07.250 and at -05:30 it is
  // 07:33:07.250. -1 ms rounds down into the previous second, not toward zero. The readable form
  // drops the milliseconds and the offset.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000+00:00", "1970-01-01 00:00:00"},
      {1781528587250, 3600, "2026-06-15T14:03:07.250+01:00", "2026-06-15 14:03:07"},
      {1781528587250, -5 * 3600 - 1800, "2026-06-15T07:33:07.250-05:30", "2026-06-15 07:33:07"},
      {951782400000, 0, "2000-02-29T00:00:00.000+00:00", "2000-02-29 00:00:00"},
      {-1, 0, "1969-12-31T23:59:59.999+00:00", "1969-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIsoTime(c.ms, c.offset_s), c.iso);
    EXPECT_EQ(FormatReadableTime(c.ms, c.offset_s), c.readable);
  }
}

TEST(IsoTimeTest, ReadsDatesAndDateTimesWithOffsets) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
    bool date_only;
  };
  // 2026-06-15T14:03+0100 is 13:03:00 UTC, 7 s before 1781528587000. Seconds and fractions are
  // optional, a fraction may have any number of digits, Z may be lower case, T may be a space, and
  // the offset may be hh:mm, hhmm or hh. Impossible dates, hour 24, minute 60, second 61 and
  // +19:00 are refused.
  const Case cases[] = {
      {"2026-06-15T14:03:07.250+01:00", 1781528587250, false},
      {"2026-06-15T13:03:07.25Z", 1781528587250, false},
      {"2026-06-15 13:03:07.250000z", 1781528587250, false},
      {"2026-06-15T14:03+0100", 1781528580000, false},
      {"2026-06-15T15:03:07+02", 1781528587000, false},
      {"2026-06-15T07:33:07-05:30", 1781528587000, false},
      {"2024-02-29T00:00Z", 1709164800000, false},
      {"2023-02-29T00:00Z", std::nullopt, false},
      {"2026-13-01", std::nullopt, false},
      {"2026-06-31", std::nullopt, false},
      {"2026-06-15T24:00Z", std::nullopt, false},
      {"2026-06-15T12:60Z", std::nullopt, false},
      {"2026-06-15T12:00:61Z", std::nullopt, false},
      {"2026-06-15T12Z", std::nullopt, false},
      {"2026-06-15T12:00+1", std::nullopt, false},
      {"2026-06-15T12:00+19:00", std::nullopt, false},
      {"2026-06-15T12:00:00.Z", std::nullopt, false},
      {"2026-6-15", std::nullopt, false},
      {"20260615", std::nullopt, false},
      {"2026-06-15x", std::nullopt, false},
      {"yesterday", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<FilterTime> parsed = ParseFilterTime(c.text);
    // date_only is checked only for accepted texts, and for each of them in this table it is
    // false.
    ASSERT_EQ(parsed.has_value(), c.ms.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->ms, *c.ms) << c.text;
      EXPECT_EQ(parsed->date_only, c.date_only) << c.text;
    }
  }
}

// Dates and times without an offset are this machine's local time: checked
// against the C library's own conversion of the same wall-clock time.
TEST(IsoTimeTest, TimesWithoutOffsetAreLocal) {
  struct tm june15 {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2026-06-15; tm_isdst -1 lets mktime
  // work out daylight saving itself.
  june15.tm_year = 126;
  june15.tm_mon = 5;
  june15.tm_mday = 15;
  june15.tm_isdst = -1;
  const int64_t midnight = static_cast<int64_t>(mktime(&june15)) * 1000;
  struct tm june16 = {};
  june16.tm_year = 126;
  june16.tm_mon = 5;
  june16.tm_mday = 16;
  june16.tm_isdst = -1;
  const int64_t next_midnight = static_cast<int64_t>(mktime(&june16)) * 1000;

  const std::optional<FilterTime> date = ParseFilterTime("2026-06-15");
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->date_only);
  EXPECT_EQ(date->ms, midnight);
  EXPECT_EQ(ParseFilterTime("2026-06-15T00:00:30")->ms, midnight + 30000);
  EXPECT_EQ(StartOfNextDay("2026-06-15"), next_midnight);
  // Only a plain date has a next day; a date-time gives none.
  EXPECT_FALSE(StartOfNextDay("2026-06-15T00:00"));
  // mktime has filled june15's tm_gmtoff with the zone offset at that midnight.
  EXPECT_EQ(LocalUtcOffset(midnight), june15.tm_gmtoff);
}

TEST(IsoTimeTest, NextDayRollsOverMonthsAndYears) {
  // The pairs cover a year end, a leap February, a common February and a 30-day month.
  const char* pairs[][2] = {{"2026-12-31", "2027-01-01"},
                            {"2024-02-28", "2024-02-29"},
                            {"2023-02-28", "2023-03-01"},
                            {"2026-06-30", "2026-07-01"}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(StartOfNextDay(pair[0]), ParseFilterTime(pair[1])->ms) << pair[0];
  }
}

using Params = std::multimap<std::string, std::string>;

TEST(CallFilterTest, ReadsEveryFilter) {
  CallFilter filter;
  std::string error;
  // The +01:00 start is 13:03:07 UTC, 1781528587000; 2026-06-16T00:00Z is 39413 s later,
  // 1781568000000. The unknown parameter is ignored.
  ASSERT_TRUE(ParseCallFilter({{"line", "1"},
                               {"direction", "missed"},
                               {"q", "Anna 555%"},
                               {"from", "2026-06-15T14:03:07+01:00"},
                               {"to", "2026-06-16T00:00Z"},
                               {"limit", "1000"},
                               {"offset", "20"},
                               {"unknown", "ignored"}},
                              filter, error))
      << error;
  EXPECT_EQ(filter.line, 1);
  EXPECT_EQ(filter.direction, CallDirection::kMissed);
  EXPECT_EQ(filter.text, "Anna 555%");
  EXPECT_EQ(filter.from_ms, 1781528587000);
  EXPECT_EQ(filter.to_ms, 1781568000000);
  EXPECT_EQ(filter.limit, 1000);
  EXPECT_EQ(filter.offset, 20);

  // Empty fields, as a form sends them, leave every filter unset.
  ASSERT_TRUE(ParseCallFilter({{"line", ""}, {"direction", ""}, {"q", ""}, {"from", ""},
                               {"to", ""}, {"limit", ""}, {"offset", ""}},
                              filter, error));
  EXPECT_FALSE(filter.line);
  EXPECT_FALSE(filter.direction);
  EXPECT_EQ(filter.text, "");
  EXPECT_FALSE(filter.from_ms);
  EXPECT_FALSE(filter.to_ms);
  // The same filter is parsed into again, so these checks show that ParseCallFilter resets every
  // field: limit goes back to 50 and offset to 0.
  EXPECT_EQ(filter.limit, 50);
  EXPECT_EQ(filter.offset, 0);

  // A date as the end takes in the whole of that day.
  ASSERT_TRUE(ParseCallFilter({{"to", "2026-06-15"}}, filter, error));
  // The end becomes the next local midnight, not this date's own midnight.
  EXPECT_EQ(filter.to_ms, StartOfNextDay("2026-06-15"));
}

TEST(CallFilterTest, RefusesBadValuesNamingTheParameter) {
  struct Case {
    Params params;
    const char* named;
  };
  // line refuses 2, -1, a leading zero (unlike call ids) and a second value even when both are
  // valid. direction matches by exact case, and limit runs from 1 to 1000. offset must be plain
  // non-negative digits, and an overlong q or any overflowing value is refused.
  const Case cases[] = {
      {{{"line", "2"}}, "line"},
      {{{"line", "-1"}}, "line"},
      {{{"line", "01"}}, "line"},
      {{{"line", "0"}, {"line", "1"}}, "line"},
      {{{"direction", "IN"}}, "direction"},
      {{{"direction", "inbound"}}, "direction"},
      {{{"q", std::string(kMaxSearchBytes + 1, 'x')}}, "q"},
      {{{"from", "2026-02-30"}}, "from"},
      {{{"to", "tomorrow"}}, "to"},
      {{{"limit", "0"}}, "limit"},
      {{{"limit", "1001"}}, "limit"},
      {{{"limit", "ten"}}, "limit"},
      {{{"limit", "99999999999999999999"}}, "limit"},
      {{{"offset", "-1"}}, "offset"},
      {{{"offset", "1e3"}}, "offset"},
      {{{"offset", "99999999999999999999"}}, "offset"},
  };
  for (const Case& c : cases) {
    CallFilter filter;
    std::string error;
    EXPECT_FALSE(ParseCallFilter(c.params, filter, error)) << c.named;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

TEST(NoteBodyTest, TakesOnlyANoteObject) {
  std::string error;
  // A JSON escape is decoded to its UTF-8 bytes, and an empty string is a valid note.
  EXPECT_EQ(NoteFromJsonBody(R"({"note": "call back \u00fc"})", error), "call back \xC3\xBC");
  EXPECT_EQ(NoteFromJsonBody(R"({"note": ""})", error), "");
  // Refused: no JSON, a bare word, an array, a non-string or null note, an extra key, no key, and
  // a byte that is not valid UTF-8. Each of these must set an error.
  const char* bad[] = {"", "note", "[]", R"({"note": 5})", R"({"note": null})",
                       R"({"note": "a", "x": 1})", R"({})", "{\"note\": \"\xFF\"}"};
  for (const char* body : bad) {
    EXPECT_FALSE(NoteFromJsonBody(body, error)) << body;
    EXPECT_FALSE(error.empty());
  }
  // One byte over kMaxNoteBytes is refused.
  const std::string long_note = R"({"note": ")" + std::string(kMaxNoteBytes + 1, 'n') + "\"}";
  EXPECT_FALSE(NoteFromJsonBody(long_note, error));
}

}  // namespace

}  // namespace trv
