// Short-term (LPC) filtering shared by encoder and decoder: decoding of the
// coded log-area ratios, their interpolation across the frame, conversion to
// reflection coefficients and the two lattice filters.
#pragma once

#include <cstdint>

#include "codec/gsm_state.h"

namespace trv {

// Encoder: filters s[0..159] in place into the short-term residual d, with the
// lattice memory u, interpolating from the previous frame's LARpp; stores the
// new LARpp in `state`.
void GsmShortTermAnalysis(const int16_t LARc[8], int16_t s[160], GsmState* state);

// The analysis lattice over one frame: filters s[0..159] in place with the
// memory u, using rp[j] (reflection coefficients 1..8 at [0..7]) for the j-th
// of the sample ranges 0-12, 13-26, 27-39 and 40-159. None of the rp may be
// -32768. GsmAnalysisLattice uses the vector unit where there is one;
// GsmAnalysisLatticePortable is the plain form and gives the same results.
void GsmAnalysisLattice(const int16_t rp[4][8], int16_t u[8], int16_t s[160]);
void GsmAnalysisLatticePortable(const int16_t rp[4][8], int16_t u[8], int16_t s[160]);

// Decoder: synthesises sr[0..159] from the reconstructed residual wt, with the
// lattice memory v, interpolating from LARrpp; stores the new LARpp in LARrpp.
void GsmShortTermSynthesis(const int16_t LARc[8], const int16_t wt[160], int16_t sr[160],
                           GsmState* state);

}  // namespace trv
