// The one byte range of an HTTP Range header that a download serves, so a
// player can seek in a recording.
//
// Only "bytes=" with a single range is served: "first-last", "first-" and
// "-suffix". A header in any other form (another unit, several ranges, bad
// syntax, last before first) is ignored and the whole body is sent, as HTTP
// lets a server do. A well-formed range that starts at or past the end of
// the body (or a suffix of 0 bytes, or any range of an empty body) cannot be
// satisfied: 416. A last byte past the end is cut back to the end.
#pragma once

#include <cstdint>
#include <string_view>

namespace trv {

enum class RangeAnswer { kWhole, kPart, kUnsatisfiable };

struct ByteRangeChoice {
  RangeAnswer answer = RangeAnswer::kWhole;
  uint64_t first = 0;  // kPart: the first and last bytes sent, within the body
  uint64_t last = 0;
};

// `header` is the Range header's value (empty when there is none); `size`
// the body's size in bytes.
ByteRangeChoice ChooseByteRange(std::string_view header, uint64_t size);

}  // namespace trv
