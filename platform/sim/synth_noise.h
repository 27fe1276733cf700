// The line noise floor and the small random source the signals share.
#pragma once

#include <cstdint>

namespace trv {

// Peak of the noise floor of a plugged line: uniform in -32..32. Halved by
// the capture path, 160 such samples sum to about 1300, an energy of about 5,
// so line detection (energy above 2) sees the line present on every frame,
// while it stays some 60 dB under the signals.
constexpr int32_t kNoiseFloorPeak = 32;

// xorshift32: a fast, fixed sequence for a given non-zero seed.
struct NoiseSource {
  uint32_t state = 0x9E3779B9u;
};

void SeedNoise(NoiseSource* noise, uint32_t seed);
uint32_t NextRandom(NoiseSource* noise);
// Uniform in [0, 1).
double NextUnit(NoiseSource* noise);
// Uniform in -peak..peak.
int32_t NextNoiseSample(NoiseSource* noise, int32_t peak);
// Adds `count` samples of the noise floor to `acc`.
void AddNoiseFloor(NoiseSource* noise, int64_t* acc, uint32_t count);

}  // namespace trv
