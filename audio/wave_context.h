// The record the capture and playback sides share while the card runs.
//
// OnRecordThreadStart makes it and RecordThreadClose frees it; both threads
// get it as their start argument. Each thread's message queue lives here, so
// a stream may post to it until the stream is reset, even after the thread
// has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "audio/frame_pools.h"
#include "audio/wave_buffer.h"
#include "platform/thread.h"
#include "platform/wave.h"

namespace trv {

constexpr uint32_t kInBufferCount = 10;
constexpr uint32_t kOutBlockCount = 10;
// Posted by the capture thread for each frame it appends to PlayQueue.
constexpr uint32_t kMsgPlayFrame = kMsgUser + 1;  // 1025

// The queues' rings are fixed (a full one refuses a post); these bound what
// can wait in each: a message per capture buffer, or per queued frame and
// output block, and a quit.
constexpr size_t kRecordQueueMostInFlight = kInBufferCount + 1;
constexpr size_t kPlayQueueMostInFlight = static_cast<size_t>(kFrameCount) + kOutBlockCount + 1;
static_assert(kRecordQueueMostInFlight <= MessageQueue::kDefaultCapacity);
static_assert(kPlayQueueMostInFlight <= MessageQueue::kDefaultCapacity);

struct WaveContext {
  WaveBuffer* InHeaders[kInBufferCount] = {};     // null where an allocation failed
  std::atomic<WaveInStream*> hWaveIn{nullptr};    // read by the capture thread to give buffers back
  std::atomic<WaveOutStream*> hWaveOut{nullptr};  // read by the playback thread for each write
  uint32_t BufferSize = 0;
  std::thread hRecordThread;
  MessageQueue RecordThreadQueue;                 // the capture stream posts here
  std::thread hPlayThread;
  MessageQueue PlayThreadQueue;                   // kMsgPlayFrame and the output stream post here
};

// The context of the running card; null while the capture side is stopped.
// Written by the console thread only.
extern WaveContext* ActiveWaveContext;

}  // namespace trv
