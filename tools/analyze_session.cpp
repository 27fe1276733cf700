#include "tools/analyze_session.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "card/card.h"
#include "card/card_context.h"
#include "card/card_start.h"
#include "card/status_link.h"
#include "detect/caller_id.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/status_driver_protocol.h"
#include "platform/text_escape.h"
#include "platform/wav_file.h"
#include "supervision/supervision_tick.h"

namespace {

constexpr DeviceHandle kStatusHandle = 0x7A1;
constexpr uint32_t kBoxId = 1;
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

DeviceHandle FixedStatusDevice::Open(const char* name) {
  if (name == nullptr || strcasecmp(name, kStatusDeviceName) != 0) return kNoDevice;
  return kStatusHandle;
}

bool FixedStatusDevice::Request(DeviceHandle handle, uint32_t code, const void* in,
                                uint32_t in_size, void* out, uint32_t out_size,
                                uint32_t* returned) {
  if (handle != kStatusHandle) {
    if (returned != nullptr) *returned = 0;
    return false;
  }
  return AnswerOneBoxRequest(kBoxId, status_, code, in, in_size, out, out_size, returned);
}

AnalysisSession::AnalysisSession(bool on_hook)
    : status_device_(on_hook ? 0x00 : kStatusLine0OffHook | kStatusLine1OffHook) {
  ResetCardContext();
  // Channels as card start leaves them; the first tick then reads the status
  // byte and takes every line's hook bit as changed.
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) InitChannel(channel);
  SetDeviceIoService(&status_device_);
  SetConsoleIo(&console_);
  CaptureStateInit(&capture_);
  std::memset(data_, 0, sizeof data_);
  header_.lpData = data_;
  header_.dwBufferLength = kBufferBytes;
  header_.dwBytesRecorded = kBufferBytes;
}

AnalysisSession::~AnalysisSession() {
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) CloseRecordFile(channel);
  CloseStatusDevice();
  SetConsoleIo(nullptr);
  SetDeviceIoService(nullptr);
}

void AnalysisSession::Analyze(const int16_t stereo[kAnalysisBufferSamples],
                              std::vector<AnalysisEvent>* events) {
  SamplesToLittleEndian(stereo, kAnalysisBufferSamples, data_);
  ProcessCaptureBuffer(capture_, header_);
  SupervisionTick();
  for (uint32_t line = 0; line < kChannelCount; ++line) PollLine(line, events);
  ++frames_;
}

void AnalysisSession::PollLine(uint32_t line, std::vector<AnalysisEvent>* events) {
  AnalysisEvent event;
  event.frame = frames_;
  event.line = line;

  // Every key queued so far is read now, so that each gets the time of the
  // buffer it came in; the query consumes keys A to D without reporting them.
  ChannelState& ch = Card.Channel[line];
  while (ch.DtmfReadIndex.load(std::memory_order_relaxed) <
         ch.DtmfCount.load(std::memory_order_acquire)) {
    int code = GetDtmfDigit(line);
    if (code == kNoDigit) continue;
    event.kind = AnalysisEvent::Kind::kDtmf;
    event.key = kKeyCharacters[code & 0x0F];
    events->push_back(event);
  }

  // The tick latches a ring again on every tick of a burst; one event marks
  // the burst's first latch.
  const bool ringing = GetRingState(line) == 1;
  if (ringing && !ringing_[line]) {
    event.kind = AnalysisEvent::Kind::kRing;
    events->push_back(event);
  }
  ringing_[line] = ringing;

  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  if (GetCallerIdSized(line, time, sizeof time, number, sizeof number, name, sizeof name) == 1) {
    event.kind = AnalysisEvent::Kind::kCallerId;
    event.time = time;
    event.number = number;
    event.name = name;
    events->push_back(event);
  }
}
