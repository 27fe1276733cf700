// What a browser or a script sends the recorder's page, read by the request
// readers: a call id from the path, a Range header, and the call list's
// query parameters with their dates. The input is lines: the first an id,
// the second a range header, the rest "name=value" parameters.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "recorder/call_log.h"
#include "web/byte_range.h"
#include "web/call_query.h"
#include "web/iso_time.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string id_text, range_text;
  std::getline(lines, id_text);
  std::getline(lines, range_text);

  // An id is plain decimal digits or nothing.
  if (const std::optional<int64_t> id = ParseCallId(id_text)) {
    FUZZ_CHECK(!id_text.empty() && *id >= 0);
    for (char c : id_text) FUZZ_CHECK(c >= '0' && c <= '9');
  }

  // A part is always inside the body, whatever its size.
  for (uint64_t body : {uint64_t{0}, uint64_t{1}, uint64_t{44}, uint64_t{57'600'044}}) {
    const ByteRangeChoice choice = ChooseByteRange(range_text, body);
    if (choice.answer == RangeAnswer::kPart) FUZZ_CHECK(choice.first <= choice.last && choice.last < body);
  }

  std::multimap<std::string, std::string> params;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    params.emplace(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    ParseFilterTime(line);
    StartOfNextDay(line);
  }
  CallFilter filter;
  std::string error;
  if (ParseCallFilter(params, filter, error)) {
    // What reaches the call log is within its ranges.
    FUZZ_CHECK(filter.limit >= 1 && filter.limit <= kMaxCallPage);
    FUZZ_CHECK(filter.offset >= 0);
    FUZZ_CHECK(!filter.line || *filter.line == 0 || *filter.line == 1);
    FUZZ_CHECK(filter.text.size() <= kMaxSearchBytes);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
