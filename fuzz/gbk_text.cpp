// The console's GBK to UTF-8 conversion over any bytes: caller-ID characters
// reach it straight from the line when the card echoes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string converted = GbkToUtf8(text);
  // Nothing is dropped: every byte comes out converted or as it was.
  FUZZ_CHECK(converted.empty() == text.empty());
  bool plain = true;
  for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) FUZZ_CHECK(converted == text);
  return 0;
}
