// DTMF detector: per-channel state record of the fixed-point key receiver.
#pragma once

#include <cstdint>

struct DtmfDetectorState {
  int32_t samplesLeft;        // samples still to be filtered in this block; 160 at reset
  uint8_t lastCode;           // candidate key from the last passing block; 16 = none
  int32_t armed;              // 1 = a key may be reported; 0 after a report until a quiet block
  uint8_t levelPos;           // index into levelRing of the next raw sample
  int16_t levelRing[32];      // the last 32 raw input samples
  int16_t goertzel[8][2];     // per tone: older, newer filter state
  int16_t energy[8];          // tone energies of the last evaluated block
};
