#include "codec/gsm_long_term.h"

#include <cstring>

#include "codec/gsm_arith.h"
#include "codec/gsm_lanes.h"
#include "codec/gsm_tables.h"

using namespace gsm;

namespace {

constexpr int kMinLag = 40;
constexpr int kMaxLag = 120;

}  // namespace

void GsmLongTermParameters(const int16_t d[40], const int16_t dp[120], int16_t* Nc,
                           int16_t* bc) {
  // Scale the sub-frame so that no |wt| exceeds 512 (-32768 >> 6 is -512).
  int16_t dmax = 0;
  for (int k = 0; k < 40; ++k) {
    int16_t magnitude = abs_s(d[k]);
    if (magnitude > dmax) dmax = magnitude;
  }
  int16_t shift = dmax == 0 ? 0 : norm(int32_t{dmax} << 16);
  int16_t scal = shift > 6 ? 0 : static_cast<int16_t>(6 - shift);

  int16_t wt[40];
  for (int k = 0; k < 40; ++k) wt[k] = static_cast<int16_t>(d[k] >> scal);

  // With |wt| <= 512 and |dp| <= 32768, forty products sum to less than 2^30:
  // plain sums without the doubling equal the standard's saturating ones.
  // Four lags share each pass over wt; lags are compared in increasing
  // order, so among equal sums the smallest lag stays.
  int32_t best = 0;
  int16_t lag = kMinLag;
  auto consider = [&best, &lag](int32_t sum, int lambda) {
    if (sum > best) {
      best = sum;
      lag = static_cast<int16_t>(lambda);
    }
  };
  for (int lambda = kMinLag; lambda + 3 <= kMaxLag; lambda += 4) {
    const int16_t* past = dp + 120 - lambda;
    int32_t sum0 = 0;
    int32_t sum1 = 0;
    int32_t sum2 = 0;
    int32_t sum3 = 0;
    for (int k = 0; k < 40; ++k) {
      int32_t w = wt[k];
      sum0 += w * past[k];
      sum1 += w * past[k - 1];
      sum2 += w * past[k - 2];
      sum3 += w * past[k - 3];
    }
    consider(sum0, lambda);
    consider(sum1, lambda + 1);
    consider(sum2, lambda + 2);
    consider(sum3, lambda + 3);
  }
  {
    const int16_t* past = dp + 120 - kMaxLag;
    int32_t sum = 0;
    for (int k = 0; k < 40; ++k) sum += int32_t{wt[k]} * past[k];
    consider(sum, kMaxLag);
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
