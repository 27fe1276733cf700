#include "codec/gsm_preprocess.h"

#include "codec/gsm_arith.h"

namespace trv {

using namespace gsm;

void GsmPreprocess(const int16_t pcm[160], int16_t s[160], GsmState* state) {
  int16_t z1 = state->z1;
  int32_t L_z2 = state->L_z2;
  int16_t mp = state->mp;

  for (int k = 0; k < 160; ++k) {
    // Only the 13 most significant bits of the input count.
    int16_t so = static_cast<int16_t>((pcm[k] >> 3) << 2);

    // Offset compensation, a high-pass filter with a 31-bit recursive part:
    //   L_z2 = (s1 << 15) + msp * 32735 + mult_r(lsp, 32735)
    // with msp, lsp the high and low parts of the old L_z2. The last two terms
    // are together the rounded product (L_z2 * 32735) >> 15. L_z2 is 2^15
    // times a telescoping sum of input steps weighted by powers below one, so
    // it stays below 2^15 * 32765 in magnitude and none of the standard's
    // saturating additions can reach its limit.
    int32_t s1 = so - z1;
    z1 = so;
    L_z2 = (s1 << 15) + static_cast<int32_t>((int64_t{L_z2} * 32735 + 16384) >> 15);
    int16_t sof = static_cast<int16_t>((L_z2 + 16384) >> 15);

    // -28180 is not -32768, so the rounded product needs no saturation.
    s[k] = add(sof, static_cast<int16_t>((mp * -28180 + 16384) >> 15));
    mp = sof;
  }

  state->z1 = z1;
  state->L_z2 = L_z2;
  state->mp = mp;
}

}  // namespace trv
