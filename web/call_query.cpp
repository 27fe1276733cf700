/*
 * Turns request text into checked values for the call log. ParseCallId reads an id from the path.
 * ParseCallFilter resets the filter, then reads the query one parameter at a time and stops at the
 * first bad value with a message in `error`. Each parameter goes through Single, so a repeated
 * name is refused before its value is read. Numbers go through NonNegative, whose digit cap bounds
 * how large each one can be.
 */
#include "web/call_query.h"

#include <iterator>
#include <limits>

#include "web/iso_time.h"

namespace trv {

namespace {

// Accepts decimal digits only, at most `max_digits` of them; empty text, a sign or any other
// character gives nothing. The test before each step refuses a value that would pass INT64_MAX, so
// it fails instead of wrapping. "0042" reads as 42.
std::optional<int64_t> NonNegative(std::string_view text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int64_t digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The one value of `name`; false when it is given more than once.
bool Single(const std::multimap<std::string, std::string>& params, const std::string& name,
            std::string& value, std::string& error) {
  // equal_range spans every value of `name`. An empty span means the parameter is absent, which
  // returns true with `value` cleared, so the caller treats it as unset.
  const auto [first, last] = params.equal_range(name);
  value.clear();
  if (first == last) return true;
  if (std::next(first) != last) {
    error = "\"" + name + "\" is given more than once";
    return false;
  }
  value = first->second;
  return true;
}

}  // namespace

std::optional<int64_t> ParseCallId(std::string_view text) {
  return NonNegative(text, 19);
}

bool ParseCallFilter(const std::multimap<std::string, std::string>& params, CallFilter& filter,
                     std::string& error) {
  // Resetting first means a parameter left out keeps its default and nothing from an earlier
  // filter survives a partial parse.
  filter = CallFilter{};
  std::string value;

  if (!Single(params, "line", value, error)) return false;
  if (!value.empty()) {
    if (value != "0" && value != "1") {
      error = "line must be 0 or 1";
      return false;
    }
    // Only "0" or "1" reach this line, so the first character minus '0' is the line number.
    filter.line = value[0] - '0';
  }

  if (!Single(params, "direction", value, error)) return false;
  if (!value.empty()) {
    filter.direction = CallDirectionFromName(value);
    if (!filter.direction) {
      error = "direction must be in, out or missed";
      return false;
    }
  }

  if (!Single(params, "q", value, error)) return false;
  if (value.size() > kMaxSearchBytes) {
    error = "q is longer than " + std::to_string(kMaxSearchBytes) + " bytes";
    return false;
  }
  // Set even when empty, since an empty text means no search.
  filter.text = value;

  if (!Single(params, "from", value, error)) return false;
  if (!value.empty()) {
    const std::optional<FilterTime> from = ParseFilterTime(value);
    if (!from) {
      error = "from must be an ISO 8601 date or date-time";
      return false;
    }
    filter.from_ms = from->ms;
  }

  if (!Single(params, "to", value, error)) return false;
  if (!value.empty()) {
    const std::optional<FilterTime> to = ParseFilterTime(value);
    if (!to) {
      error = "to must be an ISO 8601 date or date-time";
      return false;
    }
    // A date alone moves the exclusive end to the next day's first moment: to=2026-12-15 becomes
    // local midnight of 2026-12-16, so every call on the 15th is inside the range.
    filter.to_ms = to->date_only ? StartOfNextDay(value).value_or(to->ms) : to->ms;
  }

  if (!Single(params, "limit", value, error)) return false;
  if (!value.empty()) {
    // At most ten digits are read; the range test then keeps the page size within 1 to
    // kMaxCallPage.
    const std::optional<int64_t> limit = NonNegative(value, 10);
    if (!limit || *limit < 1 || *limit > kMaxCallPage) {
      error = "limit must be a number from 1 to " + std::to_string(kMaxCallPage);
      return false;
    }
    filter.limit = *limit;
  }

  if (!Single(params, "offset", value, error)) return false;
  if (!value.empty()) {
    // Eighteen digits keep the offset below 10^18, so adding a limit of at most ten digits stays
    // inside int64_t.
    const std::optional<int64_t> offset = NonNegative(value, 18);
    if (!offset) {
      error = "offset must be a number, 0 or more";
      return false;
    }
    filter.offset = *offset;
  }
  return true;
}

}  // namespace trv
