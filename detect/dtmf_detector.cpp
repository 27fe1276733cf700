#include "detect/dtmf_detector.h"

#include <cstring>

#include "detect/divide_q15.h"

namespace trv {

namespace {

constexpr int kToneCount = 8;
constexpr int kLevelRingSize = 32;
constexpr uint8_t kNoCandidate = 16;

// cos(2*pi*f/8000) in Q15 for the four row tones, then the four column tones.
constexpr int32_t kToneCoefficient[kToneCount] = {27980, 26956, 25701, 24219,
                                                  19073, 16325, 13085, 9315};

// Entry n is row * 256 + column of key code n.
constexpr uint16_t kKeyPairOfCode[16] = {
    0x0301, 0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0102, 0x0200,
    0x0201, 0x0202, 0x0003, 0x0103, 0x0203, 0x0303, 0x0300, 0x0302,
};

uint8_t CodeOfPair(int row, int column) {
  const uint16_t pair = static_cast<uint16_t>(row * 256 + column);
  for (uint8_t code = 0; code < 16; ++code) {
    if (kKeyPairOfCode[code] == pair) return code;
  }
  return kNoDtmfKey;  // every pair of two groups of four occurs in the table
}

// The mean level normalisation divides 96 by the mean absolute level m.
constexpr int32_t kTargetLevel = 96;

// Q15 factor that brings a mean level m down to about 96: DivideQ15(96, m) for
// m > 96, written out so that the compiler sees one integer division.
// For 96 < m < 32768 that is floor(96 * 2^15 / m); m can reach 32768 only when
// the whole ring holds -32768, where the 16-bit divisor wraps and the quotient
// saturates.
inline int32_t LevelFactor(int32_t m) {
  if (m >= 32768) return DivideQ15(kTargetLevel, static_cast<int16_t>(m));
  return (kTargetLevel << 15) / m;
}

inline void PushLevel(DtmfDetectorState& d, int16_t raw) {
  int16_t& slot = d.levelRing[d.levelPos];
  d.levelSum += (raw < 0 ? -static_cast<int32_t>(raw) : raw) -
                (slot < 0 ? -static_cast<int32_t>(slot) : slot);
  slot = raw;
  d.levelPos = static_cast<uint8_t>((d.levelPos + 1) & (kLevelRingSize - 1));
}

// Level-normalises and filters `count` samples; none of them ends a block.
void FilterSamples(DtmfDetectorState& d, const int16_t* samples, int32_t count) {
  int16_t older[kToneCount];
  int16_t newer[kToneCount];
  for (int i = 0; i < kToneCount; ++i) {
    older[i] = d.goertzel[i][0];
    newer[i] = d.goertzel[i][1];
  }
  for (int32_t n = 0; n < count; ++n) {
    const int16_t raw = samples[n];
    PushLevel(d, raw);
    int16_t x = raw;
    const int32_t m = d.levelSum >> 5;
    if (m > kTargetLevel)
      x = static_cast<int16_t>((static_cast<int32_t>(raw) * LevelFactor(m)) >> 15);
    for (int i = 0; i < kToneCount; ++i) {
      // The low bit of the input difference is dropped, as the receiver always has.
      const int16_t t = static_cast<int16_t>(static_cast<int16_t>(x - older[i]) & ~1);
      const int32_t feedback = (kToneCoefficient[i] * newer[i]) >> 15;
      const int16_t next = static_cast<int16_t>(t + 2 * feedback);
      older[i] = newer[i];
      newer[i] = next;
    }
  }
  for (int i = 0; i < kToneCount; ++i) {
    d.goertzel[i][0] = older[i];
    d.goertzel[i][1] = newer[i];
  }
}

struct GroupPeak {
  int16_t max;
  int16_t second;
  int index;
};

GroupPeak PeakOf(const int16_t* energy) {
  GroupPeak peak{energy[0], 0, 0};
  for (int i = 1; i < 4; ++i) {
    if (energy[i] > peak.max) {
      peak.max = energy[i];
      peak.index = i;
    }
  }
  bool have_second = false;
  for (int i = 0; i < 4; ++i) {
    if (i == peak.index) continue;
    if (!have_second || energy[i] > peak.second) peak.second = energy[i];
    have_second = true;
  }
  return peak;
}

inline int16_t Q15Times(int16_t value, int32_t fraction) {
  return static_cast<int16_t>((static_cast<int32_t>(value) * fraction) >> 15);
}

// Twist (row against column strength) and purity (no second tone in a group)
// hold for a real key press off hook.
bool PassesTwistAndPurity(const GroupPeak& row, const GroupPeak& col) {
  if (row.max > col.max) {
    if (!(col.max > Q15Times(row.max, 3276))) return false;
  } else {
    if (!(row.max > Q15Times(col.max, 6553))) return false;
  }
  return row.second <= Q15Times(row.max, 3932) && col.second <= Q15Times(col.max, 3932);
}

// Ends a block: computes the tone energies, clears the filters and decides.
// Returns the key reported by this block, or 255.
uint8_t EvaluateBlock(DtmfDetectorState& d, bool on_hook) {
  for (int i = 0; i < kToneCount; ++i) {
    const int32_t a = d.goertzel[i][0];
    const int32_t b = d.goertzel[i][1];
    int16_t h = static_cast<int16_t>(((a * a) >> 15) + ((b * b) >> 15));
    h = static_cast<int16_t>(h >> 1);
    const int16_t ab = static_cast<int16_t>((a * b) >> 15);
    const int32_t p = (kToneCoefficient[i] * ab) >> 15;
    d.energy[i] = static_cast<int16_t>(2 * (h - p));
  }
  std::memset(d.goertzel, 0, sizeof d.goertzel);

  const GroupPeak row = PeakOf(&d.energy[0]);
  const GroupPeak col = PeakOf(&d.energy[4]);
  const int32_t level = static_cast<int32_t>(row.max) + col.max;
  if (level > 1500) {
    if (d.armed != 1) return kNoDtmfKey;
  } else {
    if (level <= 400 && d.armed != 1) d.armed += 1;
    return kNoDtmfKey;
  }
  if (!on_hook && !PassesTwistAndPurity(row, col)) {
    return kNoDtmfKey;
  }
  const uint8_t code = CodeOfPair(row.index, col.index);
  if (code == d.lastCode) {
    d.lastCode = kNoCandidate;
    d.armed = 0;
    return code;
  }
  d.lastCode = code;
  return kNoDtmfKey;
}

}  // namespace

void DtmfDetectorReset(DtmfDetectorState* d) {
  if (d == nullptr) return;
  d->samplesLeft = kDtmfBlockSamples;
  d->lastCode = kNoCandidate;
  d->armed = 1;
  d->levelPos = 0;
  std::memset(d->levelRing, 0, sizeof d->levelRing);
  d->levelSum = 0;
  std::memset(d->goertzel, 0, sizeof d->goertzel);
  std::memset(d->energy, 0, sizeof d->energy);
}

uint8_t DtmfDetectBlock(DtmfDetectorState* d, const int16_t* samples, int32_t length,
                        bool on_hook) {
  if (d == nullptr || samples == nullptr || length <= 0) return kNoDtmfKey;
  uint8_t result = kNoDtmfKey;
  int32_t n = 0;
  while (n < length) {
    if (d->samplesLeft > 0) {
      const int32_t run = d->samplesLeft < length - n ? d->samplesLeft : length - n;
      FilterSamples(*d, samples + n, run);
      d->samplesLeft -= run;
      n += run;
      continue;
    }
    // The sample after a block only enters the level ring; the block is evaluated.
    PushLevel(*d, samples[n]);
    ++n;
    d->samplesLeft = kDtmfBlockSamples;
    const uint8_t code = EvaluateBlock(*d, on_hook);
    if (code != kNoDtmfKey) result = code;
  }
  return result;
}

}  // namespace trv
