// The card's own signal path driven by a recorded stream instead of the box.
//
// Per 20 ms of file time: ProcessCaptureBuffer on one 640-byte buffer, one
// SupervisionTick, then the queries the console polls (GetDtmfDigit,
// GetRingState, GetCallerIdSized) for line 0 and then line 1. No thread,
// timer or device is started; the status byte comes from a stand-in status
// driver and the card's console output is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/capture_pipeline.h"
#include "platform/console.h"
#include "platform/device_io.h"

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

// Answers the status driver's device-list and status requests with one box
// whose status byte is fixed.
class FixedStatusDevice final : public DeviceIoService {
 public:
  explicit FixedStatusDevice(uint8_t status) : status_(status) {}
  DeviceHandle Open(const char* name) override;
  bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* returned) override;
  void Close(DeviceHandle) override {}

 private:
  uint8_t status_;
};

// A console without keys that drops whatever the card prints.
class SilentConsole final : public ConsoleIo {
 public:
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return true; }
  void Write(const char*, size_t) override {}
  void Pause(uint32_t) override {}
};

// One analysis run over the process-wide card. Only one session may exist at
// a time, and nothing else may drive the card while it does.
class AnalysisSession {
 public:
  // Puts the card context in the state card start leaves it in (channels and
  // detectors initialised, nothing monitored or played, built-in settings),
  // with both lines off hook, or on hook when `on_hook`; installs the status
  // device and the silent console.
  explicit AnalysisSession(bool on_hook);
  // Closes the record files and restores the default status device and console.
  ~AnalysisSession();
  AnalysisSession(const AnalysisSession&) = delete;
  AnalysisSession& operator=(const AnalysisSession&) = delete;

  // Runs 20 ms of the box's stream (160 stereo frames, line 1 first in each)
  // through the card and appends the events seen to `events`, in order.
  void Analyze(const int16_t stereo[kAnalysisBufferSamples], std::vector<AnalysisEvent>* events);
  // Buffers analysed so far.
  uint64_t Frames() const { return frames_; }

 private:
  void PollLine(uint32_t line, std::vector<AnalysisEvent>* events);

  FixedStatusDevice status_device_;
  SilentConsole console_;
  CaptureState capture_;
  WaveHeader header_;
  uint8_t data_[kBufferBytes];
  bool ringing_[kChannelCount] = {};
  uint64_t frames_ = 0;
};
