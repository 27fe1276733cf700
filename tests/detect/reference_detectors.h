// Plain sample-by-sample models of the two receivers, written for clarity,
// not speed: the level sum re-adds all 32 values, the division runs its 15
// shift-and-subtract steps and the delay lines are shifted arrays. The card's
// receivers must give the same result on every sample.
#pragma once

#include <cstdint>
#include <vector>

namespace trv {

namespace reference {

int16_t DivideQ15(int16_t num, int16_t den);

struct Dtmf {
  int32_t samplesLeft = 160;
  uint8_t lastCode = 16;
  int32_t armed = 1;
  int levelPos = 0;
  int16_t levelRing[32] = {};
  int16_t goertzel[8][2] = {};
  int16_t energy[8] = {};
};

// One sample through the detector; `onHook` is the channel's hook bit.
// Returns the key reported on this sample, or 255.
uint8_t DtmfStep(Dtmf& d, int16_t x, bool onHook);

struct Fsk {
  Fsk();
  uint8_t lastByte = 0;
  int16_t carrierHist[7] = {};
  int16_t bpfLine[31] = {};
  int16_t apIn[3] = {};
  int16_t apOut[2] = {};
  int16_t lpfLine[15] = {};
  uint8_t seizureSeen = 0;
  uint8_t markSeen = 0;
  uint8_t dataStarted = 0;
  int64_t lastSeizureBit = 0;
  int64_t seizureCount = 0;
  int64_t markCount = 0;
  int64_t byteCount = 0;
  int64_t sinceCross = 0;
  int64_t bitCountdown = 4;
  int64_t bitIndex = 1;
  int64_t bitPos = 1;
  int16_t prevOut = 0;
  uint16_t shiftReg = 0;
  int levelPos = 0;
  int16_t levelRing[32];
};

// One sample through the demodulator. Returns true when it completed a
// character, which is then in lastByte.
bool FskStep(Fsk& f, int16_t x);

}  // namespace reference

}  // namespace trv
