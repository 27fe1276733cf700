/*
 * Implements the per-sample gain update: each sample refreshes the smoothed input power, then
 * moves the gain by the gap between the target and the estimated output level, and finally scales
 * and clamps the output.
 */
#include "codec/gain_control.h"

namespace trv {

namespace {

constexpr double kNormalise = 3.0517578e-05;  // about 1/32768
constexpr float kNewPowerWeight = 0.8f;
constexpr float kOldPowerWeight = 0.2f;
constexpr float kTargetPower = 0.3f;
constexpr float kRate = 0.8f;          // adaptation rate
constexpr float kOutputScale = 0.8f;
constexpr float kUnit = 1.0f;
constexpr float kMaxGain = 20.0f;
constexpr float kMaxLevel = 10.0f;
constexpr double kMaxOutput = 32767.0;
constexpr double kMinOutput = -32768.0;

}  // namespace

int16_t AgcSample(AgcState& state, int16_t sample) {
  double x = sample;
  double u = x * kNormalise;
  // The new power is 0.8 times the squared normalised sample plus 0.2 times the old power; from
  // power 0, a sample of 16384 (u = 0.5) gives 0.2.
  float power = static_cast<float>(double{kNewPowerWeight} * (u * u) +
                                   double{kOldPowerWeight} * state.Power);
  // No lower limit: a large level error may drive the gain to zero or below.
  float gain = static_cast<float>(
      double{state.Gain} *
      (double{kUnit} + double{kRate} * (double{kTargetPower} - state.Level) * power));
  if (gain > kMaxGain) gain = kMaxGain;
  // The level uses the capped gain: with gain 2 and power 0.1 it is 0.4, which is above the 0.3
  // target, so the next update lowers the gain.
  double level = double{gain} * gain * power;

  double y = double{gain} * x * double{kOutputScale};
  if (y > kMaxOutput) {
    y = kMaxOutput;
  } else if (y < kMinOutput) {
    y = kMinOutput;
  }

  state.Gain = gain;
  state.Power = power;
  // Only the stored level is capped at 10; the output has already been clamped to the 16-bit
  // range.
  state.Level = level > kMaxLevel ? kMaxLevel : static_cast<float>(level);
  return static_cast<int16_t>(y);  // truncation toward zero
}

void ApplyAgc(AgcState& state, uint8_t passes, int16_t* samples) {
  // Each pass reprocesses the output of the pass before it, so two passes level the frame twice.
  for (uint8_t pass = 0; pass < passes; ++pass) {
    for (int k = 0; k < kAgcFrameSamples; ++k) samples[k] = AgcSample(state, samples[k]);
  }
}

void ResetAgcState(AgcState& state) { state = AgcState{}; }

}  // namespace trv
