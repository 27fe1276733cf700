/*
 * Rewrites control bytes, the backslash and, when asked, bytes of 0x80 and above as \xNN, so that
 * outside text prints inertly. EscapedText wraps AppendEscapedText, and EscapeByte is a
 * single-byte form that needs no allocation and always keeps high bytes.
 */
#include "platform/text_escape.h"

#include <cstdio>

namespace trv {

void AppendEscapedText(std::string* out, std::string_view text, HighBytes high) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c < 0x20 || c == 0x7F;
    const bool escaped_high = c >= 0x80 && high == HighBytes::kEscape;
    if (!control && !escaped_high && c != '\\') {
      out->push_back(ch);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    // snprintf writes four characters and a terminating zero, and only the four are appended; for
    // example 0x1B becomes \x1B.
    out->append(escaped, 4);
  }
}

void EscapeByte(char byte, char out[5]) {
  const auto c = static_cast<unsigned char>(byte);
  if (c < 0x20 || c == 0x7F || c == '\\') {
    std::snprintf(out, 5, "\\x%02X", c);
  } else {
    out[0] = byte;
    out[1] = '\0';
  }
}

std::string EscapedText(std::string_view text, HighBytes high) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedText(&out, text, high);
  return out;
}

}  // namespace trv
