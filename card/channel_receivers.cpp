#include "card/channel_receivers.h"

#include "card/card.h"
#include "state/card_context.h"
#include "platform/console.h"
#include "platform/text_escape.h"

namespace trv {

namespace {

// The argument checks the card's receiver calls share; prints the message of
// the first failure. A length of 0 or less fails without a message.
bool ReceiverArgumentsGood(int16_t channel, int16_t length, int16_t max_length, bool pointers_set) {
  if (channel < 0 || channel >= static_cast<int16_t>(kChannelCount)) {
    ConsolePrintf("sChannelNo exceed %d\n", static_cast<int>(kChannelCount));
    return false;
  }
  if (length > max_length) {
    ConsolePrintf("sLength exceed %d\n", static_cast<int>(max_length));
    return false;
  }
  if (!pointers_set) {
    ConsolePrintf("NULL pointer!\n");
    return false;
  }
  return length > 0;
}

// The caller's bytes are untrusted: a control byte is shown, not obeyed.
void EchoTimeChar(char c) {
  char shown[8] = {};
  EscapeByte(c, shown);
  ConsolePrintf("%s  ", shown);
}

}  // namespace

uint8_t DtmfDetect(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength) {
  if (!ReceiverArgumentsGood(sChannelNo, sLength, kDtmfMaxLength, psSamples != nullptr)) {
    return kNoDtmfKey;
  }
  const auto channel = static_cast<uint32_t>(sChannelNo);
  const bool on_hook = GetHookState(channel) == 1;
  return DtmfDetectBlock(&Card.Channel[channel].DtmfDetector, psSamples, sLength, on_hook);
}

void FskDemodReset(int16_t sChannelNo) {
  if (sChannelNo < 0 || sChannelNo >= static_cast<int16_t>(kChannelCount)) return;
  FskDemodInit(&Card.Channel[sChannelNo].FskDemod);
}

uint8_t FskDemodulate(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength,
                      uint8_t* pcBytes) {
  if (!ReceiverArgumentsGood(sChannelNo, sLength, kFskMaxLength,
                             psSamples != nullptr && pcBytes != nullptr)) {
    return 0;
  }
  return static_cast<uint8_t>(
      FskDemodulateBlock(&Card.Channel[sChannelNo].FskDemod, psSamples, sLength, pcBytes));
}

namespace {

// A caller ID from the channel's caller-ID bytes or, failing a complete
// message, its queued keys; the source used is emptied.
int ReadCallerId(ChannelState& ch, void (*echo)(char), char* cidTime, size_t timeSize,
                 char* cidNo, size_t noSize, char* cidName, size_t nameSize) {
  const CidTexts texts{cidTime, timeSize, cidNo, noSize, cidName, nameSize};

  // A snapshot of both queues: each count is loaded first and only entries
  // below it are read, since the capture thread stores an entry before the
  // count that covers it.
  uint8_t message[kQueueCapacity];
  uint32_t message_count = ch.CidCount.load(std::memory_order_acquire);
  if (message_count > kQueueCapacity) message_count = kQueueCapacity;
  for (uint32_t i = 0; i < message_count; ++i)
    message[i] = ch.CidBytes[i].load(std::memory_order_relaxed);

  uint8_t codes[kQueueCapacity];
  const uint32_t quiet_ticks = ch.DtmfCidTimer.load(std::memory_order_relaxed);
  uint32_t code_count = ch.DtmfCount.load(std::memory_order_acquire);
  if (code_count > kQueueCapacity) code_count = kQueueCapacity;
  for (uint32_t i = 0; i < code_count; ++i)
    codes[i] = ch.DtmfDigits[i].load(std::memory_order_relaxed);

  const CidSources sources{message, message_count, codes, code_count, quiet_ticks};
  switch (ParseCallerId(sources, texts, echo)) {
    case CidReading::kNothing:
      return 0;
    case CidReading::kNotAMessage:
      ClearCid(ch);
      return 0;
    case CidReading::kFromMessage:
      ClearCid(ch);
      return 1;
    case CidReading::kFromDtmf:
      ClearDtmf(ch);
      return 1;
  }
  return 0;
}

}  // namespace

int GetCallerIdSized(uint32_t channel, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return 0;
  return ReadCallerId(*ch, EchoTimeChar, cidTime, timeSize, cidNo, noSize, cidName, nameSize);
}

int GetCallerIdSized(ChannelState& ch, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize) {
  return ReadCallerId(ch, nullptr, cidTime, timeSize, cidNo, noSize, cidName, nameSize);
}

int GetCallerId(uint32_t channel, char* cidTime, char* cidNo, char* cidName) {
  return GetCallerIdSized(channel, cidTime, kCidTimeSize, cidNo, kCidNoSize, cidName, kCidNameSize);
}

void CardDecodeFrame(const uint8_t frame[33], int16_t pcm[160], GsmGainDecoderState* decoder) {
  GsmGainDecodeFrame(frame, pcm, Card.AgcMode.load(std::memory_order_relaxed), decoder);
}

}  // namespace trv
