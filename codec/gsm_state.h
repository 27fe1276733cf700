// The state of one GSM 06.10 full-rate codec instance.
//
// One record type serves encoders and decoders alike; an instance is used as
// one or the other, never both. The encoder touches only the encoder fields,
// the decoder only the decoder fields. Field names are the variables of
// GSM 06.10.
#pragma once

#include <cstdint>

namespace trv {

struct GsmState {
  // Encoder.
  int16_t dp[120];      // reconstructed short-term residual dp[-120..-1]
  // Decoder.
  int16_t drp[160];     // drp[-120..39]: 120 samples of history, then the current sub-frame
  // Encoder.
  int16_t z1;           // offset compensation: previous downscaled sample
  int32_t L_z2;         // offset compensation: recursive part
  int16_t mp;           // preemphasis: previous offset-compensated sample
  int16_t LARpp[8];     // decoded log-area ratios LARpp[1..8] of the previous frame
  int16_t u[8];         // short-term analysis lattice memory
  // Decoder.
  int16_t nrp;          // last valid long-term lag
  int16_t LARrpp[8];    // decoded log-area ratios of the previous received frame
  int16_t msr;          // deemphasis memory
  int16_t v[9];         // short-term synthesis lattice memory
};

// Sets every field to 0, then nrp to 40. Call once before the first frame of
// an encoder or a decoder instance.
void GsmStateInit(GsmState* state);

}  // namespace trv
