// Text from outside the program (a caller's number or name) made safe to
// print: bytes that a terminal would act on cannot reach it.
#pragma once

#include <string>
#include <string_view>

namespace trv {

enum class HighBytes {
  kKeep,    // 0x80 and above pass unchanged (GBK text converted later)
  kEscape,  // 0x80 and above appear as \xNN too (plain ASCII output)
};

// Appends `text` to `out` with control bytes (below 0x20, and 0x7F) and the
// backslash written as \xNN (two upper-case hex digits), so that the result
// holds no control byte and reads back unambiguously.
void AppendEscapedText(std::string* out, std::string_view text, HighBytes high);

// Writes one byte, escaped as above with high bytes kept, into `out` with a
// terminating zero (at most 5 bytes); no allocation.
void EscapeByte(char byte, char out[5]);

// The escaped form of `text` as a new string.
std::string EscapedText(std::string_view text, HighBytes high);

}  // namespace trv
