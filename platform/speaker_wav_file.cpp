// The speaker written to a WAV file.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/speaker_output.h"
#include "platform/speaker_volume.h"
#include "platform/thread.h"
#include "platform/wav_file.h"
#include "platform/wave.h"

namespace {

constexpr uint32_t kChunkFrames = 160;
// The most sample data a WAV header can describe, whole frames only; later
// blocks are still posted done but not written.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / kWaveFrameBytes * kWaveFrameBytes;

class SpeakerWavFile final : public WaveOutStream {
 public:
  SpeakerWavFile(const std::string& path, MessageQueue* notify) : path_(path), notify_(notify) {}

  bool Open() {
    std::string error;
    if (writer_.Open(path_, 2, &error)) return true;
    Report(error);
    return false;
  }

  bool SetVolume(uint32_t volume) override {
    volume_.store(volume, std::memory_order_relaxed);
    return true;
  }

  bool Write(WaveHeader* header) override {
    if (header == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t frames = header->dwBufferLength / kWaveFrameBytes;
    for (uint32_t done = 0; done < frames && writable_;) {
      const uint32_t now = std::min(kChunkFrames, frames - done);
      if (data_bytes_ + now * kWaveFrameBytes > kMaxDataBytes) break;
      ApplyWaveVolume(header->lpData + done * kWaveFrameBytes, scaled_, now,
                      volume_.load(std::memory_order_relaxed));
      SamplesFromLittleEndian(scaled_, now * 2, samples_);
      std::string error;
      if (!writer_.Write(samples_, now, &error)) {
        writable_ = false;
        Report(error);
        break;
      }
      data_bytes_ += now * kWaveFrameBytes;
      done += now;
    }
    notify_->Post(kMsgWaveOutDone, reinterpret_cast<uintptr_t>(static_cast<WaveOutStream*>(this)),
                  reinterpret_cast<uintptr_t>(header));
    return true;
  }

  // Blocks are done when written, so none is ever queued.
  void Reset() override {}

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::string error;
      if (!writable_) {
        writer_.Abandon();
      } else if (!writer_.Finish(&error)) {
        Report(error);
      }
    }
    delete this;
  }

 private:
  void Report(const std::string& error) {
    ConsolePrintf("\nTRV_SPEAKER %s: %s", path_.c_str(), error.c_str());
  }

  const std::string path_;
  MessageQueue* notify_;
  std::mutex mutex_;
  WavWriter writer_;
  bool writable_ = true;
  uint64_t data_bytes_ = 0;
  std::atomic<uint32_t> volume_{kFullWaveVolume};
  uint8_t scaled_[kChunkFrames * kWaveFrameBytes] = {};
  int16_t samples_[kChunkFrames * 2] = {};
};

}  // namespace

WaveOutStream* OpenSpeakerWavFile(const std::string& path, MessageQueue* notify) {
  if (notify == nullptr) return nullptr;
  auto* stream = new (std::nothrow) SpeakerWavFile(path, notify);
  if (stream == nullptr) return nullptr;
  if (!stream->Open()) {
    delete stream;
    return nullptr;
  }
  return stream;
}
