// Long-term (pitch) prediction: the encoder's lag and gain search and
// analysis filter, and the decoder's synthesis filter.
#pragma once

#include <cstdint>

#include "codec/gsm_state.h"

namespace trv {

// Chooses the lag Nc (40..120) and gain code bc (0..3) that best predict the
// 40-sample sub-frame d from the residual history dp[-120..-1] (`dp`[0..119]).
void GsmLongTermParameters(const int16_t d[40], const int16_t dp[120], int16_t* Nc,
                           int16_t* bc);

// The cross-correlations sum(wt[k] * dp[k - lambda]) of the scaled sub-frame
// wt (|wt| <= 512) with the history, for lambda = 40..120 at sums[lambda - 40].
// GsmCrossCorrelations uses the vector unit where there is one;
// GsmCrossCorrelationsPlain is the plain form and gives the same sums.
void GsmCrossCorrelations(const int16_t wt[40], const int16_t dp[120], int32_t sums[81]);
void GsmCrossCorrelationsPlain(const int16_t wt[40], const int16_t dp[120], int32_t sums[81]);

// Forms the prediction dpp of the sub-frame from dp at distance Nc with gain
// code bc, and the long-term residual e = d - dpp.
void GsmLongTermAnalysis(const int16_t d[40], const int16_t dp[120], int16_t Nc, int16_t bc,
                         int16_t dpp[40], int16_t e[40]);

// Decoder: rebuilds one sub-frame of the short-term residual from the
// excitation erp into drp, falling back to the last valid lag when Nc lies
// outside 40..120, and copies it to out.
void GsmLongTermSynthesis(const int16_t erp[40], int16_t Nc, int16_t bc, int16_t out[40],
                          GsmState* state);

}  // namespace trv
