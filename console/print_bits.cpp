#include "console/print_bits.h"

#include "platform/console.h"

void PrintBits(uint16_t value) {
  char bits[17];
  for (int i = 0; i < 16; ++i) bits[i] = (value & (0x8000u >> i)) ? '1' : '0';
  bits[16] = '\0';
  ConsolePrintf("\n%sB,%d", bits, static_cast<int>(value));
}
