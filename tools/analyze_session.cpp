#include "tools/analyze_session.h"

#include <cstdio>
#include <cstring>

#include "card/channel_receivers.h"
#include "detect/caller_id.h"
#include "platform/status_driver_protocol.h"
#include "platform/text_escape.h"
#include "platform/wav_file.h"
#include "supervision/channel_queries.h"
#include "supervision/supervision_tick.h"

namespace trv {

namespace {

constexpr int kNoDigit = 0xFF;
constexpr char kKeyCharacters[] = "0123456789ABCD*#";
constexpr uint64_t kFramesPerSecond = 50;

}  // namespace

std::string FormatAnalysisEvent(const AnalysisEvent& event) {
  // The time is exact in hundredths: every buffer is 2 of them.
  const uint64_t end = event.frame + 1;
  char head[64];
  std::snprintf(head, sizeof head, "%llu.%02u line%u ",
                static_cast<unsigned long long>(end / kFramesPerSecond),
                static_cast<unsigned>(end % kFramesPerSecond * 2), event.line);
  std::string text = head;
  switch (event.kind) {
    case AnalysisEvent::Kind::kDtmf:
      text += "dtmf ";
      text.push_back(event.key);
      break;
    case AnalysisEvent::Kind::kRing:
      text += "ring";
      break;
    case AnalysisEvent::Kind::kCallerId:
      text += "cid time=";
      AppendEscapedText(&text, event.time, HighBytes::kEscape);
      text += " number=";
      AppendEscapedText(&text, event.number, HighBytes::kEscape);
      text += " name=";
      AppendEscapedText(&text, event.name, HighBytes::kEscape);
      break;
  }
  return text;
}

AnalysisSession::AnalysisSession(bool on_hook)
    : card_(std::make_unique<CardContext>()),
      status_(on_hook ? 0x00 : kStatusLine0OffHook | kStatusLine1OffHook) {
  // Channels as card start leaves them; the first tick then takes every
  // line's hook bit as changed.
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) InitChannel(*card_, channel);
  CaptureStateInit(&capture_);
  std::memset(data_, 0, sizeof data_);
  header_.lpData = data_;
  header_.dwBufferLength = kBufferBytes;
  header_.dwBytesRecorded = kBufferBytes;
}

AnalysisSession::~AnalysisSession() {
  for (ChannelState& ch : card_->Channel) CloseRecordFile(ch);
}

void AnalysisSession::Analyze(const int16_t stereo[kAnalysisBufferSamples],
                              std::vector<AnalysisEvent>* events) {
  SamplesToLittleEndian(stereo, kAnalysisBufferSamples, data_);
  ProcessCaptureBuffer(*card_, capture_, header_);
  SupervisionTick(*card_, status_);
  for (uint32_t line = 0; line < kChannelCount; ++line) PollLine(line, events);
  ++frames_;
}

void AnalysisSession::PollLine(uint32_t line, std::vector<AnalysisEvent>* events) {
  AnalysisEvent event;
  event.frame = frames_;
  event.line = line;

  // Every key queued so far is read now, so that each gets the time of the
  // buffer it came in; the query consumes keys A to D without reporting them.
  ChannelState& ch = card_->Channel[line];
  while (ch.DtmfReadIndex.load(std::memory_order_relaxed) <
         ch.DtmfCount.load(std::memory_order_acquire)) {
    int code = GetDtmfDigit(ch);
    if (code == kNoDigit) continue;
    event.kind = AnalysisEvent::Kind::kDtmf;
    event.key = kKeyCharacters[code & 0x0F];
    events->push_back(event);
  }

  // The tick latches a ring again on every tick of a burst; one event marks
  // the burst's first latch.
  const bool ringing = GetRingState(ch) == 1;
  if (ringing && !ringing_[line]) {
    event.kind = AnalysisEvent::Kind::kRing;
    events->push_back(event);
  }
  ringing_[line] = ringing;

  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  if (GetCallerIdSized(ch, time, sizeof time, number, sizeof number, name, sizeof name) == 1) {
    event.kind = AnalysisEvent::Kind::kCallerId;
    event.time = time;
    event.number = number;
    event.name = name;
    events->push_back(event);
  }
}

}  // namespace trv
