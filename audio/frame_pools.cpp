#include "audio/frame_pools.h"

namespace trv {

// Constructed in this order and destroyed in the reverse, PlayQueue first.
CObList FreeFrames(kListBlockSize);
CObList PlayQueue(kListBlockSize);
std::mutex FreeFramesLock;
std::mutex PlayQueueLock;

namespace {

CLineData* TakeHead(CObList& list, std::mutex& lock) {
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<CLineData*>(list.RemoveHead());
}

void Append(CObList& list, std::mutex& lock, CLineData* frame) {
  std::lock_guard<std::mutex> hold(lock);
  // Node storage grows only until it holds every frame; should that growth
  // fail, the frame is deleted rather than lost.
  if (!list.AddTail(frame)) delete frame;
}

int32_t Count(const CObList& list, std::mutex& lock) {
  std::lock_guard<std::mutex> hold(lock);
  return list.GetCount();
}

}  // namespace

CLineData* TakeFreeFrame() { return TakeHead(FreeFrames, FreeFramesLock); }
CLineData* TakeQueuedFrame() { return TakeHead(PlayQueue, PlayQueueLock); }
void ReturnFreeFrame(CLineData* frame) { Append(FreeFrames, FreeFramesLock, frame); }
void QueueFrame(CLineData* frame) { Append(PlayQueue, PlayQueueLock, frame); }
int32_t FreeFrameCount() { return Count(FreeFrames, FreeFramesLock); }
int32_t QueuedFrameCount() { return Count(PlayQueue, PlayQueueLock); }

}  // namespace trv
