// Fractional division in Q15, shared by the DTMF detector and the FSK demodulator.
#pragma once

#include <cstdint>

namespace trv {

// floor(num * 32768 / den) for 0 < num < den: the quotient of 15 steps of
// shift-and-subtract starting from the remainder num. Special cases, in this
// order: den 0 prints "Division by 0, Fatal error!\n" and gives 0; num 0 gives
// 0; num >= den gives 32767. A negative num below den gives 0 (the remainder
// never reaches den). Both detectors pass 0 <= num and 0 < den <= 16384.
int16_t DivideQ15(int16_t num, int16_t den);

}  // namespace trv
