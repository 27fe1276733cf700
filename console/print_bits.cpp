/*
 * Fills a 32-byte line with a newline, 16 bit characters and "B," plus the decimal value, then
 * offers it without blocking.
 */
#include "console/print_bits.h"

#include <cstdio>
#include <string_view>

#include "console/line_handoff.h"

namespace trv {

void PrintBits(uint16_t value) {
  char line[LineHandOff::kLineBytes];
  line[0] = '\n';
  for (int i = 0; i < 16; ++i) line[1 + i] = (value & (0x8000u >> i)) ? '1' : '0';
  const int tail = std::snprintf(line + 17, sizeof line - 17, "B,%d", static_cast<int>(value));
  EnergyLines().Offer(std::string_view(line, 17 + static_cast<size_t>(tail)));
}

}  // namespace trv
