// The RPE-LTP encoder: one 20 ms frame in, one 33-byte frame out.
#include <cstring>

#include "codec/gsm.h"
#include "codec/gsm_lanes.h"
#include "codec/gsm_long_term.h"
#include "codec/gsm_lpc.h"
#include "codec/gsm_preprocess.h"
#include "codec/gsm_rpe.h"
#include "codec/gsm_short_term.h"

namespace trv {

void GsmStateInit(GsmState* state) {
  std::memset(state, 0, sizeof *state);
  state->nrp = 40;
}

void GsmEncodeFrame(const int16_t pcm[160], uint8_t frame[33], GsmState* state) {
  GsmFrameParams params;
  int16_t s[160];

  GsmPreprocess(pcm, s, state);
  GsmLpcAnalysis(s, params.LARc);
  GsmShortTermAnalysis(params.LARc, s, state);  // s now holds the residual d

  int16_t* dp = state->dp;
  for (int j = 0; j < 4; ++j) {
    const int16_t* d = s + 40 * j;
    int16_t dpp[40];
    int16_t e[40];
    int16_t ep[40];
    GsmLongTermParameters(d, dp, &params.Nc[j], &params.bc[j]);
    GsmLongTermAnalysis(d, dp, params.Nc[j], params.bc[j], dpp, e);
    GsmRpeEncode(e, &params.xmaxc[j], &params.Mc[j], params.xMc + 13 * j, ep);

    // The newest 40 samples of the residual history are what the decoder
    // will reconstruct for this sub-frame.
    std::memmove(dp, dp + 40, 80 * sizeof(int16_t));
    gsm::AddSaturated<40>(ep, dpp, dp + 80);
  }

  GsmPackFrame(params, frame);
}

}  // namespace trv
