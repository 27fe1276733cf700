// The output volume word applied to stereo samples in software.
#pragma once

#include <cstdint>

namespace trv {

constexpr uint32_t kFullWaveVolume = 0xFFFFFFFF;

// Copies `frames` stereo frames of 16-bit little-endian samples from `in` to
// `out`, each scaled by its channel's share of `volume`: the low 16 bits for
// the first sample of a frame, the high 16 bits for the second, 0xFFFF being
// unity and 0 silence. Products are truncated toward zero.
void ApplyWaveVolume(const uint8_t* in, uint8_t* out, uint32_t frames, uint32_t volume);

}  // namespace trv
