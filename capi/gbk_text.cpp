#include "capi/gbk_text.h"

#include <cstring>

namespace trv::capi {

namespace {

bool StartsTwoByteCharacter(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

size_t WholeGbkLength(const char* text, size_t length) {
  // A second byte may itself lie in the starting range, so only a walk from
  // the beginning tells which bytes start characters.
  size_t at = 0;
  while (at < length) {
    if (!StartsTwoByteCharacter(static_cast<unsigned char>(text[at]))) {
      ++at;
    } else if (at + 1 < length) {
      at += 2;
    } else {
      return at;
    }
  }
  return length;
}

void TrimCutGbk(char* text, size_t size) {
  if (size == 0) return;
  const size_t length = std::strlen(text);
  if (length + 1 < size) return;  // shorter than the buffer: nothing was cut
  text[WholeGbkLength(text, length)] = '\0';
}

}  // namespace trv::capi
