/*
 * Scales interleaved stereo 16-bit little-endian frames of 4 bytes each by a volume word: the
 * first sample by its low half, the second by its high half.
 */
#include "platform/speaker_volume.h"

namespace trv {

namespace {

// E.g. sample -32768 at level 0x8000 gives -32768 * 32768 / 65535 = -16384.25, truncated to
// -16384. Level 0xFFFF returns the sample unchanged.
int16_t Scale(int16_t sample, int32_t level) {
  // |sample * level| < 2^31, so the product fits before the division.
  return static_cast<int16_t>(static_cast<int32_t>(sample) * level / 0xFFFF);
}

int16_t LoadSample(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void StoreSample(int16_t sample, uint8_t* bytes) {
  uint16_t bits = static_cast<uint16_t>(sample);
  bytes[0] = static_cast<uint8_t>(bits & 0xFF);
  bytes[1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

void ApplyWaveVolume(const uint8_t* in, uint8_t* out, uint32_t frames, uint32_t volume) {
  const int32_t first = static_cast<int32_t>(volume & 0xFFFF);
  const int32_t second = static_cast<int32_t>(volume >> 16);
  for (uint32_t k = 0; k < frames; ++k) {
    const uint8_t* from = in + k * 4;
    uint8_t* to = out + k * 4;
    StoreSample(Scale(LoadSample(from), first), to);
    StoreSample(Scale(LoadSample(from + 2), second), to + 2);
  }
}

}  // namespace trv
