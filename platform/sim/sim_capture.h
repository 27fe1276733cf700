// Capture streams of the virtual box's wave-in devices, paced in real time:
// 160 frames every 20 ms on absolute deadlines of the monotonic clock.
#pragma once

#include <cstdint>

namespace trv {

class MessageQueue;
class WaveInStream;

enum class SimCaptureSource {
  kLineIn,  // the host's virtual line input: digital silence
  kBox,     // the box's USB capture device: the lines from SimRenderBlock
};

// Null when `notify` is null or the stream cannot be made.
WaveInStream* OpenSimCapture(SimCaptureSource source, MessageQueue* notify);

// What the box's capture streams did since the process started, summed over
// every stream of the box's device (the virtual line input is not counted).
struct SimCaptureCounts {
  uint64_t buffers_delivered = 0;  // filled and handed to the card
  uint64_t buffers_added = 0;      // given to a stream: the card's first ones and each one back
  uint64_t periods_dropped = 0;    // 20 ms periods, or their ends, that found no buffer queued
  uint64_t periods_skipped = 0;    // periods never rendered because the stream's thread was
                                   // held up for more than 200 ms
};
SimCaptureCounts SimBoxCaptureCounts();

}  // namespace trv
