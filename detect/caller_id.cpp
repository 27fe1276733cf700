#include "detect/caller_id.h"

#include <cstdint>

#include "state/card_context.h"
#include "supervision/channel_queries.h"
#include "platform/console.h"
#include "platform/text_escape.h"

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

// Reads the caller-ID bytes as they were when the count was loaded; the
// capture thread stored each byte before the count that covers it.
class CidMessage {
 public:
  CidMessage(const ChannelState& ch, uint32_t count) : ch_(ch), count_(count) {}
  uint32_t count() const { return count_; }
  uint8_t At(uint32_t offset) const { return ch_.CidBytes[offset].load(std::memory_order_relaxed); }

 private:
  const ChannelState& ch_;
  uint32_t count_;
};

void ReadSdmf(const CidMessage& msg, uint32_t length, bool echo, TextOut& time, TextOut& number) {
  const uint32_t time_bytes = length < kSdmfTimeBytes ? length : kSdmfTimeBytes;
  for (uint32_t i = 0; i < time_bytes; ++i) {
    const char c = static_cast<char>(msg.At(2 + i));
    // The caller's bytes are untrusted: a control byte is shown, not obeyed.
    if (echo) {
      char shown[8] = {};
      EscapeByte(c, shown);
      ConsolePrintf("%s  ", shown);
    }
    time.Append(c);
  }
  if (length >= kSdmfTimeBytes && length <= kSdmfMaxLength) {
    for (uint32_t i = 2 + kSdmfTimeBytes; i < 2 + length; ++i)
      number.Append(static_cast<char>(msg.At(i)));
  }
}

void ReadMdmf(const CidMessage& msg, uint32_t length, TextOut& time, TextOut& number,
              TextOut& name) {
  const uint32_t data_end = 2 + length;  // one past the last data byte
  uint32_t pos = 2;
  for (uint32_t param = 0; param < kMdmfMaxParams; ++param) {
    if (pos + 1 >= data_end) break;  // type and length must both be data bytes
    const uint8_t type = msg.At(pos);
    const uint32_t size = msg.At(pos + 1);
    TextOut* target = nullptr;
    if (type == kParamDateTime) target = &time;
    if (type == kParamNumber) target = &number;
    if (type == kParamName) target = &name;
    if (target != nullptr && size < kMdmfParamLimit) {
      for (uint32_t i = pos + 2; i < pos + 2 + size && i < data_end; ++i) {
        target->Append(static_cast<char>(msg.At(i)));
      }
    }
    pos += size + 2;
  }
}

// The DTMF keys queued on hook, digits only. Returns false when they are not
// (yet) a caller ID.
bool ReadDtmfCid(ChannelState& ch, TextOut& number) {
  const uint32_t timer = ch.DtmfCidTimer.load(std::memory_order_relaxed);
  uint32_t count = ch.DtmfCount.load(std::memory_order_acquire);
  if (timer <= kDtmfCidQuietTicks || count < 2) return false;
  if (count > kQueueCapacity) count = kQueueCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t code = ch.DtmfDigits[i].load(std::memory_order_relaxed) & 0x0F;
    if (code < 10) number.Append(static_cast<char>('0' + code));
  }
  return true;
}

}  // namespace

static int ReadCallerId(ChannelState& channel, bool echo, char* cidTime, size_t timeSize, char* cidNo,
                        size_t noSize, char* cidName, size_t nameSize) {
  ChannelState* ch = &channel;
  if (cidTime == nullptr || cidNo == nullptr || cidName == nullptr || timeSize == 0 ||
      noSize == 0 || nameSize == 0) {
    return 0;
  }

  uint32_t count = ch->CidCount.load(std::memory_order_acquire);
  if (count > kQueueCapacity) count = kQueueCapacity;
  const CidMessage msg(*ch, count);
  TextOut time(cidTime, timeSize);
  TextOut number(cidNo, noSize);
  TextOut name(cidName, nameSize);

  const uint8_t type = count > 0 ? msg.At(0) : 0;
  if (count > 2 && type != kSdmfType && type != kMdmfType) {
    ClearCid(*ch);
    return 0;
  }
  const uint32_t length = count >= 2 ? msg.At(1) : 0;
  if (count < 3 || count < length + 3) {
    if (!ReadDtmfCid(*ch, number)) return 0;
    time.Terminate();
    number.Terminate();
    name.Terminate();
    ClearDtmf(*ch);
    return 1;
  }

  if (type == kSdmfType) {
    ReadSdmf(msg, length, echo, time, number);
  } else {
    ReadMdmf(msg, length, time, number, name);
  }
  time.Terminate();
  number.Terminate();
  name.Terminate();
  ClearCid(*ch);
  return 1;
}

int GetCallerIdSized(uint32_t channel, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return 0;
  return ReadCallerId(*ch, true, cidTime, timeSize, cidNo, noSize, cidName, nameSize);
}

int ReadCallerIdSized(ChannelState& ch, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                      char* cidName, size_t nameSize) {
  return ReadCallerId(ch, false, cidTime, timeSize, cidNo, noSize, cidName, nameSize);
}

int GetCallerId(uint32_t channel, char* cidTime, char* cidNo, char* cidName) {
  return GetCallerIdSized(channel, cidTime, kCidTimeSize, cidNo, kCidNoSize, cidName, kCidNameSize);
}
