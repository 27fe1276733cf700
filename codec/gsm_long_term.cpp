#include "codec/gsm_long_term.h"

#include <cstring>

#include "codec/gsm_arith.h"
#include "codec/gsm_lanes.h"
#include "codec/gsm_tables.h"

namespace trv {

using namespace gsm;

namespace {

constexpr int kMinLag = 40;
constexpr int kMaxLag = 120;

}  // namespace

// With |wt| <= 512 and |dp| <= 32768, forty products sum to less than 2^30:
// plain sums without the doubling of L_mult, compared among themselves and
// doubled once afterwards, equal the standard's saturating ones.
void GsmCrossCorrelationsPlain(const int16_t wt[40], const int16_t dp[120], int32_t sums[81]) {
  for (int lambda = kMinLag; lambda <= kMaxLag; ++lambda) {
    const int16_t* past = dp + 120 - lambda;
    int32_t sum = 0;
    for (int k = 0; k < 40; ++k) sum += int32_t{wt[k]} * past[k];
    sums[lambda - kMinLag] = sum;
  }
}

void GsmCrossCorrelations(const int16_t wt[40], const int16_t dp[120], int32_t sums[81]) {
#if defined(__SSE2__)
  // Four lags share each pass over the sub-frame, and their four sums are
  // gathered into one vector with a single transposing reduction.
  __m128i w[5];
#pragma GCC unroll 5
  for (int b = 0; b < 5; ++b) w[b] = LoadLanes(wt + 8 * b);
  for (int lambda = kMinLag; lambda + 3 < kMaxLag; lambda += 4) {
    const int16_t* past = dp + 120 - lambda;  // lag lambda + j reads past[k - j]
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
#pragma GCC unroll 5
    for (int b = 0; b < 5; ++b) {
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        acc[j] = _mm_add_epi32(acc[j], _mm_madd_epi16(w[b], LoadLanes(past + 8 * b - j)));
      }
    }
    __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(acc[0], acc[1]),
                                _mm_unpackhi_epi32(acc[0], acc[1]));
    __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(acc[2], acc[3]),
                                _mm_unpackhi_epi32(acc[2], acc[3]));
    __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + lambda - kMinLag), total);
  }
  const int16_t* past = dp + 120 - kMaxLag;
  int32_t sum = 0;
  for (int k = 0; k < 40; ++k) sum += int32_t{wt[k]} * past[k];
  sums[kMaxLag - kMinLag] = sum;
#else
  GsmCrossCorrelationsPlain(wt, dp, sums);
#endif
}

void GsmLongTermParameters(const int16_t d[40], const int16_t dp[120], int16_t* Nc,
                           int16_t* bc) {
  // Scale the sub-frame so that no |wt| exceeds 512 (-32768 >> 6 is -512).
  int32_t dmax = 0;
  for (int k = 0; k < 40; ++k) {
    int32_t magnitude = d[k] < 0 ? -int32_t{d[k]} : d[k];
    dmax = magnitude > dmax ? magnitude : dmax;
  }
  if (dmax > kMaxWord) dmax = kMaxWord;  // abs(-32768) is 32767
  int16_t shift = dmax == 0 ? 0 : norm(dmax << 16);
  int16_t scal = shift > 6 ? 0 : static_cast<int16_t>(6 - shift);

  int16_t wt[40];
  for (int k = 0; k < 40; ++k) wt[k] = static_cast<int16_t>(d[k] >> scal);

  int32_t sums[81];
  GsmCrossCorrelations(wt, dp, sums);

  // The strictly greatest wins, so among equal sums the smallest lag stays.
  int32_t best = 0;
  int16_t lag = kMinLag;
  for (int lambda = kMinLag; lambda <= kMaxLag; ++lambda) {
    if (sums[lambda - kMinLag] > best) {
      best = sums[lambda - kMinLag];
      lag = static_cast<int16_t>(lambda);
    }
  }
  *Nc = lag;

  int32_t L_max = (best * 2) >> (6 - scal);

  // |dp >> 3| <= 4096, so forty squares stay below 2^30.
  const int16_t* past = dp + 120 - lag;
  int32_t power = 0;
  for (int k = 0; k < 40; ++k) {
    int32_t scaled = past[k] >> 3;
    power += scaled * scaled;
  }
  int32_t L_power = power * 2;

  if (L_max <= 0) {
    *bc = 0;
    return;
  }
  if (L_max >= L_power) {
    *bc = 3;
    return;
  }
  int16_t temp = norm(L_power);
  int16_t R = static_cast<int16_t>((L_max << temp) >> 16);
  int16_t S = static_cast<int16_t>((L_power << temp) >> 16);
  for (int16_t code = 0; code < 3; ++code) {
    if (R <= mult(S, kDLB[code])) {
      *bc = code;
      return;
    }
  }
  *bc = 3;
}

void GsmLongTermAnalysis(const int16_t d[40], const int16_t dp[120], int16_t Nc, int16_t bc,
                         int16_t dpp[40], int16_t e[40]) {
  // The gain levels are positive, so the lanes' rounded products are exact.
  ScaleRounded<40>(kQLB[bc], dp + 120 - Nc, dpp);
  SubSaturated<40>(d, dpp, e);
}

void GsmLongTermSynthesis(const int16_t erp[40], int16_t Nc, int16_t bc, int16_t out[40],
                          GsmState* state) {
  int16_t Nr = (Nc < kMinLag || Nc > kMaxLag) ? state->nrp : Nc;
  state->nrp = Nr;

  // The lag is at least 40, so the sub-frame draws on history alone and can
  // be formed in one piece.
  int16_t* current = state->drp + 120;
  int16_t prediction[40];
  ScaleRounded<40>(kQLB[bc & 3], current - Nr, prediction);
  AddSaturated<40>(erp, prediction, current);
  std::memcpy(out, current, 40 * sizeof(int16_t));

  std::memmove(state->drp, state->drp + 40, 120 * sizeof(int16_t));
}

}  // namespace trv
