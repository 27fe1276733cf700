// The RPE-LTP decoder: one 33-byte frame in, 160 samples out.
#include <cstring>

#include "codec/gsm.h"
#include "codec/gsm_arith.h"
#include "codec/gsm_long_term.h"
#include "codec/gsm_rpe.h"
#include "codec/gsm_short_term.h"

namespace trv {

namespace {

// Deemphasis, upscaling by two and truncation to a multiple of 8.
void Postprocess(const int16_t sr[160], int16_t out[160], int16_t* msr) {
  int16_t memory = *msr;
  for (int k = 0; k < 160; ++k) {
    // Each output adds 28180/32768 (about 0.86) of the previous one, with rounding and 16-bit
    // saturation; the last value carries into the next frame through msr.
    memory = gsm::add(sr[k], gsm::mult_r(memory, 28180));
    int16_t upscaled = gsm::add(memory, memory);
    // Doubling saturates, and clearing the low three bits truncates: 13 becomes 26 and then 24.
    out[k] = static_cast<int16_t>(upscaled & ~7);
  }
  *msr = memory;
}

}  // namespace

void GsmDecodeFrame(const uint8_t frame[33], int16_t pcm[160], GsmState* state) {
  uint8_t bytes[kGsmFrameBytes];
  // Unpacking works on a local copy, so the caller's frame is read only once, at the start.
  std::memcpy(bytes, frame, sizeof bytes);
  GsmFrameParams params;
  GsmUnpackFrame(bytes, &params);

  int16_t wt[160];
  // Each 40-sample sub-frame rebuilds its excitation from 13 pulses, then long-term synthesis
  // writes its slice of wt.
  for (int j = 0; j < 4; ++j) {
    int16_t erp[40];
    GsmRpeDecode(params.xmaxc[j], params.Mc[j], params.xMc + 13 * j, erp);
    GsmLongTermSynthesis(erp, params.Nc[j], params.bc[j], wt + 40 * j, state);
  }

  int16_t sr[160];
  GsmShortTermSynthesis(params.LARc, wt, sr, state);

  int16_t out[160];
  Postprocess(sr, out, &state->msr);

  std::memcpy(pcm, out, sizeof out);
}

}  // namespace trv
