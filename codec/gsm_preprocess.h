// Encoder preprocessing: downscaling to 13 bits, offset compensation and
// preemphasis.
#pragma once

#include <cstdint>

#include "codec/gsm_state.h"

namespace trv {

// Turns 160 input samples into the preemphasised signal s, advancing z1, L_z2
// and mp of `state`.
void GsmPreprocess(const int16_t pcm[160], int16_t s[160], GsmState* state);

}  // namespace trv
