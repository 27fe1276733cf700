// Bell 202 caller ID as a line carries it between rings: phase-continuous
// FSK at 1200 bit/s, mark 1200 Hz, space 2200 Hz.
//
// The burst is a channel seizure of 300 alternating bits (0 first), 180 mark
// bits, then every byte of the message framed by a start bit (space) and a
// stop bit (mark), least significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

constexpr uint32_t kFskSeizureBits = 300;
constexpr uint32_t kFskMarkBits = 180;
// About -30 dB below full scale, some 14 dB under DTMF keys, as on a real
// line. The demodulator levels its input, so any level above a whisper is
// received; what sets this one is the card's other receivers. Halved by the
// capture path the burst's frames have an energy of about 200: under the
// ring threshold (600 by default), so the burst between two rings is not
// taken for ringing, and under the key gate (250), so that what the on-hook
// DTMF receiver makes of the alternating seizure bits is never queued.
constexpr double kFskPeak = 1000.0;

// SDMF (type 0x04): the date-time characters then the number.
std::vector<uint8_t> SdmfMessage(const std::string& date_time, const std::string& number);
// MDMF (type 0x80): parameters 1 date-time, 2 number and, when not empty,
// 7 name.
std::vector<uint8_t> MdmfMessage(const std::string& date_time, const std::string& number,
                                 const std::string& name);
// The message with its checksum byte appended: the two's complement of the
// byte sum, so that all bytes including it sum to 0 modulo 256.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> message);

// The burst's bits in order of sending, 1 = mark.
std::vector<uint8_t> FskBurstBits(const std::vector<uint8_t>& message);
// Samples that `bit_count` bits last: bit k covers samples n with
// n * 1200 / 8000 == k.
uint64_t FskBurstSamples(uint64_t bit_count);

// A burst being sent; `position` counts its samples from 0.
struct FskBurstState {
  const uint8_t* bits = nullptr;
  uint64_t bit_count = 0;
  uint64_t position = 0;
  uint32_t phase = 0;
};

// Adds the next `count` samples of the burst to `acc` (nothing past its end).
void AddFskBurst(FskBurstState* burst, int64_t* acc, uint32_t count);

}  // namespace trv
