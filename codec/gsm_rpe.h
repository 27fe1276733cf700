// Regular-pulse excitation: the encoder's weighting filter, grid selection
// and APCM quantisation, and the inverse quantisation both sides share.
#pragma once

#include <cstdint>

namespace trv {

// Encodes the long-term residual e of one sub-frame into the grid position Mc,
// the block amplitude code xmaxc and 13 pulse codes xMc, and gives the
// excitation ep that the decoder will rebuild from them.
void GsmRpeEncode(const int16_t e[40], int16_t* xmaxc, int16_t* Mc, int16_t xMc[13],
                  int16_t ep[40]);

// Rebuilds the excitation ep of one sub-frame from its RPE parameters. Every
// value of the fields (xmaxc 0..63, Mc 0..3, xMc 0..7) is accepted.
void GsmRpeDecode(int16_t xmaxc, int16_t Mc, const int16_t xMc[13], int16_t ep[40]);

}  // namespace trv
