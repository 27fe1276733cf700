// The card's own signal path driven by a recorded stream instead of the box.
//
// Per 20 ms of file time: ProcessCaptureBuffer on one 640-byte buffer, one
// SupervisionTick with a fixed status byte, then the queries the console
// polls (GetDtmfDigit, GetRingState, GetCallerIdSized) for line 0 and then
// line 1. No thread, timer or device is started, and nothing is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/capture_pipeline.h"
#include "state/card_context.h"

namespace trv {

constexpr uint32_t kAnalysisBufferSamples = 2 * kFrameSamples;  // interleaved, line 1 first

struct AnalysisEvent {
  enum class Kind { kDtmf, kRing, kCallerId };
  uint64_t frame = 0;  // the 20 ms buffer after which the event was seen, from 0
  uint32_t line = 0;
  Kind kind = Kind::kDtmf;
  char key = 0;        // kDtmf: '0'-'9', '*' or '#'
  std::string time;    // kCallerId: the three texts as the card gave them
  std::string number;
  std::string name;
};

// One event line without its line feed, times at the end of the buffer:
//   "<s.ss> line<N> dtmf <key>", "<s.ss> line<N> ring",
//   "<s.ss> line<N> cid time=<text> number=<text> name=<text>".
// Caller-ID bytes outside printable ASCII, and the backslash, appear as \xNN
// so that every event stays on one line.
std::string FormatAnalysisEvent(const AnalysisEvent& event);

// One analysis run over a card context of its own: sessions are independent
// of each other and of the process's card, so several may run at once on
// distinct threads.
class AnalysisSession {
 public:
  // Puts the session's card in the state card start leaves it in (channels
  // and detectors initialised, nothing monitored or played, built-in
  // settings), with both lines off hook, or on hook when `on_hook`.
  explicit AnalysisSession(bool on_hook);
  // Closes the record files.
  ~AnalysisSession();
  AnalysisSession(const AnalysisSession&) = delete;
  AnalysisSession& operator=(const AnalysisSession&) = delete;

  // Runs 20 ms of the box's stream (160 stereo frames, line 1 first in each)
  // through the card and appends the events seen to `events`, in order.
  void Analyze(const int16_t stereo[kAnalysisBufferSamples], std::vector<AnalysisEvent>* events);
  // Buffers analysed so far.
  uint64_t Frames() const { return frames_; }
  // A line of the session's card, to record it (OpenRecordFile) before the
  // first buffer.
  ChannelState& Line(uint32_t line) { return card_->Channel[line]; }

 private:
  void PollLine(uint32_t line, std::vector<AnalysisEvent>* events);

  std::unique_ptr<CardContext> card_;
  uint8_t status_;
  CaptureState capture_;
  WaveHeader header_;
  uint8_t data_[kBufferBytes];
  bool ringing_[kChannelCount] = {};
  uint64_t frames_ = 0;
};

}  // namespace trv
