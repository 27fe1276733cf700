// Test signals: dual tones, FSK caller-ID bursts and the shared PCM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

using Samples = std::vector<int16_t>;

// Row and column tone of each key code 0-15, in Hz.
struct KeyTones {
  double row;
  double column;
};
KeyTones TonesOfKey(int code);

// Two sines of the given peaks, rounded to the nearest integer and clipped to 16 bits.
Samples DualTone(double rowHz, double rowPeak, double columnHz, double columnPeak, int count,
                 double startPhase = 0.0);
Samples Silence(int count);
void Append(Samples& to, const Samples& from);

// Phase-continuous binary FSK at 1200 bit/s: `seizureBits` alternating bits
// (starting with 0), `markBits` marks, then each byte framed by a start bit
// and `stopBits` stop bits, least significant bit first.
struct FskTones {
  double mark;
  double space;
};
constexpr FskTones kBell202{1200.0, 2200.0};
constexpr FskTones kV23{1300.0, 2100.0};
Samples FskBits(FskTones tones, double peak, const std::vector<int>& bits);
Samples FskBurst(FskTones tones, double peak, int seizureBits, int markBits,
                 const std::vector<uint8_t>& bytes, int stopBits = 1);


// Raw 16-bit little-endian samples from tests/data/<relative>; empty when it cannot be read.
Samples LoadPcm(const std::string& relative);

}  // namespace trv
