// The buffers a wave stream holds, oldest first, in fixed storage so that
// handing buffers over and back never allocates. Not locked: the stream that
// owns it guards it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"
#include "platform/wave.h"

namespace trv {

class WaveHeaderQueue {
 public:
  // Appends `header`; false when the queue is full or already holds it.
  bool Push(WaveHeader* header) {
    if (header == nullptr || count_ == slots_.size() || Holds(header)) return false;
    slots_[(head_ + count_) % slots_.size()] = header;
    ++count_;
    return true;
  }
  // The oldest buffer, or null when the queue is empty.
  WaveHeader* Front() const { return count_ == 0 ? nullptr : slots_[head_]; }
  // Removes and returns the oldest buffer, or null when the queue is empty.
  WaveHeader* Pop() {
    if (count_ == 0) return nullptr;
    WaveHeader* header = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return header;
  }
  uint32_t Size() const { return count_; }

 private:
  bool Holds(const WaveHeader* header) const {
    for (uint32_t i = 0; i < count_; ++i) {
      if (slots_[(head_ + i) % slots_.size()] == header) return true;
    }
    return false;
  }

  std::array<WaveHeader*, kWaveMaxQueuedBuffers> slots_{};
  uint32_t head_ = 0;
  uint32_t count_ = 0;
};

// A capture stream's reset: hands every buffer still in `queue` back to
// `notify` as kMsgWaveInData with nothing recorded, oldest first, holding
// `queue_mutex` only while taking each one out.
inline void ReturnQueuedBuffersEmpty(WaveHeaderQueue& queue, std::mutex& queue_mutex, MessageQueue& notify) {
  for (;;) {
    WaveHeader* header = nullptr;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      header = queue.Pop();
    }
    if (header == nullptr) return;
    header->dwBytesRecorded = 0;
    notify.Post(kMsgWaveInData, 0, reinterpret_cast<uintptr_t>(header));
  }
}

}  // namespace trv
