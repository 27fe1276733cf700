/*
 * Builds test input at 8000 samples per second: dual sines, silence, phase-continuous two-tone bit
 * streams, and raw PCM read from the test data directory. FskBurst lays out the bit sequence and
 * FskBits turns any bit list into samples. Clip rounds each value to the nearest integer and
 * clamps it to the 16-bit range.
 */
#include "test_signals.h"

#include <cmath>
#include <cstdio>

namespace trv {

namespace {

constexpr double kRate = 8000.0;
constexpr double kTwoPi = 6.283185307179586;

int16_t Clip(double value) {
  double r = std::nearbyint(value);
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

}  // namespace

KeyTones TonesOfKey(int code) {
  static const double kRows[4] = {697, 770, 852, 941};
  static const double kCols[4] = {1209, 1336, 1477, 1633};
  static const int kRowCol[16][2] = {{3, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                     {1, 2}, {2, 0}, {2, 1}, {2, 2}, {0, 3}, {1, 3},
                                     {2, 3}, {3, 3}, {3, 0}, {3, 2}};
  // Key codes index a row/column table, which picks one of four row and four column frequencies.
  // Codes outside 0-15 are not checked.
  return {kRows[kRowCol[code][0]], kCols[kRowCol[code][1]]};
}

Samples DualTone(double rowHz, double rowPeak, double columnHz, double columnPeak, int count,
                 double startPhase) {
  Samples out(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    double t = n / kRate;
    // The column tone's phase offset is 1.3 times the row's, so one random start phase still gives
    // the two tones different offsets.
    out[n] = Clip(rowPeak * std::sin(kTwoPi * rowHz * t + startPhase) +
                  columnPeak * std::sin(kTwoPi * columnHz * t + 1.3 * startPhase));
  }
  return out;
}

Samples Silence(int count) { return Samples(static_cast<size_t>(count), 0); }

void Append(Samples& to, const Samples& from) { to.insert(to.end(), from.begin(), from.end()); }

Samples FskBurst(FskTones tones, double peak, int seizureBits, int markBits,
                 const std::vector<uint8_t>& bytes, int stopBits) {
  std::vector<int> bits;
  for (int i = 0; i < seizureBits; ++i) bits.push_back(i & 1);
  for (int i = 0; i < markBits; ++i) bits.push_back(1);
  for (uint8_t b : bytes) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
    for (int i = 0; i < stopBits; ++i) bits.push_back(1);
  }
  return FskBits(tones, peak, bits);
}

Samples FskBits(FskTones tones, double peak, const std::vector<int>& bits) {
  Samples out;
  double phase = 0.0;
  const double samplesPerBit = kRate / 1200.0;
  // 8000 / 1200 gives 6.67 samples per bit. Rounding the total up means a trailing part-sample
  // stays on the last bit, which the clamp below keeps in range.
  const int total = static_cast<int>(std::ceil(static_cast<double>(bits.size()) * samplesPerBit));
  for (int n = 0; n < total; ++n) {
    size_t bit_index = static_cast<size_t>(n / samplesPerBit);
    if (bit_index >= bits.size()) bit_index = bits.size() - 1;
    const double f = bits[bit_index] ? tones.mark : tones.space;
    out.push_back(Clip(peak * std::sin(phase)));
    // The phase carries over across bit changes, so switching tones leaves no jump in the
    // waveform.
    phase = std::fmod(phase + kTwoPi * f / kRate, kTwoPi);
  }
  return out;
}

Samples LoadPcm(const std::string& relative) {
  const std::string path = std::string(TRV_TEST_DATA_DIR) + "/" + relative;
  FILE* file = std::fopen(path.c_str(), "rb");
  Samples out;
  if (file == nullptr) return out;
  unsigned char pair[2];
  while (std::fread(pair, 1, 2, file) == 2) {
    // Two bytes form one sample, low byte first. A trailing odd byte is dropped.
    out.push_back(static_cast<int16_t>(static_cast<uint16_t>(pair[0] | (pair[1] << 8))));
  }
  std::fclose(file);
  return out;
}

}  // namespace trv
