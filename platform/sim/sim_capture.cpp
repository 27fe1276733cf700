// The virtual box's capture streams. A thread renders 20 ms of audio at each
// deadline and copies it into the oldest queued buffer(s); with no buffer
// queued the audio is rendered and dropped, so the lines' timeline keeps
// pace with the clock. After a stall the missed periods come in a burst, as
// from a real device's ring, up to the engine's 200 ms of buffers; a longer
// stall is skipped. Audio dropped or skipped is reported with the next buffer
// posted. The box's stream counts what it delivers, gets back, drops and
// skips, for the soak test.
#include "platform/sim/sim_capture.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/sim/sim_box.h"
#include "platform/sim/sim_line_audio.h"
#include "platform/thread.h"
#include "platform/wav_file.h"
#include "platform/wave.h"
#include "platform/wave_header_queue.h"

namespace trv {

namespace {

constexpr uint32_t kPeriodFrames = 160;
constexpr uint32_t kPeriodBytes = kPeriodFrames * kWaveFrameBytes;
constexpr int64_t kPeriodNanos = 20000000;
constexpr int64_t kMostPeriodsBehind = 10;
constexpr int64_t kNanosPerSecond = 1000000000;

// The box's counts over every stream of the process.
std::atomic<uint64_t> BoxBuffersDelivered{0};
std::atomic<uint64_t> BoxBuffersAdded{0};
std::atomic<uint64_t> BoxPeriodsDropped{0};
std::atomic<uint64_t> BoxPeriodsSkipped{0};

void Count(std::atomic<uint64_t>& counter, uint64_t amount = 1) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

void AddNanos(timespec& t, int64_t nanos) {
  int64_t total = static_cast<int64_t>(t.tv_nsec) + nanos;
  t.tv_sec += static_cast<time_t>(total / kNanosPerSecond);
  t.tv_nsec = static_cast<long>(total % kNanosPerSecond);
}

int64_t NanosBetween(const timespec& from, const timespec& to) {
  return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * kNanosPerSecond +
         (static_cast<int64_t>(to.tv_nsec) - from.tv_nsec);
}

class SimCaptureStream final : public WaveInStream {
 public:
  SimCaptureStream(SimCaptureSource source, MessageQueue* notify)
      : source_(source), notify_(notify) {}

  bool AddBuffer(WaveHeader* header) override {
    if (header == nullptr) return false;
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!queue_.Push(header)) return false;
    if (Counted()) Count(BoxBuffersAdded);
    return true;
  }

  bool Start() override {
    std::lock_guard<std::mutex> control(control_mutex_);
    if (thread_.joinable()) return true;
    stopping_.store(false, std::memory_order_relaxed);
    // The scenario's time 0 is the moment the box's stream starts.
    if (source_ == SimCaptureSource::kBox) SimBoxCaptureStarts();
    return StartThread(thread_, [this] { Run(); });
  }

  void Reset() override {
    std::lock_guard<std::mutex> control(control_mutex_);
    if (thread_.joinable()) {
      stopping_.store(true, std::memory_order_relaxed);
      thread_.join();
    }
    filled_bytes_ = 0;
    ReturnQueuedBuffersEmpty(queue_, queue_mutex_, *notify_);
  }

  void Close() override {
    Reset();
    delete this;
  }

 private:
  // The box's device counts into SimBoxCaptureCounts; the line input does not.
  bool Counted() const { return source_ == SimCaptureSource::kBox; }

  // The frames lost since the last buffer go with the next one.
  void Post(WaveHeader* header) {
    notify_->Post(kMsgWaveInData, static_cast<uintptr_t>(frames_lost_), reinterpret_cast<uintptr_t>(header));
    frames_lost_ = 0;
  }

  void Run() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (;;) {
      AddNanos(deadline, kPeriodNanos);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      }
      if (stopping_.load(std::memory_order_relaxed)) return;
      RenderPeriod();
      Deliver();
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t behind = NanosBetween(deadline, now);
      if (behind > kMostPeriodsBehind * kPeriodNanos) {
        const auto skipped = static_cast<uint64_t>(behind / kPeriodNanos);
        if (Counted()) Count(BoxPeriodsSkipped, skipped);
        frames_lost_ += skipped * kPeriodFrames;
        deadline = now;
      }
    }
  }

  void RenderPeriod() {
    if (source_ == SimCaptureSource::kBox) {
      SimRenderBlock(samples_, kPeriodFrames);
    } else {
      std::fill(std::begin(samples_), std::end(samples_), int16_t{0});
    }
    SamplesToLittleEndian(samples_, kPeriodFrames * 2, period_);
  }

  // Copies the period into the oldest buffers, posting each one filled.
  void Deliver() {
    for (uint32_t offset = 0; offset < kPeriodBytes;) {
      WaveHeader* header = nullptr;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        header = queue_.Front();
      }
      if (header == nullptr) {
        if (Counted()) Count(BoxPeriodsDropped);
        frames_lost_ += (kPeriodBytes - offset) / kWaveFrameBytes;
        return;
      }
      const uint32_t size = header->dwBufferLength / kWaveFrameBytes * kWaveFrameBytes;
      const uint32_t now = std::min(size - filled_bytes_, kPeriodBytes - offset);
      std::memcpy(header->lpData + filled_bytes_, period_ + offset, now);
      filled_bytes_ += now;
      offset += now;
      if (filled_bytes_ == size) {
        header->dwBytesRecorded = size;
        filled_bytes_ = 0;
        {
          std::lock_guard<std::mutex> lock(queue_mutex_);
          queue_.Pop();
        }
        if (Counted()) Count(BoxBuffersDelivered);
        Post(header);
      }
    }
  }

  const SimCaptureSource source_;
  MessageQueue* notify_;
  std::mutex control_mutex_;  // Start and Reset
  std::mutex queue_mutex_;
  WaveHeaderQueue queue_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  uint32_t filled_bytes_ = 0;  // of the oldest buffer; the thread's, or Reset's once joined
  uint64_t frames_lost_ = 0;   // since the last buffer posted; the thread's
  int16_t samples_[kPeriodFrames * 2] = {};
  uint8_t period_[kPeriodBytes] = {};
};

}  // namespace

SimCaptureCounts SimBoxCaptureCounts() {
  SimCaptureCounts counts;
  counts.buffers_delivered = BoxBuffersDelivered.load(std::memory_order_relaxed);
  counts.buffers_added = BoxBuffersAdded.load(std::memory_order_relaxed);
  counts.periods_dropped = BoxPeriodsDropped.load(std::memory_order_relaxed);
  counts.periods_skipped = BoxPeriodsSkipped.load(std::memory_order_relaxed);
  return counts;
}

WaveInStream* OpenSimCapture(SimCaptureSource source, MessageQueue* notify) {
  if (notify == nullptr) return nullptr;
  return new (std::nothrow) SimCaptureStream(source, notify);
}

}  // namespace trv
