// Automatic gain control for the audio that goes to the speaker.
//
// Drives the output power toward a fixed target, sample by sample, in single
// precision with double-precision intermediates. The state is the caller's:
// each stream that is levelled (the monitored line, a decoder's output) keeps
// one of its own, so instances on distinct threads share nothing.
#pragma once

#include <cstdint>

namespace trv {

constexpr int kAgcFrameSamples = 160;

struct AgcState {
  float Gain = 1.0f;   // current gain G
  float Power = 0.0f;  // smoothed power P of the normalised input
  float Level = 0.0f;  // estimate K of the output power G*G*P, at most 10
};

// Runs `passes` passes over 160 samples in place, each pass continuing from
// the state the previous sample left. Does nothing when `passes` is 0.
void ApplyAgc(AgcState& state, uint8_t passes, int16_t* samples);

// One sample of one pass: updates `state` and gives the levelled sample.
int16_t AgcSample(AgcState& state, int16_t sample);

// Puts a state back to its starting values (gain 1, power and level 0).
void ResetAgcState(AgcState& state);

}  // namespace trv
