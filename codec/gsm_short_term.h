// Short-term (LPC) filtering shared by encoder and decoder: decoding of the
// coded log-area ratios, their interpolation across the frame, conversion to
// reflection coefficients and the two lattice filters.
#pragma once

#include <cstdint>

#include "codec/gsm_state.h"

// Encoder: filters s[0..159] in place into the short-term residual d, with the
// lattice memory u, interpolating from the previous frame's LARpp; stores the
// new LARpp in `state`.
void GsmShortTermAnalysis(const int16_t LARc[8], int16_t s[160], GsmState* state);

// Decoder: synthesises sr[0..159] from the reconstructed residual wt, with the
// lattice memory v, interpolating from LARrpp; stores the new LARpp in LARrpp.
void GsmShortTermSynthesis(const int16_t LARc[8], const int16_t wt[160], int16_t sr[160],
                           GsmState* state);
