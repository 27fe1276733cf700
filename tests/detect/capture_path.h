// What the capture thread does with one line's share of a 20 ms capture
// buffer, for tests of the detectors through the card's own path: halve the
// captured samples, measure the frame energy, queue a detected key (only when
// the energy is above 250) and append the demodulated caller-ID bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "test_signals.h"

namespace trv {

constexpr int kFrameSamples = 160;
constexpr uint16_t kKeyEnergyFloor = 250;

// Sum of |x| over the frame, shifted right by 8 and capped at 0xFFFF.
uint16_t FrameEnergy(const int16_t* samples, int count);

struct FrameResult {
  uint8_t key;       // what DtmfDetect returned
  uint16_t energy;   // the halved frame's energy
  uint8_t cidBytes;  // what FskDemodulate returned
};

// One frame of 160 captured (not yet halved) samples of `channel`.
FrameResult CaptureLineFrame(uint32_t channel, const int16_t* captured);

// The whole signal, frame by frame; a last partial frame is completed with silence.
std::vector<FrameResult> CaptureSignal(uint32_t channel, const Samples& captured);

// Resets both channels' detectors as card start does.
void ResetDetectors();

}  // namespace trv
