// The two frame lists the capture and playback threads share.
//
// FreeFrames holds the CLineData frames free to be filled, PlayQueue the
// filled ones in playing order. Each list has a lock of its own, held around
// one list operation and never together with the other. A frame out of both
// lists belongs to the one thread that took it; there are kFrameCount frames
// while the capture thread runs.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/frame_objects.h"
#include "platform/object_list.h"

namespace trv {

constexpr int32_t kFrameCount = 10;
constexpr int32_t kListBlockSize = 10;

extern CObList FreeFrames;
extern CObList PlayQueue;
extern std::mutex FreeFramesLock;
extern std::mutex PlayQueueLock;

// Takes the head of the list under its lock; null when the list is empty.
CLineData* TakeFreeFrame();
CLineData* TakeQueuedFrame();
// Appends under the list's lock. The caller no longer touches the frame.
void ReturnFreeFrame(CLineData* frame);
void QueueFrame(CLineData* frame);

// Counts read under the lock (for tests and checks between threads).
int32_t FreeFrameCount();
int32_t QueuedFrameCount();

}  // namespace trv
