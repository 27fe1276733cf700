// Capture streams on ALSA: a thread per running stream reads the PCM into the
// oldest queued buffer and posts each full one. While no buffer is queued the
// audio waits in the PCM's ring (200 ms); when the ring overruns, what it held
// is lost and capture starts afresh, and the frames lost are reported with the
// next buffer posted.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/linux/wave_alsa.h"
#include "platform/linux/wave_alsa_pcm.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "platform/wave_header_queue.h"

namespace trv {

namespace {

constexpr snd_pcm_uframes_t kCaptureRingFrames = 10 * kAlsaPeriodFrames;

class AlsaWaveIn final : public WaveInStream {
 public:
  explicit AlsaWaveIn(MessageQueue* notify) : notify_(notify) {}

  bool Open(const char* name, snd_config_t* config) {
    return pcm_.Open(name, config, SND_PCM_STREAM_CAPTURE, kCaptureRingFrames, 0);
  }
  const std::string& Problem() const { return pcm_.Problem(); }

  bool AddBuffer(WaveHeader* header) override {
    if (header == nullptr) return false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!queue_.Push(header)) return false;
    }
    pcm_.Wake();
    return true;
  }

  bool Start() override {
    std::lock_guard<std::mutex> control(control_mutex_);
    if (thread_.joinable()) return true;
    snd_pcm_t* pcm = pcm_.Pcm();
    if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm) < 0) return false;
    if (snd_pcm_start(pcm) < 0) return false;
    stopping_.store(false, std::memory_order_relaxed);
    if (!StartThread(thread_, [this] { Run(); })) {
      snd_pcm_drop(pcm);
      return false;
    }
    return true;
  }

  void Reset() override {
    std::lock_guard<std::mutex> control(control_mutex_);
    if (thread_.joinable()) {
      stopping_.store(true, std::memory_order_relaxed);
      pcm_.Wake();
      thread_.join();
      snd_pcm_drop(pcm_.Pcm());
    }
    filled_frames_ = 0;
    ReturnQueuedBuffersEmpty(queue_, queue_mutex_, *notify_);
  }

  void Close() override {
    Reset();
    delete this;
  }

 private:
  void Run() {
    bool failed = false;
    while (!stopping_.load(std::memory_order_relaxed)) {
      if (failed) {
        // The PCM is gone; the buffers stay queued until Reset.
        pcm_.Wait(false);
        continue;
      }
      WaveHeader* header = nullptr;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        header = queue_.Front();
      }
      if (header == nullptr) {
        pcm_.Wait(false);
        continue;
      }
      const uint32_t frames = header->dwBufferLength / kWaveFrameBytes;
      const snd_pcm_uframes_t wanted = frames - filled_frames_;
      snd_pcm_sframes_t got =
          wanted == 0 ? 0
                      : snd_pcm_readi(pcm_.Pcm(), header->lpData + filled_frames_ * kWaveFrameBytes,
                                      wanted);
      if (got == -EAGAIN) {
        pcm_.Wait(true);
        continue;
      }
      if (got < 0) {
        if (got == -EPIPE) frames_lost_ += FramesLostInOverrun();
        failed = !pcm_.Recover(static_cast<int>(got));
        continue;
      }
      filled_frames_ += static_cast<uint32_t>(got);
      if (filled_frames_ == frames) {
        header->dwBytesRecorded = filled_frames_ * kWaveFrameBytes;
        filled_frames_ = 0;
        {
          std::lock_guard<std::mutex> lock(queue_mutex_);
          queue_.Pop();
        }
        notify_->Post(kMsgWaveInData, static_cast<uintptr_t>(frames_lost_), reinterpret_cast<uintptr_t>(header));
        frames_lost_ = 0;
      }
    }
  }

  // An overrun loses the ring's content, which the recovery drops, and
  // whatever came in between the overrun and now (from the PCM's own
  // timestamps). At least the ring, when the timestamps cannot be had.
  uint64_t FramesLostInOverrun() {
    snd_pcm_t* pcm = pcm_.Pcm();
    snd_pcm_uframes_t ring = kCaptureRingFrames;
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_get_params(pcm, &ring, &period) < 0) ring = kCaptureRingFrames;
    uint64_t lost = ring;
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    if (snd_pcm_status(pcm, status) == 0 && snd_pcm_status_get_state(status) == SND_PCM_STATE_XRUN) {
      snd_timestamp_t overran = {};
      snd_timestamp_t now = {};
      snd_pcm_status_get_trigger_tstamp(status, &overran);
      snd_pcm_status_get_tstamp(status, &now);
      const int64_t micros = (static_cast<int64_t>(now.tv_sec) - overran.tv_sec) * 1000000 +
                             (static_cast<int64_t>(now.tv_usec) - overran.tv_usec);
      if (overran.tv_sec != 0 && micros > 0) lost += static_cast<uint64_t>(micros) * kWaveFramesPerSecond / 1000000;
    }
    return lost;
  }

  MessageQueue* notify_;
  AlsaWavePcm pcm_;
  std::mutex control_mutex_;  // Start and Reset
  std::mutex queue_mutex_;
  WaveHeaderQueue queue_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  uint32_t filled_frames_ = 0;  // of the oldest buffer; the thread's, or Reset's once joined
  uint64_t frames_lost_ = 0;    // since the last buffer posted; the thread's
};

}  // namespace

WaveInStream* OpenAlsaWaveIn(const char* pcm_name, snd_config_t* config, MessageQueue* notify,
                             std::string* problem) {
  if (pcm_name == nullptr || notify == nullptr) return nullptr;
  auto* stream = new (std::nothrow) AlsaWaveIn(notify);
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
