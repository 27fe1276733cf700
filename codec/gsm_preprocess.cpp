#include "codec/gsm_preprocess.h"

#include "codec/gsm_arith.h"

using namespace gsm;

void GsmPreprocess(const int16_t pcm[160], int16_t s[160], GsmState* state) {
  int16_t z1 = state->z1;
  int32_t L_z2 = state->L_z2;
  int16_t mp = state->mp;

  for (int k = 0; k < 160; ++k) {
    // Only the 13 most significant bits of the input count.
    int16_t so = static_cast<int16_t>((pcm[k] >> 3) << 2);

    // Offset compensation: a high-pass filter whose recursive part needs a
    // 31-by-16-bit product, formed from the high and low halves of L_z2.
    int16_t s1 = sub(so, z1);
    z1 = so;
    int32_t L_s2 = int32_t{s1} << 15;
    int16_t msp = static_cast<int16_t>(L_z2 >> 15);
    int16_t lsp = static_cast<int16_t>(L_sub(L_z2, int32_t{msp} << 15));
    L_s2 = L_add(L_s2, mult_r(lsp, 32735));
    L_z2 = L_add(L_mult(msp, 32735) >> 1, L_s2);
    int16_t sof = static_cast<int16_t>(L_add(L_z2, 16384) >> 15);

    s[k] = add(sof, mult_r(mp, -28180));
    mp = sof;
  }

  state->z1 = z1;
  state->L_z2 = L_z2;
  state->mp = mp;
}
