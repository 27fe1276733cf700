// FSK demodulator: the fixed-point caller-ID receiver that runs on each line's frames.
//
// Per sample: level normalisation, 31-tap band-pass, an all-pass section whose
// output multiplied by its input demodulates (positive below about 1720 Hz,
// negative above), a 15-tap low-pass, then bits read at instants locked to
// the zero crossings. Characters follow a channel seizure of at least 150
// alternating bits and a run of at least 50 mark bits; each has a start bit,
// eight data bits (least significant first) and a stop bit. Both the Bell 202
// (1200/2200 Hz) and the V.23 (1300/2100 Hz) tone pairs are received.
#pragma once

#include <cstdint>

constexpr int16_t kFskMaxLength = 240;

struct FskDemodState {
  uint8_t lastByte;        // the character assembled last
  int16_t carrierHist[7];  // |v| of the seven newest demodulated values, newest first
  int32_t carrierSum;      // sum of carrierHist, kept in step with it
  int16_t bpfLine[31];     // normalised input, newest first
  int16_t apIn[3];         // band-pass outputs, newest first
  int16_t apOut[2];        // all-pass outputs, newest first
  int16_t lpfLine[15];     // products, newest first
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
  uint8_t levelPos;       // index into levelRing of the next raw sample
  int16_t levelRing[32];  // the last 32 raw input samples; 2056 each at reset
  int32_t levelSum;       // sum of |levelRing[i]|, kept in step with the ring
};

// Puts channel `sChannelNo`'s demodulator in its reset state: searches open,
// filters silent, level ring 2056 in every entry. Other channel numbers are
// ignored. Also done by the demodulator itself when the carrier is lost after
// characters have begun.
void FskDemodReset(int16_t sChannelNo);
void FskDemodReset(FskDemodState& state);

// Feeds `sLength` samples of channel `sChannelNo` (0 or 1) through that
// channel's demodulator in order and writes every character completed on the
// way to `pcBytes`; the samples are not modified. Returns the number of
// characters written: at most 1 + (sLength - 1) / 40 (4 for 160 samples), for
// which `pcBytes` must have room. Bad arguments leave the demodulator untouched
// and return 0: a channel other than 0 and 1 prints "sChannelNo exceed 2\n", a
// length above 240 prints "sLength exceed 240\n", null samples or bytes print
// "NULL pointer!\n", a length of 0 or less prints nothing. Capture thread only.
uint8_t FskDemodulate(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength,
                      uint8_t* pcBytes);
