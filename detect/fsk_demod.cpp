#include "detect/fsk_demod.h"

#include <cstdint>

#include "detect/divide_q15.h"

namespace trv {

namespace {

constexpr int kLevelRingSize = 32;
constexpr int16_t kLevelRingStart = 2056;  // every byte 0x08: the first samples pass unscaled
constexpr int32_t kNormaliseBelow = 2048;
constexpr int32_t kCarrierPresent = 140;
constexpr int32_t kSeizureBits = 150;
constexpr int32_t kMarkBits = 50;

constexpr int kBandPassTaps = 31;
constexpr int kLowPassTaps = 15;
constexpr int kAllPassInputs = 3;

// Coefficient k applies to the k-th newest value.
constexpr int16_t kBandPass[kBandPassTaps] = {139,   516,   -62,   -396, 150,   -574,  -1563, 666,
                                              2397,  306,   482,   1876, -4287, -8446, 2744,  12394,
                                              2744,  -8446, -4287, 1876, 482,   306,   2397,  666,
                                              -1563, -574,  150,   -396, -62,   516,   139};
constexpr int16_t kLowPass[kLowPassTaps] = {-1011, -1835, -1948, -201, 3762,  9009,  13544, 15338,
                                            13544, 9009,  3762,  -201, -1948, -1835, -1011};

// The longest run the filters work on at once; longer blocks go in several runs.
constexpr int kMaxRun = kFskMaxLength;

inline int32_t Magnitude(int16_t value) { return value < 0 ? -static_cast<int32_t>(value) : value; }

inline int16_t Product15(int32_t coefficient, int16_t value) {
  return static_cast<int16_t>((coefficient * value) >> 15);
}

// DivideQ15(num, m) for num >= 0 with one integer division where m is a
// plain positive divisor; the rare wrapped divisor goes through DivideQ15.
inline int16_t ScaleByLevel(int32_t num, int16_t m) {
  if (m > 0 && num < m) return static_cast<int16_t>((num << 15) / m);
  return DivideQ15(static_cast<int16_t>(num), m);
}

// The sample divided by 16 times the mean level, in Q15, saturating at
// +-32767; a mean level of 2048 or more leaves the sample as it is.
inline int16_t NormaliseSample(FskDemodState& s, int16_t raw) {
  int16_t& slot = s.levelRing[s.levelPos];
  s.levelSum += Magnitude(raw) - Magnitude(slot);
  slot = raw;
  s.levelPos = static_cast<uint8_t>((s.levelPos + 1) & (kLevelRingSize - 1));
  int16_t m = static_cast<int16_t>(s.levelSum >> 5);
  if (m == 0) m = 1;
  if (m >= kNormaliseBelow) return raw;
  if (raw > 0) return ScaleByLevel(raw >> 4, m);
  return static_cast<int16_t>(-ScaleByLevel((-static_cast<int32_t>(raw)) >> 4, m));
}

inline void SaturatingIncrement(int32_t& count) {
  if (count < INT32_MAX) ++count;
}

inline void WrappingIncrement(int32_t& value) {
  value = static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
}

// Hands one sampled bit to the seizure search, the mark search or the
// character frame, whichever is not yet complete. True when it completes a character.
bool TakeBit(FskDemodState& s, int32_t bit) {
  if (!s.seizureSeen) {
    if (bit != s.lastSeizureBit) {
      s.lastSeizureBit = bit;
      SaturatingIncrement(s.seizureCount);
    } else if (s.seizureCount >= kSeizureBits) {
      s.seizureSeen = 1;
    } else {
      s.seizureCount = 0;
    }
    return false;
  }
  if (!s.markSeen) {
    if (bit == 1) {
      SaturatingIncrement(s.markCount);
    } else if (s.markCount >= kMarkBits) {
      s.markSeen = 1;  // this space is the start bit of the first character
    } else {
      s.markCount = 0;
    }
    return false;
  }
  s.dataStarted = 1;
  ++s.bitPos;
  if (s.bitPos == 10) {  // stop bit: its value is not looked at
    WrappingIncrement(s.byteCount);
    s.bitPos = 0;
    s.lastByte = static_cast<uint8_t>(s.shiftReg >> 1);
    s.shiftReg = 0;
    return true;
  }
  if (s.bitPos == 1) {
    if (bit == 1) {
      s.bitPos = 0;  // a mark between characters, not a start bit
    } else {
      s.shiftReg = static_cast<uint16_t>(s.shiftReg >> 1);
    }
    return false;
  }
  if (bit == 1) s.shiftReg = static_cast<uint16_t>(s.shiftReg + 0x200);
  s.shiftReg = static_cast<uint16_t>(s.shiftReg >> 1);
  return false;
}

// Outputs filtered together; every product is still shifted on its own.
constexpr int kLanes = 8;

// kLanes outputs of a FIR whose coefficient k applies to the k-th newest
// input: out[j] = sum over k of (coefficient[k] * newest[j - k]) >> 15, summed
// in 32 bits and taken as int16.
template <int Taps>
inline void Fir(const int16_t (&coefficient)[Taps], const int16_t* newest, int16_t* out) {
  int32_t sum[kLanes] = {};
  for (int k = 0; k < Taps; ++k) {
    const int16_t c = coefficient[k];
    for (int j = 0; j < kLanes; ++j) sum[j] += (static_cast<int32_t>(c) * newest[j - k]) >> 15;
  }
  for (int j = 0; j < kLanes; ++j) out[j] = static_cast<int16_t>(sum[j]);
}

// Runs the filter chain over `count` samples, stage by stage, and leaves the
// demodulated values in `v`. The delay lines are laid out oldest first with
// their history in front, so that every output reads one contiguous window.
void FilterRun(FskDemodState& s, const int16_t* in, int32_t count, int16_t* v) {
  static_assert(kMaxRun % kLanes == 0);
  // Runs are padded with zeros to whole groups of kLanes (kMaxRun is one);
  // the padding's outputs are never read.
  int16_t bpf_in[kBandPassTaps - 1 + kMaxRun];
  int16_t ap_in[kAllPassInputs + kMaxRun];
  int16_t lpf_in[kLowPassTaps - 1 + kMaxRun];

  for (int j = 0; j < kBandPassTaps - 1; ++j) bpf_in[j] = s.bpfLine[kBandPassTaps - 2 - j];
  for (int32_t n = 0; n < count; ++n) bpf_in[kBandPassTaps - 1 + n] = NormaliseSample(s, in[n]);

  for (int j = 0; j < kAllPassInputs; ++j) ap_in[j] = s.apIn[kAllPassInputs - 1 - j];
  const int32_t padded = (count + kLanes - 1) / kLanes * kLanes;
  for (int32_t n = count; n < padded; ++n) bpf_in[kBandPassTaps - 1 + n] = 0;
  for (int32_t n = 0; n < padded; n += kLanes) {
    int16_t y[kLanes];
    Fir<kBandPassTaps>(kBandPass, &bpf_in[kBandPassTaps - 1 + n], y);
    for (int j = 0; j < kLanes; ++j) ap_in[kAllPassInputs + n + j] = y[j];
  }

  for (int j = 0; j < kLowPassTaps - 1; ++j) lpf_in[j] = s.lpfLine[kLowPassTaps - 2 - j];
  int16_t z1 = s.apOut[0];
  int16_t z2 = s.apOut[1];
  for (int32_t n = 0; n < count; ++n) {
    const int16_t y0 = ap_in[kAllPassInputs + n];
    const int16_t y1 = ap_in[kAllPassInputs + n - 1];
    const int16_t y2 = ap_in[kAllPassInputs + n - 2];
    const int16_t z =
        static_cast<int16_t>(Product15(5240, y0) + Product15(18536, y1) + Product15(32767, y2) +
                             Product15(-18536, z1) + Product15(-5240, z2));
    z2 = z1;
    z1 = z;
    lpf_in[kLowPassTaps - 1 + n] = static_cast<int16_t>((static_cast<int32_t>(z) * y0) >> 15);
  }

  for (int32_t n = count; n < padded; ++n) lpf_in[kLowPassTaps - 1 + n] = 0;
  for (int32_t n = 0; n < padded; n += kLanes)
    Fir<kLowPassTaps>(kLowPass, &lpf_in[kLowPassTaps - 1 + n], &v[n]);

  const int32_t last = count - 1;
  for (int k = 0; k < kBandPassTaps; ++k) s.bpfLine[k] = bpf_in[kBandPassTaps - 1 + last - k];
  for (int k = 0; k < kAllPassInputs; ++k) s.apIn[k] = ap_in[kAllPassInputs + last - k];
  s.apOut[0] = z1;
  s.apOut[1] = z2;
  for (int k = 0; k < kLowPassTaps; ++k) s.lpfLine[k] = lpf_in[kLowPassTaps - 1 + last - k];
}

// Carrier check, bit clock and bit decisions for `count` demodulated values.
// Returns the number of values consumed: all of them, or up to and including
// the one on which the carrier was lost and the demodulator was reset.
int32_t ReadBits(FskDemodState& s, const int16_t* v, int32_t count, uint8_t* out,
                 int32_t& written) {
  for (int32_t n = 0; n < count; ++n) {
    const int16_t value = v[n];
    const int16_t magnitude = static_cast<int16_t>(Magnitude(value));
    s.carrierSum += magnitude - s.carrierHist[6];
    for (int k = 6; k > 0; --k) s.carrierHist[k] = s.carrierHist[k - 1];
    s.carrierHist[0] = magnitude;
    if (s.carrierSum < kCarrierPresent && s.dataStarted) {
      FskDemodInit(&s);
      return n + 1;
    }

    if (static_cast<int16_t>((static_cast<int32_t>(value) * s.prevOut) >> 15) < 0) {
      s.sinceCross = 0;
      s.bitCountdown = 4;
      s.bitIndex = 1;
    }
    s.prevOut = value;
    WrappingIncrement(s.sinceCross);
    if (--s.bitCountdown != 0) continue;

    // One bit lasts 20/3 samples: bit k of a run is due where 3 * sinceCross
    // comes within 8 of 20 * k. The difference stays within -8..28, so
    // computing it modulo 2^32 gives its true value on an endless quiet line.
    s.bitCountdown = 1;
    const int32_t due = static_cast<int32_t>(static_cast<uint32_t>(s.bitIndex) * 20u -
                                             static_cast<uint32_t>(s.sinceCross) * 3u);
    if (due > 8 || due < -8) continue;
    WrappingIncrement(s.bitIndex);
    s.bitCountdown = 4;
    if (TakeBit(s, value > 0 ? 1 : 0)) out[written++] = s.lastByte;
  }
  return count;
}

}  // namespace

void FskDemodInit(FskDemodState* s) {
  if (s == nullptr) return;
  *s = FskDemodState{};
  s->bitCountdown = 4;
  s->bitIndex = 1;
  s->bitPos = 1;
  for (int16_t& entry : s->levelRing) entry = kLevelRingStart;
  s->levelSum = kLevelRingStart * kLevelRingSize;
}

int32_t FskDemodulateBlock(FskDemodState* s, const int16_t* samples, int32_t length,
                           uint8_t* out) {
  if (s == nullptr || samples == nullptr || out == nullptr || length <= 0) return 0;
  int16_t v[kMaxRun];
  int32_t written = 0;
  int32_t done = 0;
  while (done < length) {
    // The filters work on runs of at most kMaxRun samples. A carrier loss
    // resets the demodulator mid-run; the rest of the samples then start
    // again from the reset state.
    const int32_t run = length - done < kMaxRun ? length - done : kMaxRun;
    FilterRun(*s, samples + done, run, v);
    done += ReadBits(*s, v, run, out, written);
  }
  return written;
}

}  // namespace trv
