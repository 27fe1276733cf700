/*
 * Chooses which bytes of a body to send for a Range header, and accepts only a single "bytes="
 * range. A malformed header falls back to the whole body, while a well-formed range that starts
 * past the body is unsatisfiable. Number saturates on overflow, so a huge offset lands in the
 * unsatisfiable case or is cut back instead of wrapping.
 */
#include "web/byte_range.h"

#include <limits>
#include <optional>

namespace trv {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only; a value too large for 64 bits reads as the largest,
// which lies past the end of any body.
std::optional<uint64_t> Number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // The test comes before the multiply: value * 10 + digit would exceed the maximum exactly when
    // value > (max - digit) / 10. Once saturated, the value stays at the maximum for all remaining
    // digits.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      value = std::numeric_limits<uint64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

bool StartsWithBytesUnit(std::string_view text) {
  constexpr std::string_view kUnit = "bytes=";
  if (text.size() < kUnit.size()) return false;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    char c = text[i];
    // The unit is compared without regard to case, so "Bytes=" is accepted. The '=' is part of the
    // match, so no space may stand before it.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnit[i]) return false;
  }
  return true;
}

}  // namespace

ByteRangeChoice ChooseByteRange(std::string_view header, uint64_t size) {
  ByteRangeChoice whole;
  header = Trim(header);
  if (!StartsWithBytesUnit(header)) return whole;
  // Skipping six characters passes "bytes="; spaces and tabs are allowed around the range set and
  // around each number.
  std::string_view range_set = Trim(header.substr(6));
  // Several ranges are neither merged nor served one by one; the whole body goes out instead.
  if (range_set.find(',') != std::string_view::npos) return whole;
  const size_t dash = range_set.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = Trim(range_set.substr(0, dash));
  const std::string_view last_text = Trim(range_set.substr(dash + 1));

  ByteRangeChoice unsatisfiable{RangeAnswer::kUnsatisfiable, 0, 0};
  if (first_text.empty()) {
    const std::optional<uint64_t> suffix = Number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // This is a suffix range: "-500" of a 1000-byte body gives bytes 500 to 999, and "-5000" is
    // cut to the whole body, 0 to 999.
    const uint64_t length = *suffix < size ? *suffix : size;
    return {RangeAnswer::kPart, size - length, size - 1};
  }
  const std::optional<uint64_t> first = Number(first_text);
  if (!first) return whole;
  // An open range "first-" runs to the end: last starts at the largest value and is cut back to
  // size - 1 below.
  uint64_t last = std::numeric_limits<uint64_t>::max();
  if (!last_text.empty()) {
    const std::optional<uint64_t> given = Number(last_text);
    // A last byte before the first makes the header malformed, not unsatisfiable, so the whole
    // body is sent.
    if (!given || *given < *first) return whole;
    last = *given;
  }
  // For a 1000-byte body, "bytes=1000-" starts past byte 999 and is unsatisfiable, while
  // "bytes=10-5000" gives bytes 10 to 999. For an empty body, every range is unsatisfiable.
  if (*first >= size) return unsatisfiable;
  return {RangeAnswer::kPart, *first, last < size ? last : size - 1};
}

}  // namespace trv
