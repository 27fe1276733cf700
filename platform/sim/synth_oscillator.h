// Sine oscillators for the virtual box's line signals: a phase accumulator
// whose 32 bits are one cycle, read through a table with interpolation, so
// that a frequency change keeps the waveform continuous.
#pragma once

#include <cstdint>

namespace trv {

constexpr uint32_t kSynthRate = 8000;  // samples a second on each line

// Phase advance per sample for `hz` (0 <= hz < 8000).
uint32_t PhaseStep(double hz);

// sin(2 pi phase / 2^32), within about 1e-6.
double SineOfPhase(uint32_t phase);

// Adds `count` samples of peak * sin(phase) to `acc`, advancing `*phase` by
// `step` after each one.
void AddSine(int64_t* acc, uint32_t count, uint32_t* phase, uint32_t step, double peak);

// Rounds to the nearest integer.
int32_t RoundSample(double value);

}  // namespace trv
