// FSK demodulator: per-channel state record of the caller-ID receiver.
#pragma once

#include <cstdint>

struct FskDemodState {
  uint8_t lastByte;           // the character assembled last
  int16_t carrierHist[7];     // |v| of the seven newest demodulated values, newest first
  int16_t bpfLine[31];        // normalised input, newest first
  int16_t apIn[3];            // band-pass outputs, newest first
  int16_t apOut[2];           // all-pass outputs, newest first
  int16_t lpfLine[15];        // products, newest first
  uint8_t seizureSeen;
  uint8_t markSeen;
  uint8_t dataStarted;
  int32_t lastSeizureBit;
  int32_t seizureCount;
  int32_t markCount;
  int32_t byteCount;
  int32_t sinceCross;
  int32_t bitCountdown;
  int32_t bitIndex;
  int32_t bitPos;
  int16_t prevOut;
  uint16_t shiftReg;
  uint8_t levelPos;           // index into levelRing of the next raw sample
  int16_t levelRing[32];      // the last 32 raw input samples; 2056 each at reset
};
