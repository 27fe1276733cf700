// Playback streams on ALSA: a thread per stream scales the oldest queued
// block by the volume word, 20 ms at a time, writes it to the PCM and posts
// the block done once all of it is in the PCM's ring. The ring is kept short
// (80 ms) so that done blocks still bound the delay to the speaker.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/linux/wave_alsa.h"
#include "platform/linux/wave_alsa_pcm.h"
#include "platform/speaker_volume.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "platform/wave_header_queue.h"

namespace trv {

namespace {

constexpr snd_pcm_uframes_t kPlaybackRingFrames = 4 * kAlsaPeriodFrames;
constexpr snd_pcm_uframes_t kPlaybackStartFrames = 2 * kAlsaPeriodFrames;

class AlsaWaveOut final : public WaveOutStream {
 public:
  explicit AlsaWaveOut(MessageQueue* notify) : notify_(notify) {}

  bool Open(const char* name, snd_config_t* config) {
    if (!pcm_.Open(name, config, SND_PCM_STREAM_PLAYBACK, kPlaybackRingFrames,
                   kPlaybackStartFrames)) {
      problem_ = pcm_.Problem();
      return false;
    }
    if (!StartPlaying()) {
      problem_ = "cannot start its thread";
      return false;
    }
    return true;
  }
  const std::string& Problem() const { return problem_; }

  bool SetVolume(uint32_t volume) override {
    volume_.store(volume, std::memory_order_relaxed);
    return true;
  }

  bool Write(WaveHeader* header) override {
    if (header == nullptr || !playing_.load(std::memory_order_relaxed)) return false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!queue_.Push(header)) return false;
    }
    pcm_.Wake();
    return true;
  }

  void Reset() override {
    std::lock_guard<std::mutex> control(control_mutex_);
    StopPlaying();
    if (snd_pcm_prepare(pcm_.Pcm()) >= 0) StartPlaying();
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> control(control_mutex_);
      StopPlaying();
    }
    delete this;
  }

 private:
  bool StartPlaying() {
    stopping_.store(false, std::memory_order_relaxed);
    playing_.store(true, std::memory_order_relaxed);  // before the thread, which may clear it
    if (StartThread(thread_, [this] { Run(); })) return true;
    playing_.store(false, std::memory_order_relaxed);
    return false;
  }

  // Ends the thread, silences the PCM and gives back every queued block.
  void StopPlaying() {
    playing_.store(false, std::memory_order_relaxed);
    if (thread_.joinable()) {
      stopping_.store(true, std::memory_order_relaxed);
      pcm_.Wake();
      thread_.join();
    }
    snd_pcm_drop(pcm_.Pcm());
    for (;;) {
      WaveHeader* header = nullptr;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        header = queue_.Pop();
      }
      if (header == nullptr) break;
      PostDone(header);
    }
  }

  void PostDone(WaveHeader* header) {
    notify_->Post(kMsgWaveOutDone, reinterpret_cast<uintptr_t>(static_cast<WaveOutStream*>(this)),
                  reinterpret_cast<uintptr_t>(header));
  }

  void Run() {
    bool failed = false;
    uint32_t block_sent = 0;   // frames of the oldest block in the ring
    uint32_t chunk_frames = 0;  // frames scaled into chunk_
    uint32_t chunk_sent = 0;    // of those, frames in the ring
    while (!stopping_.load(std::memory_order_relaxed)) {
      WaveHeader* header = nullptr;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        header = queue_.Front();
      }
      if (header == nullptr || failed) {
        // Failed: the blocks stay queued until Reset or Close gives them back.
        pcm_.Wait(false);
        continue;
      }
      const uint32_t frames = header->dwBufferLength / kWaveFrameBytes;
      if (chunk_sent == chunk_frames) {
        if (block_sent == frames) {
          {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            queue_.Pop();
          }
          PostDone(header);
          block_sent = 0;
          continue;
        }
        chunk_frames = std::min<uint32_t>(kAlsaPeriodFrames, frames - block_sent);
        chunk_sent = 0;
        ApplyWaveVolume(header->lpData + block_sent * kWaveFrameBytes, chunk_, chunk_frames,
                        volume_.load(std::memory_order_relaxed));
      }
      snd_pcm_sframes_t put =
          snd_pcm_writei(pcm_.Pcm(), chunk_ + chunk_sent * kWaveFrameBytes, chunk_frames - chunk_sent);
      if (put == -EAGAIN) {
        pcm_.Wait(true);
        continue;
      }
      if (put < 0) {
        if (!pcm_.Recover(static_cast<int>(put))) {
          failed = true;
          playing_.store(false, std::memory_order_relaxed);  // Write refuses from now on
        }
        continue;
      }
      chunk_sent += static_cast<uint32_t>(put);
      block_sent += static_cast<uint32_t>(put);
    }
  }

  MessageQueue* notify_;
  AlsaWavePcm pcm_;
  std::mutex control_mutex_;  // Reset and Close
  std::mutex queue_mutex_;
  WaveHeaderQueue queue_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> playing_{false};
  std::atomic<uint32_t> volume_{kFullWaveVolume};
  uint8_t chunk_[kAlsaPeriodFrames * kWaveFrameBytes] = {};  // the thread's
  std::string problem_;  // why Open failed
};

}  // namespace

WaveOutStream* OpenAlsaWaveOut(const char* pcm_name, snd_config_t* config, MessageQueue* notify,
                               std::string* problem) {
  if (pcm_name == nullptr || notify == nullptr) return nullptr;
  auto* stream = new (std::nothrow) AlsaWaveOut(notify);
  if (stream == nullptr) {
    if (problem != nullptr) *problem = "out of memory";
    return nullptr;
  }
  if (!stream->Open(pcm_name, config)) {
    if (problem != nullptr) *problem = stream->Problem();
    delete stream;
    return nullptr;
  }
  return stream;
}

}  // namespace trv
