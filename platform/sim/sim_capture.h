// Capture streams of the virtual box's wave-in devices, paced in real time:
// 160 frames every 20 ms on absolute deadlines of the monotonic clock.
#pragma once

class MessageQueue;
class WaveInStream;

enum class SimCaptureSource {
  kLineIn,  // the host's virtual line input: digital silence
  kBox,     // the box's USB capture device: the lines from SimRenderBlock
};

// Null when `notify` is null or the stream cannot be made.
WaveInStream* OpenSimCapture(SimCaptureSource source, MessageQueue* notify);
