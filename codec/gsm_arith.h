// The fixed-point operators of GSM 06.10 on 16- and 32-bit values.
//
// add/sub saturate to 16 bits; mult and mult_r give 32767 for
// (-32768)*(-32768); right shifts are arithmetic. The standard's 32-bit
// operators (L_mult, L_add, ...) appear only where their saturation provably
// never acts, so the stages use plain 32-bit sums there and say why. Every
// other step computes through these.
#pragma once

#include <cstdint>

namespace trv {

namespace gsm {

constexpr int32_t kMinWord = -32768;
constexpr int32_t kMaxWord = 32767;

inline int16_t Saturate(int32_t value) {
  value = value < kMinWord ? kMinWord : value;
  return static_cast<int16_t>(value > kMaxWord ? kMaxWord : value);
}

// The overflow test compiles to a 16-bit add and one rarely taken branch,
// which keeps the long serial chains of the lattice filters short.
inline int16_t add(int16_t a, int16_t b) {
  int16_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return a < 0 ? INT16_MIN : INT16_MAX;
  return sum;
}
inline int16_t sub(int16_t a, int16_t b) {
  int16_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) return a < 0 ? INT16_MIN : INT16_MAX;
  return difference;
}

// The single product that does not fit is (-32768)*(-32768); its shifted value
// 32768 saturates to 32767, so saturating covers the special case exactly.
inline int16_t mult(int16_t a, int16_t b) { return Saturate((int32_t{a} * b) >> 15); }
inline int16_t mult_r(int16_t a, int16_t b) {
  return Saturate((int32_t{a} * b + 16384) >> 15);
}

// abs_s and div_s carry a suffix to stay clear of the C library names.
inline int16_t abs_s(int16_t a) { return a == kMinWord ? kMaxWord : (a < 0 ? -a : a); }

// Left shifts that bring a non-zero 32-bit value to bit 30 (of its complement
// when negative); 0 for 0.
inline int16_t norm(int32_t value) {
  if (value == 0) return 0;
  uint32_t magnitude = static_cast<uint32_t>(value < 0 ? ~value : value);
  if (magnitude == 0) return 31;
  return static_cast<int16_t>(__builtin_clz(magnitude) - 1);
}

// Fractional division num/denum for 0 <= num <= denum, 15 quotient bits;
// 0 when num is 0.
inline int16_t div_s(int16_t num, int16_t denum) {
  if (num == 0) return 0;
  int32_t remainder = num;
  int16_t quotient = 0;
  for (int k = 0; k < 15; ++k) {
    quotient = static_cast<int16_t>(quotient << 1);
    remainder <<= 1;
    if (remainder >= denum) {
      remainder -= denum;
      ++quotient;
    }
  }
  return quotient;
}

// Arithmetic shifts of 16-bit values; a negative count shifts the other way.
inline int16_t ShiftLeft(int16_t a, int count) {
  if (count < 0) return static_cast<int16_t>(a >> -count);
  return static_cast<int16_t>(static_cast<uint16_t>(a) << count);
}

}  // namespace gsm

}  // namespace trv
