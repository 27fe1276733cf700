/*
 * Chooses between a complete FSK caller-ID message and queued DTMF keys, copying what it finds
 * into three caller buffers through TextOut, which drops bytes beyond each buffer's room.
 * ParseCallerId checks the buffers and the first byte, and falls back to DTMF digits only while
 * the message is incomplete; ReadSdmf and ReadMdmf walk the message body from byte 2.
 */
#include "detect/caller_id.h"

#include <cstdint>

namespace trv {

namespace {

constexpr uint8_t kSdmfType = 0x04;
constexpr uint8_t kMdmfType = 0x80;
constexpr uint8_t kParamDateTime = 1;
constexpr uint8_t kParamNumber = 2;
constexpr uint8_t kParamName = 7;
constexpr uint32_t kMdmfParamLimit = 32;  // a parameter this long or longer is skipped
constexpr uint32_t kMdmfMaxParams = 3;
constexpr uint32_t kSdmfTimeBytes = 8;
constexpr uint32_t kSdmfMaxLength = 39;  // at most 31 number characters
constexpr uint32_t kDtmfCidQuietTicks = 20;

// A caller buffer filled from the front; bytes beyond its room are dropped
// so that the terminating zero always fits.
class TextOut {
 public:
  // ParseCallerId builds these only after TextsUsable refused a size of 0, so the zero always has
  // room.
  TextOut(char* buffer, size_t size) : buffer_(buffer), room_(size - 1) {}
  void Append(char c) {
    if (used_ < room_) buffer_[used_++] = c;
  }
  void Terminate() { buffer_[used_] = '\0'; }

 private:
  char* buffer_;
  size_t room_;
  size_t used_ = 0;
};

void ReadSdmf(const uint8_t* msg, uint32_t length, TextOut& time, TextOut& number,
              void (*echoTimeChar)(char)) {
  const uint32_t time_bytes = length < kSdmfTimeBytes ? length : kSdmfTimeBytes;
  for (uint32_t i = 0; i < time_bytes; ++i) {
    const char c = static_cast<char>(msg[2 + i]);
    if (echoTimeChar != nullptr) echoTimeChar(c);
    time.Append(c);
  }
  // The number follows the time only for length 8 to 39; length 18 copies msg[10..19], ten
  // characters.
  if (length >= kSdmfTimeBytes && length <= kSdmfMaxLength) {
    for (uint32_t i = 2 + kSdmfTimeBytes; i < 2 + length; ++i)
      number.Append(static_cast<char>(msg[i]));
  }
}

void ReadMdmf(const uint8_t* msg, uint32_t length, TextOut& time, TextOut& number,
              TextOut& name) {
  const uint32_t data_end = 2 + length;  // one past the last data byte
  uint32_t pos = 2;
  for (uint32_t param = 0; param < kMdmfMaxParams; ++param) {
    // Stops when fewer than two body bytes remain: with data_end 12 and pos 11 the length byte
    // would be the checksum.
    if (pos + 1 >= data_end) break;  // type and length must both be data bytes
    const uint8_t type = msg[pos];
    const uint32_t size = msg[pos + 1];
    TextOut* target = nullptr;
    if (type == kParamDateTime) target = &time;
    if (type == kParamNumber) target = &number;
    if (type == kParamName) target = &name;
    // Unknown types and parameters of 32 bytes or more are skipped by their length; copying also
    // stops at data_end, so an overlong size never reads the checksum.
    if (target != nullptr && size < kMdmfParamLimit) {
      for (uint32_t i = pos + 2; i < pos + 2 + size && i < data_end; ++i) {
        target->Append(static_cast<char>(msg[i]));
      }
    }
    pos += size + 2;
  }
}

bool TextsUsable(const CidTexts& t) {
  return t.time != nullptr && t.number != nullptr && t.name != nullptr && t.timeSize != 0 &&
         t.numberSize != 0 && t.nameSize != 0;
}

}  // namespace

CidReading ParseCallerId(const CidSources& sources, const CidTexts& texts,
                         void (*echoTimeChar)(char c)) {
  if (!TextsUsable(texts)) return CidReading::kNothing;

  const uint8_t* msg = sources.message;
  const uint32_t count = msg != nullptr ? sources.messageCount : 0;
  const uint8_t type = count > 0 ? msg[0] : 0;
  // Only three or more bytes are judged; one or two bytes may still grow into a message.
  if (count > 2 && type != kSdmfType && type != kMdmfType) return CidReading::kNotAMessage;

  TextOut time(texts.time, texts.timeSize);
  TextOut number(texts.number, texts.numberSize);
  TextOut name(texts.name, texts.nameSize);
  const uint32_t length = count >= 2 ? msg[1] : 0;
  // The message is complete once type, length, the body and the checksum have come: length 10
  // needs 13 bytes. Until then the DTMF keys are tried.
  if (count < 3 || count < length + 3) {
    const uint32_t keys = sources.dtmfCodes != nullptr ? sources.dtmfCount : 0;
    // Keys need more than 20 quiet ticks and at least two codes; each code keeps its low four
    // bits, and only 0-9 become digits.
    if (sources.dtmfQuietTicks <= kDtmfCidQuietTicks || keys < 2) return CidReading::kNothing;
    for (uint32_t i = 0; i < keys; ++i) {
      const uint8_t code = sources.dtmfCodes[i] & 0x0F;
      if (code < 10) number.Append(static_cast<char>('0' + code));
    }
    time.Terminate();
    number.Terminate();
    name.Terminate();
    return CidReading::kFromDtmf;
  }

  if (type == kSdmfType) {
    ReadSdmf(msg, length, time, number, echoTimeChar);
  } else {
    ReadMdmf(msg, length, time, number, name);
  }
  time.Terminate();
  number.Terminate();
  name.Terminate();
  return CidReading::kFromMessage;
}

}  // namespace trv
