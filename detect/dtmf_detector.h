// DTMF detector: the fixed-point key receiver that runs on each line's frames.
//
// The detector's state is the caller's; the card keeps one per line and its
// DtmfDetect(channel, ...) runs that line's (card/channel_receivers.h).
//
// Per sample: level normalisation over the last 32 raw samples, then eight
// Goertzel filters (697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz) over blocks
// of 160 samples; the sample after each block evaluates it. A key is reported
// once per press, after two passing blocks with the same key.
#pragma once

#include <cstdint>

namespace trv {

constexpr uint8_t kNoDtmfKey = 255;
constexpr int16_t kDtmfMaxLength = 240;  // the longest call the card's DtmfDetect takes
constexpr int32_t kDtmfBlockSamples = 160;

struct DtmfDetectorState {
  int32_t samplesLeft;     // samples still to be filtered in this block; 160 at reset
  uint8_t lastCode;        // candidate key from the last passing block; 16 = none
  int32_t armed;           // 1 = a key may be reported; 0 after a report until a quiet block
  uint8_t levelPos;        // index into levelRing of the next raw sample
  int16_t levelRing[32];   // the last 32 raw input samples
  int32_t levelSum;        // sum of |levelRing[i]|, kept in step with the ring
  int16_t goertzel[8][2];  // per tone: older, newer filter state
  int16_t energy[8];       // tone energies of the last evaluated block
};

// Puts `d` in its reset state: 160 samples to the first evaluation, no
// candidate, armed, silent level ring, zero filters and energies. Null is ignored.
void DtmfDetectorReset(DtmfDetectorState* d);

// Feeds `length` samples through the detector `d` in order; the samples are
// not modified. `on_hook` is the line's hook bit: the twist and purity tests
// are made only off hook (false). Returns the code (0-9 digits, 10-13 A-D,
// 14 star, 15 hash) of the last key reported during the call, or 255. Any
// length is taken; a length of 0 or less, or a null state or null samples,
// returns 255 and leaves `d` untouched. Touches nothing but `d`, so detectors
// of distinct lines may run on distinct threads.
uint8_t DtmfDetectBlock(DtmfDetectorState* d, const int16_t* samples, int32_t length,
                        bool on_hook);

}  // namespace trv
