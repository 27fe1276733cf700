// DTMF detector: the fixed-point key receiver that runs on each line's frames.
//
// Per sample: level normalisation over the last 32 raw samples, then eight
// Goertzel filters (697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz) over blocks
// of 160 samples; the sample after each block evaluates it. A key is reported
// once per press, after two passing blocks with the same key.
#pragma once

#include <cstdint>

constexpr uint8_t kNoDtmfKey = 255;
constexpr int16_t kDtmfMaxLength = 240;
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

// Feeds `sLength` samples of channel `sChannelNo` (0 or 1) through that
// channel's detector in order; the samples are not modified. Returns the code
// (0-9 digits, 10-13 A-D, 14 star, 15 hash) of the last key reported during
// the call, or 255. Bad arguments leave the detector untouched and return 255:
// a channel other than 0 and 1 prints "sChannelNo exceed 2\n", a length above
// 240 prints "sLength exceed 240\n", null samples print "NULL pointer!\n", a
// length of 0 or less prints nothing. The off-hook twist and purity tests read
// the channel's hook bit. Capture thread only.
uint8_t DtmfDetect(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength);
