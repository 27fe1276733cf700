// Prints a 16-bit value as "\n" + its 16 bits (most significant first) + "B," + decimal.
#pragma once

#include <cstdint>

void PrintBits(uint16_t value);
