// FSK demodulator: the fixed-point caller-ID receiver that runs on each line's frames.
//
// The demodulator's state is the caller's; the card keeps one per line.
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

namespace trv {

constexpr int16_t kFskMaxLength = 240;  // the longest call the card's FskDemodulate takes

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

// Puts `s` in its reset state: searches open, filters silent, level ring 2056
// in every entry. Also done by the demodulator itself when the carrier is lost
// after characters have begun. Null is ignored.
void FskDemodInit(FskDemodState* s);

// Feeds `length` samples through the demodulator `s` in order and appends
// every character completed on the way to `out`; the samples are not
// modified. Returns the number of characters written: at most
// 1 + (length - 1) / 40 (4 for 160 samples), for which `out` must have room.
// Any length is taken; a length of 0 or less, or a null state, samples or
// `out`, returns 0 and leaves `s` untouched. Touches nothing but `s` and
// `out`, so demodulators of distinct lines may run on distinct threads.
int32_t FskDemodulateBlock(FskDemodState* s, const int16_t* samples, int32_t length,
                           uint8_t* out);

}  // namespace trv
