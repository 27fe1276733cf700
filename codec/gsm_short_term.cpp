#include "codec/gsm_short_term.h"


#include "codec/gsm_arith.h"
#include "codec/gsm_lanes.h"
#include "codec/gsm_tables.h"

namespace trv {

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

// The plain analysis lattice over one segment. The memory and coefficients
// are held in locals, which the fully unrolled stage loop keeps in registers.
void AnalysisSegment(const int16_t rp_in[8], int16_t u_io[8], int16_t* s, int count) {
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

#if defined(__SSE2__)
inline __m128i Select(__m128i mask, __m128i when_set, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, when_set), _mm_andnot_si128(mask, otherwise));
}

alignas(16) constexpr int16_t kLaneMasks[2][8][8] = {
    // [0][n]: lane n alone
    {{-1, 0, 0, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0, 0},
     {0, 0, 0, -1, 0, 0, 0, 0}, {0, 0, 0, 0, -1, 0, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 0},
     {0, 0, 0, 0, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 0, 0, -1}},
    // [1][n]: lanes 0 to n
    {{-1, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, 0, 0, 0, 0, 0},
     {-1, -1, -1, -1, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, 0, 0},
     {-1, -1, -1, -1, -1, -1, -1, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}}};

inline __m128i LaneMask(int kind, int n) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks[kind][n]));
}

// The analysis lattice as a systolic array: at tick t, lane i runs stage i
// for sample t - i. Each tick then costs a handful of vector operations, and
// the serial chain between ticks is one saturating add and a lane shift.
// Lane i's input di comes from lane i-1 one tick earlier (same sample); its
// memory u[i] is what lane i-1 produced for the previous sample two ticks
// earlier.
struct AnalysisPipeline {
  __m128i di;          // per lane: the stage input of its sample
  __m128i u;           // per lane: the stage memory for its sample
  __m128i sav_before;  // the previous tick's outputs that become memory

  // One tick with coefficients rpv per lane; x_now enters the memory of
  // lane 0, x_next its input. Gives the finished sample of lane 7.
  __attribute__((always_inline)) inline int16_t Tick(__m128i rpv, int16_t x_now,
                                                     int16_t x_next, __m128i* sav_out) {
    __m128i next_di = _mm_adds_epi16(di, MultRoundLanes(rpv, u));
    __m128i sav = _mm_adds_epi16(u, MultRoundLanes(rpv, di));
    di = _mm_insert_epi16(_mm_slli_si128(next_di, 2), x_next, 0);
    u = _mm_insert_epi16(_mm_slli_si128(sav_before, 2), x_now, 0);
    sav_before = sav;
    *sav_out = sav;
    return static_cast<int16_t>(_mm_extract_epi16(next_di, 7));
  }
};

void AnalysisLatticeSystolic(const int16_t rp[4][8], int16_t u_io[8], int16_t s[160]) {
  constexpr int kBoundary[3] = {13, 27, 40};
  __m128i coefficients[4];
  for (int j = 0; j < 4; ++j) {
    coefficients[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp[j]));
  }
  const __m128i start_memory = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u_io));
  const int16_t last_input = s[159];
  AnalysisPipeline pipe{_mm_insert_epi16(_mm_setzero_si128(), s[0], 0), start_memory,
                        _mm_setzero_si128()};
  __m128i sav;
  int t = 0;

  // Ticks 0-7: sample 0 reaches lane t, whose memory comes from the state.
  // Lanes beyond it hold no sample yet and compute nothing that is used.
  for (; t < 8; ++t) {
    pipe.u = Select(LaneMask(0, t), start_memory, pipe.u);
    int16_t done = pipe.Tick(coefficients[0], s[t], s[t + 1], &sav);
    if (t == 7) s[0] = done;
  }
  // Ticks 8-158. Segments are longer than the array, so at each boundary the
  // lanes take the next coefficients one by one as their samples cross it.
  for (int j = 0; j < 3; ++j) {
    for (; t < kBoundary[j]; ++t) s[t - 7] = pipe.Tick(coefficients[j], s[t], s[t + 1], &sav);
    for (int crossed = 0; crossed < 8; ++crossed, ++t) {
      __m128i rpv = Select(LaneMask(1, crossed), coefficients[j + 1], coefficients[j]);
      s[t - 7] = pipe.Tick(rpv, s[t], s[t + 1], &sav);
    }
  }
  for (; t < 159; ++t) s[t - 7] = pipe.Tick(coefficients[3], s[t], s[t + 1], &sav);
  // Ticks 159-166 drain the array. The memory for the next frame passes lane
  // i - 1 at tick 158 + i and is collected there.
  __m128i end_memory = _mm_setzero_si128();
  for (; t < 167; ++t) {
    int16_t x_now = t == 159 ? s[159] : 0;
    s[t - 7] = pipe.Tick(coefficients[3], x_now, 0, &sav);
    if (t <= 165) end_memory = Select(LaneMask(0, t - 158), _mm_slli_si128(sav, 2), end_memory);
  }
  end_memory = _mm_insert_epi16(end_memory, last_input, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u_io), end_memory);
}
#endif

// The synthesis lattice stays sample by sample: every stage of a sample needs
// memory that the previous sample's last stages produced, so unlike the
// analysis lattice it cannot be skewed across vector lanes.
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

void GsmAnalysisLatticePortable(const int16_t rp[4][8], int16_t u[8], int16_t s[160]) {
  for (int segment = 0; segment < 4; ++segment) {
    const Segment& range = kSegments[segment];
    AnalysisSegment(rp[segment], u, s + range.begin, range.end - range.begin);
  }
}

void GsmAnalysisLattice(const int16_t rp[4][8], int16_t u[8], int16_t s[160]) {
#if defined(__SSE2__)
  AnalysisLatticeSystolic(rp, u, s);
#else
  GsmAnalysisLatticePortable(rp, u, s);
#endif
}

void GsmShortTermAnalysis(const int16_t LARc[8], int16_t s[160], GsmState* state) {
  int16_t LARpp[8];
  DecodeLogAreaRatios(LARc, LARpp);
  int16_t rp[4][8];
  for (int segment = 0; segment < 4; ++segment) {
    int16_t LARp[8];
    Interpolate(segment, state->LARpp, LARpp, LARp);
    ToReflection(LARp, rp[segment]);
  }
  GsmAnalysisLattice(rp, state->u, s);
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

}  // namespace trv
