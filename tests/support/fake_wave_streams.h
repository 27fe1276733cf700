// Wave streams for tests: a capture stream whose buffers a test fills by hand
// and a playback stream that keeps what it is given until a test finishes it.
// Both post their messages exactly as a device does. FakeWaveStreams opens
// them and keeps track of the ones open now.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/wave.h"

namespace trv {

class FakeWaveIn final : public WaveInStream {
 public:
  FakeWaveIn(MessageQueue* notify, std::function<void()> on_close)
      : notify_(notify), on_close_(std::move(on_close)) {}

  bool AddBuffer(WaveHeader* header) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(header);
    return true;
  }
  bool Start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    return true;
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    for (WaveHeader* header : queued_) {
      header->dwBytesRecorded = 0;
      notify_->Post(kMsgWaveInData, 0, reinterpret_cast<uintptr_t>(header));
    }
    queued_.clear();
  }
  void Close() override {
    Reset();
    on_close_();
    delete this;
  }

  // Fills the oldest queued buffer with `size` bytes and hands it over, as
  // the device does when a buffer is complete, saying that `frames_lost`
  // frames were lost before it. False when none is queued.
  bool Deliver(const uint8_t* bytes, uint32_t size, uintptr_t frames_lost = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_.empty() || !started_) return false;
    WaveHeader* header = queued_.front();
    queued_.pop_front();
    std::memcpy(header->lpData, bytes, std::min(size, header->dwBufferLength));
    header->dwBytesRecorded = size;
    notify_->Post(kMsgWaveInData, frames_lost, reinterpret_cast<uintptr_t>(header));
    return true;
  }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_.size();
  }
  bool Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  MessageQueue* notify_;
  std::function<void()> on_close_;
  std::mutex mutex_;
  std::deque<WaveHeader*> queued_;
  bool started_ = false;
};

class FakeWaveOut final : public WaveOutStream {
 public:
  FakeWaveOut(MessageQueue* notify, std::function<void()> on_close)
      : notify_(notify), on_close_(std::move(on_close)) {}

  bool SetVolume(uint32_t volume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    return true;
  }
  bool Write(WaveHeader* header) override {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_.push_back(header);
    written_.insert(written_.end(), header->lpData, header->lpData + header->dwBufferLength);
    ++writes_;
    return true;
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (WaveHeader* header : playing_) Done(header);
    playing_.clear();
  }
  void Close() override {
    Reset();
    on_close_();
    delete this;
  }

  // The device finishes the oldest block it holds. False when it holds none.
  bool FinishOldest() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playing_.empty()) return false;
    Done(playing_.front());
    playing_.pop_front();
    return true;
  }
  size_t Holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_.size();
  }
  int Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  uint32_t Volume() {
    std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
  }
  // Every byte written so far, in order.
  std::vector<uint8_t> Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

 private:
  void Done(WaveHeader* header) {
    notify_->Post(kMsgWaveOutDone, reinterpret_cast<uintptr_t>(this), reinterpret_cast<uintptr_t>(header));
  }

  MessageQueue* notify_;
  std::function<void()> on_close_;
  std::mutex mutex_;
  std::deque<WaveHeader*> playing_;
  std::vector<uint8_t> written_;
  int writes_ = 0;
  uint32_t volume_ = 0;
};

// Opens the fake streams; `log` (when set) hears "wave in open <device>",
// "wave out open", "wave in close" and "wave out close".
class FakeWaveStreams {
 public:
  bool capture_works = true;
  bool speaker_works = true;
  int32_t opened_device = -2;
  std::function<void(const std::string&)> log;

  WaveInStream* OpenIn(int32_t device, MessageQueue* notify) {
    Log("wave in open " + std::to_string(device));
    if (!capture_works) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    opened_device = device;
    in_ = new FakeWaveIn(notify, [this] {
      Log("wave in close");
      std::lock_guard<std::mutex> hold(mutex_);
      in_ = nullptr;
    });
    return in_;
  }
  WaveOutStream* OpenOut(MessageQueue* notify) {
    Log("wave out open");
    if (!speaker_works) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    out_ = new FakeWaveOut(notify, [this] {
      Log("wave out close");
      std::lock_guard<std::mutex> hold(mutex_);
      out_ = nullptr;
    });
    return out_;
  }

  // The streams open now (null when closed). Valid until the card closes them.
  FakeWaveIn* In() {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_;
  }
  FakeWaveOut* Out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }

 private:
  void Log(const std::string& entry) {
    if (log) log(entry);
  }
  std::mutex mutex_;
  FakeWaveIn* in_ = nullptr;
  FakeWaveOut* out_ = nullptr;
};

}  // namespace trv
