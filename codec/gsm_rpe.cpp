#include "codec/gsm_rpe.h"

#include "codec/gsm_arith.h"
#include "codec/gsm_tables.h"

namespace trv {

using namespace gsm;

namespace {

// x = e weighted by the 11-tap filter H, e taken as zero outside 0..39,
// rounded and scaled by four. The doubled products never exceed 2^31 (the sum
// of |H| is 24798), so the only saturation left is the final one of the
// scaling, which clamping to 16 bits reproduces.
void WeightingFilter(const int16_t e[40], int16_t x[40]) {
  int16_t padded[50] = {};
  for (int k = 0; k < 40; ++k) padded[k + 5] = e[k];
  int32_t sum[40] = {};
  for (int i = 0; i < 11; ++i) {
    int32_t tap = kH[i];
    for (int k = 0; k < 40; ++k) sum[k] += padded[k + i] * tap;
  }
  for (int k = 0; k < 40; ++k) x[k] = Saturate((sum[k] + 4096) >> 13);
}

// Picks the decimation grid m (0..3) of greatest energy; on a tie the
// smallest m wins. |x >> 2| <= 8192, so thirteen squares fit easily.
int16_t SelectGrid(const int16_t x[40]) {
  int32_t best = 0;
  int16_t grid = 0;
  for (int m = 0; m < 4; ++m) {
    int32_t energy = 0;
    for (int i = 0; i < 13; ++i) {
      int32_t scaled = x[m + 3 * i] >> 2;
      energy += scaled * scaled;
    }
    if (energy > best) {
      best = energy;
      grid = static_cast<int16_t>(m);
    }
  }
  return grid;
}

// Exponent and mantissa (0..7) of the block amplitude xmaxc.
void SplitAmplitude(int16_t xmaxc, int16_t* exponent, int16_t* mantissa) {
  int16_t exp = 0;
  if (xmaxc > 15) exp = sub(static_cast<int16_t>(xmaxc >> 3), 1);
  int16_t mant = sub(xmaxc, static_cast<int16_t>(exp << 3));

  if (mant == 0) {
    exp = -4;
    mant = 15;
  } else {
    for (int i = 0; i < 3 && mant <= 7; ++i) {
      mant = static_cast<int16_t>((mant << 1) | 1);
      exp = sub(exp, 1);
    }
  }
  *exponent = exp;
  *mantissa = sub(mant, 8);
}

// Inverse APCM quantisation of the 13 pulse codes, placed on grid Mc.
void Dequantise(int16_t exp, int16_t mant, int16_t Mc, const int16_t xMc[13], int16_t ep[40]) {
  int16_t temp1 = kFAC[mant];
  int16_t temp2 = sub(6, exp);
  int16_t temp3 = ShiftLeft(1, sub(temp2, 1));
  for (int k = 0; k < 40; ++k) ep[k] = 0;
  for (int i = 0; i < 13; ++i) {
    int16_t temp = sub(static_cast<int16_t>(xMc[i] << 1), 7);  // restores the sign
    temp = static_cast<int16_t>(temp << 12);
    temp = mult_r(temp1, temp);
    temp = add(temp, temp3);
    ep[Mc + 3 * i] = static_cast<int16_t>(temp >> temp2);
  }
}

}  // namespace

void GsmRpeEncode(const int16_t e[40], int16_t* xmaxc, int16_t* Mc, int16_t xMc[13],
                  int16_t ep[40]) {
  int16_t x[40];
  WeightingFilter(e, x);
  int16_t grid = SelectGrid(x);
  int16_t xM[13];
  for (int i = 0; i < 13; ++i) xM[i] = x[grid + 3 * i];

  // Block amplitude: the largest magnitude, coded in a 6-bit pseudo-float.
  int16_t xmax = 0;
  for (int i = 0; i < 13; ++i) {
    int16_t magnitude = abs_s(xM[i]);
    if (magnitude > xmax) xmax = magnitude;
  }
  int16_t exp = 0;
  int16_t temp = static_cast<int16_t>(xmax >> 9);
  bool stop = false;
  for (int i = 0; i <= 5; ++i) {
    if (temp <= 0) stop = true;
    temp = static_cast<int16_t>(temp >> 1);
    if (!stop) exp = add(exp, 1);
  }
  int16_t code = add(static_cast<int16_t>(xmax >> add(exp, 5)), static_cast<int16_t>(exp << 3));

  int16_t mant;
  SplitAmplitude(code, &exp, &mant);

  // Pulses: normalised by the exponent, scaled by the inverse mantissa and
  // shifted to 0..7.
  int16_t shift = sub(6, exp);
  int16_t inverse = kNRFAC[mant];
  for (int i = 0; i < 13; ++i) {
    int16_t value = ShiftLeft(xM[i], shift);
    value = mult(value, inverse);
    xMc[i] = add(static_cast<int16_t>(value >> 12), 4);
  }

  *xmaxc = code;
  *Mc = grid;
  Dequantise(exp, mant, grid, xMc, ep);
}

void GsmRpeDecode(int16_t xmaxc, int16_t Mc, const int16_t xMc[13], int16_t ep[40]) {
  int16_t exp;
  int16_t mant;
  SplitAmplitude(xmaxc, &exp, &mant);
  Dequantise(exp, mant, Mc, xMc, ep);
}

}  // namespace trv
