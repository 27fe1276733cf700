/*
 * Keeps one xorshift32 state per source. NextUnit, NextNoiseSample and AddNoiseFloor each take one
 * NextRandom draw per value, so the same seed and the same order of calls give the same values.
 */
#include "platform/sim/synth_noise.h"

namespace trv {

void SeedNoise(NoiseSource* noise, uint32_t seed) {
  // Mixed so that neighbouring seeds start far apart; xorshift never leaves 0.
  uint32_t s = seed * 0x9E3779B1u + 0x7F4A7C15u;
  s ^= s >> 16;
  noise->state = s != 0 ? s : 1;
}

uint32_t NextRandom(NoiseSource* noise) {
  uint32_t x = noise->state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  noise->state = x;
  return x;
}

double NextUnit(NoiseSource* noise) { return (NextRandom(noise) >> 8) * (1.0 / 16777216.0); }

int32_t NextNoiseSample(NoiseSource* noise, int32_t peak) {
  // With peak 32 the span is 65: the top 24 bits modulo 65, minus 32, fall in -32..32.
  const uint32_t span = static_cast<uint32_t>(2 * peak + 1);
  return static_cast<int32_t>((NextRandom(noise) >> 8) % span) - peak;
}

void AddNoiseFloor(NoiseSource* noise, int64_t* acc, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) acc[i] += NextNoiseSample(noise, kNoiseFloorPeak);
}

}  // namespace trv
