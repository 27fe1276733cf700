// Prints a 16-bit value as "\n" + its 16 bits (most significant first) + "B," + decimal.
#pragma once

#include <cstdint>

namespace trv {

// Called on the capture thread for every frame while the voice-activity test
// runs: the line goes to EnergyLines() and is printed by the console thread,
// so a held terminal never holds capture.
void PrintBits(uint16_t value);

}  // namespace trv
