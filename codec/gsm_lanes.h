// Element-wise fixed-point operations on short arrays of 16-bit values, eight
// lanes at a time with SSE2 where the compiler targets it, else one by one
// with the operators of gsm_arith.h. Both forms give identical results; the
// *Plain forms are always available so that tests can compare them.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/gsm_arith.h"

namespace trv {

namespace gsm {

#if defined(__SSE2__)
// Rounded products (a*b + 16384) >> 15 of eight lanes, built from the high
// and low halves of the 32-bit products: twice the high half, plus bit 15 of
// the low half, plus bit 14 for the rounding. Equal to mult_r in every lane
// that does not multiply -32768 by -32768.
inline __m128i MultRoundLanes(__m128i a, __m128i b) {
  __m128i high = _mm_mulhi_epi16(a, b);
  __m128i low = _mm_mullo_epi16(a, b);
  __m128i result = _mm_add_epi16(high, high);
  result = _mm_add_epi16(result, _mm_srli_epi16(low, 15));
  return _mm_add_epi16(result, _mm_srli_epi16(_mm_slli_epi16(low, 1), 15));
}

inline __m128i LoadLanes(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreLanes(int16_t* p, __m128i lanes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lanes);
}
#endif

// out[i] = mult_r(factor, x[i]) for a factor other than -32768.
template <int N>
inline void ScaleRoundedPlain(int16_t factor, const int16_t* x, int16_t* out) {
  for (int i = 0; i < N; ++i) out[i] = mult_r(factor, x[i]);
}
// out[i] = add(a[i], b[i]) and out[i] = sub(a[i], b[i]).
template <int N>
inline void AddSaturatedPlain(const int16_t* a, const int16_t* b, int16_t* out) {
  for (int i = 0; i < N; ++i) out[i] = add(a[i], b[i]);
}
template <int N>
inline void SubSaturatedPlain(const int16_t* a, const int16_t* b, int16_t* out) {
  for (int i = 0; i < N; ++i) out[i] = sub(a[i], b[i]);
}

#if defined(__SSE2__)
template <int N>
inline void ScaleRounded(int16_t factor, const int16_t* x, int16_t* out) {
  static_assert(N % 8 == 0);
  __m128i f = _mm_set1_epi16(factor);
  for (int i = 0; i < N; i += 8) StoreLanes(out + i, MultRoundLanes(f, LoadLanes(x + i)));
}
template <int N>
inline void AddSaturated(const int16_t* a, const int16_t* b, int16_t* out) {
  static_assert(N % 8 == 0);
  for (int i = 0; i < N; i += 8) {
    StoreLanes(out + i, _mm_adds_epi16(LoadLanes(a + i), LoadLanes(b + i)));
  }
}
template <int N>
inline void SubSaturated(const int16_t* a, const int16_t* b, int16_t* out) {
  static_assert(N % 8 == 0);
  for (int i = 0; i < N; i += 8) {
    StoreLanes(out + i, _mm_subs_epi16(LoadLanes(a + i), LoadLanes(b + i)));
  }
}
#else
template <int N>
inline void ScaleRounded(int16_t factor, const int16_t* x, int16_t* out) {
  ScaleRoundedPlain<N>(factor, x, out);
}
template <int N>
inline void AddSaturated(const int16_t* a, const int16_t* b, int16_t* out) {
  AddSaturatedPlain<N>(a, b, out);
}
template <int N>
inline void SubSaturated(const int16_t* a, const int16_t* b, int16_t* out) {
  SubSaturatedPlain<N>(a, b, out);
}
#endif

}  // namespace gsm

}  // namespace trv
