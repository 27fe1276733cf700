/*
 * Turns a frequency into a 32-bit phase step and reads sines from a 1024-entry table. The top 10
 * bits of the phase pick the entry and the low 22 bits interpolate toward the next one. The phase
 * wraps at 2^32, exactly one cycle, so accumulators may overflow freely.
 */
#include "platform/sim/synth_oscillator.h"

#include <array>
#include <cmath>

namespace trv {

namespace {

constexpr int kTableBits = 10;
constexpr uint32_t kTableSize = 1u << kTableBits;
constexpr int kFractionBits = 32 - kTableBits;
constexpr double kTwoPi = 6.283185307179586;

// One cycle plus a guard entry, so interpolation never wraps.
struct SineTable {
  std::array<double, kTableSize + 1> value{};
  SineTable() {
    for (uint32_t i = 0; i <= kTableSize; ++i) value[i] = std::sin(kTwoPi * i / kTableSize);
  }
};

const SineTable kSine;

}  // namespace

uint32_t PhaseStep(double hz) {
  // E.g. 1000 Hz: 1000 / 8000 * 2^32 = 536870912 per sample, an eighth of a cycle.
  return static_cast<uint32_t>(std::llround(hz / kSynthRate * 4294967296.0) & 0xFFFFFFFFll);
}

double SineOfPhase(uint32_t phase) {
  const uint32_t index = phase >> kFractionBits;
  const double fraction =
      static_cast<double>(phase & ((1u << kFractionBits) - 1)) / (1u << kFractionBits);
  const double a = kSine.value[index];
  return a + (kSine.value[index + 1] - a) * fraction;
}

void AddSine(int64_t* acc, uint32_t count, uint32_t* phase, uint32_t step, double peak) {
  uint32_t p = *phase;
  for (uint32_t i = 0; i < count; ++i) {
    acc[i] += RoundSample(peak * SineOfPhase(p));
    p += step;
  }
  *phase = p;
}

int32_t RoundSample(double value) { return static_cast<int32_t>(std::lround(value)); }

}  // namespace trv
