#include "codec/gsm_lpc.h"

#include "codec/gsm_arith.h"
#include "codec/gsm_tables.h"

namespace trv {

using namespace gsm;

namespace {

// Autocorrelation of s for lags 0..8. The scaling keeps every |s| at or below
// 2048, so the doubled products of 160 samples stay far below 2^31 and plain
// sums equal the standard's saturating ones.
void Autocorrelation(int16_t s[160], int32_t L_ACF[9]) {
  int32_t smax = 0;
  for (int k = 0; k < 160; ++k) {
    int32_t magnitude = s[k] < 0 ? -int32_t{s[k]} : s[k];
    smax = magnitude > smax ? magnitude : smax;
  }
  if (smax > kMaxWord) smax = kMaxWord;  // abs(-32768) is 32767
  int16_t scalauto =
      smax == 0 ? 0 : static_cast<int16_t>(4 - norm(static_cast<int32_t>(smax) << 16));

  // Eight zeros ahead of the samples let every lag run over all 160 of them.
  int16_t padded[168] = {};
  int16_t* scaled = padded + 8;
  if (scalauto > 0) {
    // The factor is positive, so the rounded products need no saturation.
    int32_t factor = 16384 >> (scalauto - 1);
    for (int k = 0; k < 160; ++k) scaled[k] = static_cast<int16_t>((s[k] * factor + 16384) >> 15);
  } else {
    for (int k = 0; k < 160; ++k) scaled[k] = s[k];
  }

  for (int lag = 0; lag <= 8; ++lag) {
    const int16_t* delayed = scaled - lag;
    int32_t sum = 0;
    for (int i = 0; i < 160; ++i) sum += int32_t{scaled[i]} * delayed[i];
    L_ACF[lag] = sum * 2;
  }

  // The standard's plain 16-bit shift: a sample of 32760 or more scaled down
  // by 16 rounds to 2048 and comes back as -32768 (reached after a long run
  // at -32768 followed by a jump to full scale). It is kept as the standard
  // has it, not saturated.
  if (scalauto > 0) {
    for (int k = 0; k < 160; ++k) s[k] = static_cast<int16_t>(scaled[k] << scalauto);
  }
}

// Schur recursion: reflection coefficients r[1..8] (stored at [0..7]).
void Reflection(const int32_t L_ACF[9], int16_t r[8]) {
  if (L_ACF[0] == 0) {
    for (int i = 0; i < 8; ++i) r[i] = 0;
    return;
  }
  int16_t shift = norm(L_ACF[0]);
  int16_t ACF[9];
  for (int k = 0; k <= 8; ++k) ACF[k] = static_cast<int16_t>((L_ACF[k] << shift) >> 16);

  // P is the upper generator row, K the lower; K[m] pairs with P[m + 1].
  int16_t P[9];
  int16_t K[9];
  for (int i = 0; i <= 8; ++i) P[i] = ACF[i];
  for (int i = 1; i <= 7; ++i) K[i] = ACF[i];

  for (int n = 1; n <= 8; ++n) {
    int16_t magnitude = abs_s(P[1]);
    if (P[0] < magnitude) {
      for (int i = n; i <= 8; ++i) r[i - 1] = 0;
      return;
    }
    int16_t rn = div_s(magnitude, P[0]);
    if (P[1] > 0) rn = sub(0, rn);
    r[n - 1] = rn;
    if (n == 8) return;

    P[0] = add(P[0], mult_r(P[1], rn));
    for (int m = 1; m <= 8 - n; ++m) {
      P[m] = add(P[m + 1], mult_r(K[m], rn));
      K[m] = add(K[m], mult_r(P[m + 1], rn));
    }
  }
}

// Reflection coefficients to log-area ratios, a piecewise-linear
// approximation of the logarithmic transform.
void ToLogAreaRatios(const int16_t r[8], int16_t LAR[8]) {
  for (int i = 0; i < 8; ++i) {
    int16_t magnitude = abs_s(r[i]);
    if (magnitude < 22118) {
      magnitude = static_cast<int16_t>(magnitude >> 1);
    } else if (magnitude < 31130) {
      magnitude = sub(magnitude, 11059);
    } else {
      magnitude = static_cast<int16_t>(sub(magnitude, 26112) << 2);
    }
    LAR[i] = r[i] < 0 ? sub(0, magnitude) : magnitude;
  }
}

void QuantiseLogAreaRatios(const int16_t LAR[8], int16_t LARc[8]) {
  for (int i = 0; i < 8; ++i) {
    int16_t temp = mult(kA[i], LAR[i]);
    temp = add(temp, kB[i]);
    temp = add(temp, 256);  // rounding
    temp = static_cast<int16_t>(temp >> 9);
    if (temp > kMAC[i]) temp = kMAC[i];
    if (temp < kMIC[i]) temp = kMIC[i];
    LARc[i] = sub(temp, kMIC[i]);  // the coded value is never negative
  }
}

}  // namespace

void GsmLpcAnalysis(int16_t s[160], int16_t LARc[8]) {
  int32_t L_ACF[9];
  int16_t r[8];
  int16_t LAR[8];
  Autocorrelation(s, L_ACF);
  Reflection(L_ACF, r);
  ToLogAreaRatios(r, LAR);
  QuantiseLogAreaRatios(LAR, LARc);
}

}  // namespace trv
