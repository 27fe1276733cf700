// Encoder LPC analysis: autocorrelation, Schur recursion, log-area ratios and
// their quantisation.
#pragma once

#include <cstdint>

namespace trv {

// Computes the eight coded log-area ratios LARc[1..8] (stored at [0..7]) of
// the preemphasised frame s. The autocorrelation works on a scaled-down copy
// that is scaled back in place, so s leaves with the low bits the scaling
// dropped cleared, as the following stages expect.
void GsmLpcAnalysis(int16_t s[160], int16_t LARc[8]);

}  // namespace trv
