/*
 * Sample-by-sample models of the DTMF detector and the FSK demodulator, plus the
 * shift-and-subtract Q15 divider both use for level scaling. DtmfStep scales each sample by the
 * running mean level. It runs eight recursive filters over 160-sample blocks and hands each
 * finished block to Evaluate, which picks a row and a column peak and reports a key after two
 * matching blocks. FskStep normalises, band-passes and multiplies each sample by a filtered copy
 * of itself, then low-passes the result. It judges carrier from the last seven outputs, times bits
 * from zero crossings, and runs the seizure, mark and character stages in that order.
 */
#include "reference_detectors.h"

#include <cstdlib>

namespace trv {

namespace reference {

int16_t DivideQ15(int16_t num, int16_t den) {
  if (den == 0) return 0;
  if (num == 0) return 0;
  // Any quotient of 1 or more saturates. For 0 < num < den, the 15 steps give floor(num * 32768 /
  // den), e.g. 62 / 2023 gives 1004.
  if (num >= den) return 32767;
  int32_t remainder = num;
  int32_t quotient = 0;
  for (int step = 0; step < 15; ++step) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= den) {
      remainder -= den;
      quotient += 1;
    }
  }
  return static_cast<int16_t>(quotient);
}

namespace {

const int32_t kDtmfCoefficient[8] = {27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315};
const uint16_t kKeyTable[16] = {0x0301, 0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0102, 0x0200,
                                0x0201, 0x0202, 0x0003, 0x0103, 0x0203, 0x0303, 0x0300, 0x0302};

// Widens before negating, so -32768 gives 32768 instead of overflowing.
int32_t Abs16(int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : v; }

uint8_t Evaluate(Dtmf& d, bool onHook) {
  for (int i = 0; i < 8; ++i) {
    int32_t a = d.goertzel[i][0];
    int32_t b = d.goertzel[i][1];
    // Each filter's two state values give a Q15 energy. The sum is cut to 16 bits before halving,
    // and the cross term, weighted by the filter's coefficient, is subtracted.
    int16_t h = static_cast<int16_t>(((a * a) >> 15) + ((b * b) >> 15));
    h = static_cast<int16_t>(h >> 1);
    int32_t p = (kDtmfCoefficient[i] * static_cast<int16_t>((a * b) >> 15)) >> 15;
    d.energy[i] = static_cast<int16_t>(2 * (h - p));
  }
  // Clears the filter states so the next block starts from zero.
  for (auto& s : d.goertzel) s[0] = s[1] = 0;

  int16_t peak[2], second[2];
  int index[2];
  // Energies 0-3 form the row group and 4-7 the column group. Ties keep the lowest index, and the
  // second peak is the largest of the other three.
  for (int g = 0; g < 2; ++g) {
    const int16_t* e = &d.energy[4 * g];
    index[g] = 0;
    for (int i = 1; i < 4; ++i) {
      if (e[i] > e[index[g]]) index[g] = i;
    }
    peak[g] = e[index[g]];
    second[g] = -32768;
    for (int i = 0; i < 4; ++i) {
      if (i != index[g] && e[i] > second[g]) second[g] = e[i];
    }
  }
  // Above 1500 a block may report only while armed. At or below 400 it counts toward arming, which
  // is capped at 1. Between 401 and 1500 it is ignored and leaves the arming unchanged.
  int32_t s = static_cast<int32_t>(peak[0]) + peak[1];
  if (s > 1500) {
    if (d.armed != 1) return 255;
  } else if (s <= 400) {
    if (d.armed != 1) d.armed += 1;
    return 255;
  } else {
    return 255;
  }
  // Off hook, each peak must exceed a fixed fraction of the other, with the fraction depending on
  // which is larger. Each second peak must also stay at or below a fraction of its own peak. On
  // hook these checks are skipped.
  if (!onHook) {
    int16_t rowMax = peak[0], colMax = peak[1];
    if (rowMax > colMax) {
      if (!(colMax > static_cast<int16_t>((rowMax * 3276) >> 15))) return 255;
    } else {
      if (!(rowMax > static_cast<int16_t>((colMax * 6553) >> 15))) return 255;
    }
    if (!(second[0] <= static_cast<int16_t>((rowMax * 3932) >> 15))) return 255;
    if (!(second[1] <= static_cast<int16_t>((colMax * 3932) >> 15))) return 255;
  }
  uint8_t code = 255;
  for (int n = 0; n < 16; ++n) {
    // Table entries are compared against row index * 256 + column index. When several entries
    // match, the last one wins.
    if (kKeyTable[n] == index[0] * 256 + index[1]) code = static_cast<uint8_t>(n);
  }
  // A key is reported on the second consecutive block that names it. Clearing lastCode and arming
  // then means the same key held on cannot report again until a quiet block re-arms.
  if (code == d.lastCode) {
    d.lastCode = 16;
    d.armed = 0;
    return code;
  }
  // A first sighting only records the code, which may be 255 when no table entry matched.
  d.lastCode = code;
  return 255;
}

}  // namespace

uint8_t DtmfStep(Dtmf& d, int16_t x, bool onHook) {
  d.levelRing[d.levelPos] = x;
  d.levelPos = (d.levelPos + 1) % 32;
  int32_t sum = 0;
  for (int16_t v : d.levelRing) sum += Abs16(v);
  int32_t m = sum >> 5;
  // Above a mean of 96 the sample is scaled by 96 / mean, so loud input is brought toward that
  // level before filtering.
  if (m > 96) x = static_cast<int16_t>((x * DivideQ15(96, static_cast<int16_t>(m))) >> 15);
  if (d.samplesLeft > 0) {
    d.samplesLeft -= 1;
    for (int i = 0; i < 8; ++i) {
      int16_t a = d.goertzel[i][0];
      int16_t b = d.goertzel[i][1];
      int16_t t = static_cast<int16_t>(x - a);
      // The lowest bit of the difference is cleared before the feedback term is added.
      t = static_cast<int16_t>(t & 0xFFFE);
      int16_t next = static_cast<int16_t>(t + 2 * ((kDtmfCoefficient[i] * b) >> 15));
      d.goertzel[i][0] = b;
      d.goertzel[i][1] = next;
    }
    return 255;
  }
  // The sample that triggers evaluation goes into the level ring but into no filter. Each report
  // therefore spans 161 calls.
  d.samplesLeft = 160;
  return Evaluate(d, onHook);
}

namespace {

// Both tap sets are symmetric. Each product is shifted right before summing, so the sum differs
// from a single final shift.
const int32_t kBandPass[31] = {139,  516,   -62,   -396, 150,   -574, -1563, 666,   2397, 306, 482,
                               1876, -4287, -8446, 2744, 12394, 2744, -8446, -4287, 1876, 482, 306,
                               2397, 666,   -1563, -574, 150,   -396, -62,   516,   139};
const int32_t kLowPass[15] = {-1011, -1835, -1948, -201, 3762,  9009,  13544, 15338,
                              13544, 9009,  3762,  -201, -1948, -1835, -1011};

template <int N>
void ShiftIn(int16_t (&line)[N], int16_t value) {
  for (int k = N - 1; k > 0; --k) line[k] = line[k - 1];
  line[0] = value;
}

}  // namespace

Fsk::Fsk() {
  // Every ring entry starts at 2056, so the mean starts at 2056, above the 2048 scaling limit.
  for (auto& v : levelRing) v = 2056;
}

bool FskStep(Fsk& f, int16_t x) {
  f.levelRing[f.levelPos] = x;
  f.levelPos = (f.levelPos + 1) % 32;
  int32_t sum = 0;
  for (int16_t v : f.levelRing) sum += Abs16(v);
  int16_t m = static_cast<int16_t>(sum >> 5);
  // A mean of 0 is raised to 1, so the division always has a denominator. Only means below 2048
  // scale the sample, to (|x| >> 4) / mean in Q15 with the sign restored.
  if (m == 0) m = 1;
  if (m < 2048) {
    if (x > 0) {
      x = DivideQ15(static_cast<int16_t>(x >> 4), m);
    } else {
      x = static_cast<int16_t>(-DivideQ15(static_cast<int16_t>((-x) >> 4), m));
    }
  }

  ShiftIn(f.bpfLine, x);
  int32_t y32 = 0;
  for (int k = 0; k < 31; ++k) y32 += (kBandPass[k] * f.bpfLine[k]) >> 15;
  int16_t y = static_cast<int16_t>(y32);

  ShiftIn(f.apIn, y);
  // A second-order recursive section over the band-passed samples and its own last two outputs.
  int16_t z = static_cast<int16_t>(((5240 * f.apIn[0]) >> 15) + ((18536 * f.apIn[1]) >> 15) +
                                   ((32767 * f.apIn[2]) >> 15) + ((-18536 * f.apOut[0]) >> 15) +
                                   ((-5240 * f.apOut[1]) >> 15));
  f.apOut[1] = f.apOut[0];
  f.apOut[0] = z;

  // The product of the band-passed sample with the section's output is low-passed, and the sign of
  // the result is the bit.
  int16_t d = static_cast<int16_t>((z * y) >> 15);
  ShiftIn(f.lpfLine, d);
  int32_t v32 = 0;
  for (int k = 0; k < 15; ++k) v32 += (kLowPass[k] * f.lpfLine[k]) >> 15;
  int16_t v = static_cast<int16_t>(v32);

  ShiftIn(f.carrierHist, static_cast<int16_t>(std::abs(static_cast<int32_t>(v))));
  int32_t carrier = 0;
  for (int16_t c : f.carrierHist) carrier += c;
  // A carrier sum below 140 rebuilds the whole state, level ring included, but only once
  // characters have started. The seizure and mark stages outlast gaps.
  if (carrier < 140 && f.dataStarted) {
    f = Fsk();
    return false;
  }

  // A sign change in the output restarts the bit clock: the first bit is sampled 4 samples after
  // the crossing.
  if (static_cast<int16_t>((v * f.prevOut) >> 15) < 0) {
    f.sinceCross = 0;
    f.bitCountdown = 4;
    f.bitIndex = 1;
  }
  f.prevOut = v;
  f.sinceCross += 1;
  f.bitCountdown -= 1;
  if (f.bitCountdown != 0) return false;
  f.bitCountdown = 1;
  // Bit k is accepted only where 3 * sinceCross lies within 8 of 20 * k, about 6.67 samples per
  // bit. Example: bit 1 is taken at 4 samples (|20 - 12| = 8), and bit 2 not before 11 (|40 - 33|
  // = 7). Until a bit is accepted, the check repeats every sample.
  if (std::llabs(20 * f.bitIndex - 3 * f.sinceCross) > 8) return false;
  f.bitIndex += 1;
  f.bitCountdown = 4;
  int bit = v > 0 ? 1 : 0;

  if (!f.seizureSeen) {
    if (bit != f.lastSeizureBit) {
      f.lastSeizureBit = bit;
      f.seizureCount += 1;
    } else if (f.seizureCount >= 150) {
      f.seizureSeen = 1;
    } else {
      f.seizureCount = 0;
    }
    return false;
  }
  if (!f.markSeen) {
    if (bit == 1) {
      f.markCount += 1;
    } else if (f.markCount >= 50) {
      f.markSeen = 1;
    } else {
      f.markCount = 0;
    }
    return false;
  }
  f.dataStarted = 1;
  f.bitPos += 1;
  // The tenth position is the stop bit, whose value is ignored. The byte is the eight data bits,
  // first received in bit 0.
  if (f.bitPos == 10) {
    f.byteCount += 1;
    f.bitPos = 0;
    f.lastByte = static_cast<uint8_t>((f.shiftReg >> 1) & 0xFF);
    f.shiftReg = 0;
    return true;
  }
  // At position 1, a mark means idle and holds the position at 0. A space is a start bit and adds
  // nothing to the register.
  if (f.bitPos == 1) {
    if (bit == 1) {
      f.bitPos = 0;
    } else {
      f.shiftReg = static_cast<uint16_t>(f.shiftReg >> 1);
    }
    return false;
  }
  // Each bit enters at 0x200 and shifts down one place per bit.
  if (bit == 1) f.shiftReg = static_cast<uint16_t>(f.shiftReg + 0x200);
  f.shiftReg = static_cast<uint16_t>(f.shiftReg >> 1);
  return false;
}

}  // namespace reference

}  // namespace trv
