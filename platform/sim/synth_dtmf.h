// DTMF keys as a telephone sends them: a row and a column tone per key, the
// column tone 2 dB stronger as on a real line, each key `on` samples long
// and followed by `off` samples of silence.
#pragma once

#include <cstdint>

namespace trv {

// Peaks of the two tones: together about -12 dB below full scale. Halved by
// the capture path a key frame has an energy of about 1400, well above the
// card's key gate of 250.
constexpr double kDtmfRowPeak = 4800.0;
constexpr double kDtmfColumnPeak = 6000.0;

// Row and column frequency of key `key` (0-9 * # A-D); false for any other
// character.
bool DtmfKeyTones(char key, double* row_hz, double* column_hz);

// A key sequence being sent; `position` counts its samples from 0.
struct DtmfSequenceState {
  const char* keys = nullptr;
  uint32_t key_count = 0;
  uint32_t on_samples = 0;
  uint32_t off_samples = 0;
  uint64_t position = 0;
  uint32_t row_phase = 0;
  uint32_t column_phase = 0;
};

// Samples the whole sequence lasts, the gap after the last key included.
uint64_t DtmfSequenceSamples(uint32_t key_count, uint32_t on_samples, uint32_t off_samples);

// Adds the next `count` samples of the sequence to `acc` (nothing past its end).
void AddDtmfSequence(DtmfSequenceState* sequence, int64_t* acc, uint32_t count);

}  // namespace trv
