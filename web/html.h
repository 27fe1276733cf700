// Small pieces of the pages' HTML: escaping, links, durations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// `text` safe inside an element or a quoted attribute: & < > " ' escaped.
std::string HtmlEscape(std::string_view text);

// `text` as one component of a URL's query (every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded).
std::string UrlEncode(std::string_view text);

// "0:07", "12:30", "1:02:03": a duration for people, whole seconds.
std::string FormatDuration(int64_t ms);

}  // namespace trv
