// Automatic gain control for the audio that goes to the speaker.
//
// Drives the output power toward a fixed target, sample by sample, in single
// precision with double-precision intermediates. Two instances of static
// lifetime: MonitorAgc (capture thread, listened-to line) and DecoderAgc
// (inside GsmDecodeFrame, shared by every decoder without a lock).
#pragma once

#include <cstdint>

struct AgcState {
  float Gain = 1.0f;   // current gain G
  float Power = 0.0f;  // smoothed power P of the normalised input
  float Level = 0.0f;  // estimate K of the output power G*G*P, at most 10
};

extern AgcState MonitorAgc;
extern AgcState DecoderAgc;

// Runs Card.AgcMode passes over 160 samples in place, each pass continuing
// from the state the previous sample left. Does nothing when AgcMode is 0.
void ApplyAgc(AgcState& state, int16_t* samples);

// One sample of one pass: updates `state` and gives the levelled sample.
int16_t AgcSample(AgcState& state, int16_t sample);

// Puts a state back to its process-start values. For tests only: the card
// never resets its instances.
void ResetAgcState(AgcState& state);
