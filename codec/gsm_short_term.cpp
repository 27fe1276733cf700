#include "codec/gsm_short_term.h"

#include "codec/gsm_arith.h"
#include "codec/gsm_tables.h"

using namespace gsm;

namespace {

void DecodeLogAreaRatios(const int16_t LARc[8], int16_t LARpp[8]) {
  for (int i = 0; i < 8; ++i) {
    int16_t temp1 = static_cast<int16_t>(add(LARc[i], kMIC[i]) << 10);
    int16_t temp2 = static_cast<int16_t>(kB[i] << 1);
    temp1 = sub(temp1, temp2);
    temp1 = mult_r(kINVA[i], temp1);
    LARpp[i] = add(temp1, temp1);
  }
}

// The frame is filtered in four ranges, each with its own blend of the old
// and new ratios; the last and longest range uses the new ones alone.
struct Segment {
  int begin;
  int end;
};
constexpr Segment kSegments[4] = {{0, 13}, {13, 27}, {27, 40}, {40, 160}};

void Interpolate(int segment, const int16_t old_lar[8], const int16_t new_lar[8],
                 int16_t LARp[8]) {
  for (int i = 0; i < 8; ++i) {
    int16_t o = old_lar[i];
    int16_t n = new_lar[i];
    switch (segment) {
      case 0:
        LARp[i] = add(add(static_cast<int16_t>(o >> 2), static_cast<int16_t>(n >> 2)),
                      static_cast<int16_t>(o >> 1));
        break;
      case 1:
        LARp[i] = add(static_cast<int16_t>(o >> 1), static_cast<int16_t>(n >> 1));
        break;
      case 2:
        LARp[i] = add(add(static_cast<int16_t>(o >> 2), static_cast<int16_t>(n >> 2)),
                      static_cast<int16_t>(n >> 1));
        break;
      default:
        LARp[i] = n;
        break;
    }
  }
}

// Interpolated log-area ratios back to reflection coefficients, the inverse of
// the encoder's piecewise-linear transform.
void ToReflection(const int16_t LARp[8], int16_t rp[8]) {
  for (int i = 0; i < 8; ++i) {
    int16_t magnitude = abs_s(LARp[i]);
    if (magnitude < 11059) {
      magnitude = static_cast<int16_t>(magnitude << 1);
    } else if (magnitude < 20070) {
      magnitude = add(magnitude, 11059);
    } else {
      magnitude = add(static_cast<int16_t>(magnitude >> 2), 26112);
    }
    rp[i] = LARp[i] < 0 ? sub(0, magnitude) : magnitude;
  }
}

// rp never holds -32768 (ToReflection negates a magnitude of at most 32767),
// so its rounded products always fit in 16 bits without saturation.
inline int16_t RoundedProduct(int16_t rp, int16_t value) {
  return static_cast<int16_t>((rp * value + 16384) >> 15);
}

// The lattice memory and coefficients are held in locals, which the fully
// unrolled stage loops keep in registers.
void AnalysisLattice(const int16_t rp_in[8], int16_t u_io[8], int16_t* s, int count) {
  int16_t rp[8];
  int16_t u[8];
  for (int i = 0; i < 8; ++i) {
    rp[i] = rp_in[i];
    u[i] = u_io[i];
  }
  for (int k = 0; k < count; ++k) {
    int16_t di = s[k];
    int16_t sav = di;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      int16_t ui = u[i];
      u[i] = sav;
      sav = add(ui, RoundedProduct(rp[i], di));
      di = add(di, RoundedProduct(rp[i], ui));
    }
    s[k] = di;
  }
  for (int i = 0; i < 8; ++i) u_io[i] = u[i];
}

void SynthesisLattice(const int16_t rrp_in[8], int16_t v_io[9], const int16_t* wt, int16_t* sr,
                      int count) {
  int16_t rrp[8];
  int16_t v[9];
  for (int i = 0; i < 8; ++i) rrp[i] = rrp_in[i];
  for (int i = 0; i < 9; ++i) v[i] = v_io[i];
  for (int k = 0; k < count; ++k) {
    int16_t sri = wt[k];
#pragma GCC unroll 8
    for (int i = 7; i >= 0; --i) {
      sri = sub(sri, RoundedProduct(rrp[i], v[i]));
      v[i + 1] = add(v[i], RoundedProduct(rrp[i], sri));
    }
    sr[k] = sri;
    v[0] = sri;
  }
  for (int i = 0; i < 9; ++i) v_io[i] = v[i];
}

}  // namespace

void GsmShortTermAnalysis(const int16_t LARc[8], int16_t s[160], GsmState* state) {
  int16_t LARpp[8];
  DecodeLogAreaRatios(LARc, LARpp);
  for (int segment = 0; segment < 4; ++segment) {
    int16_t LARp[8];
    int16_t rp[8];
    Interpolate(segment, state->LARpp, LARpp, LARp);
    ToReflection(LARp, rp);
    const Segment& range = kSegments[segment];
    AnalysisLattice(rp, state->u, s + range.begin, range.end - range.begin);
  }
  for (int i = 0; i < 8; ++i) state->LARpp[i] = LARpp[i];
}

void GsmShortTermSynthesis(const int16_t LARc[8], const int16_t wt[160], int16_t sr[160],
                           GsmState* state) {
  int16_t LARpp[8];
  DecodeLogAreaRatios(LARc, LARpp);
  for (int segment = 0; segment < 4; ++segment) {
    int16_t LARp[8];
    int16_t rrp[8];
    Interpolate(segment, state->LARrpp, LARpp, LARp);
    ToReflection(LARp, rrp);
    const Segment& range = kSegments[segment];
    SynthesisLattice(rrp, state->v, wt + range.begin, sr + range.begin,
                     range.end - range.begin);
  }
  for (int i = 0; i < 8; ++i) state->LARrpp[i] = LARpp[i];
}
