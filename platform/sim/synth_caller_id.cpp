/*
 * Builds caller ID messages and plays them as FSK samples. SdmfMessage or MdmfMessage lays out the
 * bytes and WithChecksum ends them. FskBurstBits turns a message into the bits to send. The caller
 * points an FskBurstState at those bits and calls AddFskBurst block by block; position and phase
 * carry over between calls until FskBurstSamples(bit_count) samples are out. The bits must outlive
 * the state that points at them.
 */
#include "platform/sim/synth_caller_id.h"

#include "platform/sim/synth_oscillator.h"

namespace trv {

namespace {

constexpr uint32_t kBitsPerSecond = 1200;
constexpr double kMarkHz = 1200.0;
constexpr double kSpaceHz = 2200.0;
constexpr uint8_t kSdmfType = 0x04;
constexpr uint8_t kMdmfType = 0x80;
constexpr uint8_t kParamDateTime = 1;
constexpr uint8_t kParamNumber = 2;
constexpr uint8_t kParamName = 7;

// A parameter is its type byte, a length byte and the text bytes, so parameters follow one another
// with no separator.
void AppendParameter(std::vector<uint8_t>* data, uint8_t type, const std::string& text) {
  data->push_back(type);
  data->push_back(static_cast<uint8_t>(text.size()));
  data->insert(data->end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> WithChecksum(std::vector<uint8_t> message) {
  uint8_t sum = 0;
  for (uint8_t b : message) sum = static_cast<uint8_t>(sum + b);
  // E.g. bytes 0x04 0x01 0x30 sum to 0x35, so 0xCB is appended and the total is 0x100, which is 0
  // modulo 256. A sum of 0 appends 0.
  message.push_back(static_cast<uint8_t>(0x100 - sum));
  return message;
}

std::vector<uint8_t> SdmfMessage(const std::string& date_time, const std::string& number) {
  std::vector<uint8_t> message{kSdmfType, static_cast<uint8_t>(date_time.size() + number.size())};
  message.insert(message.end(), date_time.begin(), date_time.end());
  message.insert(message.end(), number.begin(), number.end());
  return WithChecksum(std::move(message));
}

std::vector<uint8_t> MdmfMessage(const std::string& date_time, const std::string& number,
                                 const std::string& name) {
  std::vector<uint8_t> data;
  AppendParameter(&data, kParamDateTime, date_time);
  AppendParameter(&data, kParamNumber, number);
  if (!name.empty()) AppendParameter(&data, kParamName, name);
  std::vector<uint8_t> message{kMdmfType, static_cast<uint8_t>(data.size())};
  message.insert(message.end(), data.begin(), data.end());
  return WithChecksum(std::move(message));
}

std::vector<uint8_t> FskBurstBits(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> bits;
  bits.reserve(kFskSeizureBits + kFskMarkBits + 10 * message.size());
  for (uint32_t i = 0; i < kFskSeizureBits; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  bits.insert(bits.end(), kFskMarkBits, 1);
  for (uint8_t byte : message) {
    bits.push_back(0);
    // Byte 0x04 goes out as 0, then 0 0 1 0 0 0 0 0, then 1: ten bits a byte, as reserved above.
    for (int i = 0; i < 8; ++i) bits.push_back(static_cast<uint8_t>((byte >> i) & 1));
    bits.push_back(1);
  }
  return bits;
}

uint64_t FskBurstSamples(uint64_t bit_count) {
  // The first sample past the last bit: ceil(bit_count * 8000 / 1200).
  return (bit_count * kSynthRate + kBitsPerSecond - 1) / kBitsPerSecond;
}

void AddFskBurst(FskBurstState* burst, int64_t* acc, uint32_t count) {
  static const uint32_t kMarkStep = PhaseStep(kMarkHz);
  static const uint32_t kSpaceStep = PhaseStep(kSpaceHz);
  const uint64_t end = FskBurstSamples(burst->bit_count);
  for (uint32_t i = 0; i < count && burst->position < end; ++i, ++burst->position) {
    // Bits 0 and 1 span samples 0-6 and 7-13. Because position stays below end, this index stays
    // below bit_count.
    const uint64_t bit = burst->position * kBitsPerSecond / kSynthRate;
    acc[i] += RoundSample(kFskPeak * SineOfPhase(burst->phase));
    // The phase runs on across bit boundaries and only its step changes, so a switch between 1200
    // and 2200 Hz makes no jump in the wave.
    burst->phase += burst->bits[bit] != 0 ? kMarkStep : kSpaceStep;
  }
}

}  // namespace trv
