// Helpers shared by the audio tests: test data, stereo buffers, the channel
// set-up of card start, the frame pool, scratch files and recorded message boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/wave_buffer.h"
#include "platform/thread.h"

namespace trv {

// The bytes of tests/data/<relative>; empty when the file is missing.
std::vector<uint8_t> LoadTestData(const std::string& relative);
// 16-bit little-endian samples of tests/data/<relative>.
std::vector<int16_t> LoadTestSamples(const std::string& relative);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A capture buffer of 160 stereo frames: line 1 first, line 0 second.
struct StereoBuffer {
  StereoBuffer();
  // Sets frame k to (line1[k], line0[k]) and the recorded count to `recorded`.
  void Fill(const int16_t* line0, const int16_t* line1, uint32_t recorded = kBufferBytes);
  void FillConstant(int16_t line0, int16_t line1, uint32_t recorded = kBufferBytes);
  WaveBuffer buffer;
};

// Both channels as card start leaves them: settled on hook, energy threshold
// 2, LineHistory 1, queues empty, detectors reset.
void InitChannelsLikeCardStart();

// Puts 10 new frames into FreeFrames; DeleteAllFrames empties both lists.
void FillFramePool();
void DeleteAllFrames();

// A folder of its own under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

// Records every message box text while it lives (from any thread).
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  std::vector<std::string> Texts();

 private:
  static void Hook(const char* text);
  static std::mutex mutex_;
  static std::vector<std::string> texts_;
};

// Spins (sleeping 1 ms a turn) until `done` holds or 10 s have passed; the
// result is `done`'s last value. For waits on another thread's progress.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return done();
    SleepMs(1);
  }
  return true;
}

}  // namespace trv
