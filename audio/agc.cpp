/*
 * Levels 160-sample frames in place by pushing a gain toward a fixed target power. Each call runs
 * Card.AgcMode passes over the frame. Every pass carries Gain, Power and Level on from the sample
 * before, so the two global states keep adapting from call to call.
 */
#include "audio/agc.h"

#include "card/card_context.h"

AgcState MonitorAgc;
AgcState DecoderAgc;

namespace {

constexpr int kFrameSamples = 160;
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

// Each gain step uses the level left by the previous sample. For example, from the start state a
// sample of 16384 gives power 0.2, gain 1.048, level about 0.22 and output about 13736.
void RunPass(AgcState& state, int16_t* samples) {
  float gain = state.Gain;
  float power = state.Power;
  float level = state.Level;
  for (int k = 0; k < kFrameSamples; ++k) {
    double x = samples[k];
    double u = x * kNormalise;
    float new_power = static_cast<float>(double{kNewPowerWeight} * (u * u) +
                                         double{kOldPowerWeight} * power);
    // No lower limit: a large level error may drive the gain to zero or below.
    float new_gain = static_cast<float>(
        double{gain} * (double{kUnit} + double{kRate} * (double{kTargetPower} - level) *
                                            new_power));
    if (new_gain > kMaxGain) new_gain = kMaxGain;
    double product = double{new_gain} * new_gain * new_power;
    float new_level = product > kMaxLevel ? kMaxLevel : static_cast<float>(product);

    double y = double{new_gain} * x * double{kOutputScale};
    if (y > kMaxOutput) {
      y = kMaxOutput;
    } else if (y < kMinOutput) {
      y = kMinOutput;
    }
    samples[k] = static_cast<int16_t>(y);  // truncation toward zero

    gain = new_gain;
    power = new_power;
    level = new_level;
  }
  // The state is written back only once the whole frame is done.
  state.Gain = gain;
  state.Power = power;
  state.Level = level;
}

}  // namespace

void ApplyAgc(AgcState& state, int16_t* samples) {
  uint8_t passes = Card.AgcMode.load(std::memory_order_relaxed);
  // A mode of 0 leaves both the samples and the state untouched.
  for (uint8_t pass = 0; pass < passes; ++pass) RunPass(state, samples);
}

void ResetAgcState(AgcState& state) { state = AgcState{}; }
