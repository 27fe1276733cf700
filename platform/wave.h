// Wave audio: the wave-in device list, and the capture and playback streams.
//
// Devices are numbered 0 .. count - 1 in a fixed order. Both streams carry
// 8000 stereo frames a second of 16-bit little-endian samples (4 bytes a
// frame). A stream reports each buffer it is done with by posting a message
// to the queue given at open, in the order the buffers were handed to it.
#pragma once

#include <cstdint>

namespace trv {

class MessageQueue;

constexpr uint32_t kWaveProductNameBytes = 32;  // at most 31 characters and a zero

struct WaveInDeviceCaps {
  char szPname[kWaveProductNameBytes] = {};
};

// One buffer handed to a stream: the stream fills (capture) or plays
// (playback) `dwBufferLength` bytes at `lpData` and sets `dwBytesRecorded`.
struct WaveHeader {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;
  uint32_t dwLoops = 0;
};

// Posted by a capture stream for each buffer it gives back; lParam is the
// WaveHeader*, whose dwBytesRecorded says how much was filled (0 after Reset).
// wParam is the number of frames of audio the stream lost just before this
// buffer's first frame (its ring overran, it could not keep up, no buffer was
// queued when audio came), 0 when the buffer follows the previous one without
// a gap. A loss after the last buffer a stream gives back is not reported.
constexpr uint32_t kMsgWaveInData = 0x3C0;
// Posted by a playback stream for each buffer it has played or dropped;
// wParam is the WaveOutStream*, lParam the WaveHeader*.
constexpr uint32_t kMsgWaveOutDone = 0x3BD;

constexpr uint32_t kWaveFrameBytes = 4;
constexpr uint32_t kWaveFramesPerSecond = 8000;
// Buffers one stream holds at a time; AddBuffer and Write refuse more.
constexpr uint32_t kWaveMaxQueuedBuffers = 32;

// Streams are used from several threads: AddBuffer and Write may be called
// from any thread (the one that receives the stream's messages included);
// Start, Reset and Close from one controlling thread at a time. A buffer
// belongs to the stream from its hand-over until its message is posted and
// must not be touched meanwhile.

class WaveInStream {
 public:
  virtual ~WaveInStream() = default;
  // Queues a buffer to be filled; it is filled with dwBufferLength / 4
  // frames. False when the stream is full or already holds that buffer.
  virtual bool AddBuffer(WaveHeader* header) = 0;
  // Starts capturing into the queued buffers, one after the other (again
  // after a Reset). False when the capture cannot start.
  virtual bool Start() = 0;
  // Stops capturing and gives every queued buffer back (posted as usual,
  // dwBytesRecorded 0, a partly filled one too). When it returns, the stream
  // posts nothing more until it is started again.
  virtual void Reset() = 0;
  // Releases the stream (Reset first if it runs); the object is deleted.
  virtual void Close() = 0;
};

class WaveOutStream {
 public:
  virtual ~WaveOutStream() = default;
  // Volume word: low 16 bits the first channel, high 16 bits the second,
  // 0xFFFF being full volume.
  virtual bool SetVolume(uint32_t volume) = 0;
  // Queues a buffer for playing, after those already queued; its done
  // message comes once its last frame is handed to the output. False when
  // the stream is full, already holds that buffer or its output has failed.
  virtual bool Write(WaveHeader* header) = 0;
  // Stops playing and gives every queued buffer back (posted as usual).
  // When it returns, the stream posts nothing more until the next Write.
  virtual void Reset() = 0;
  // Releases the stream (Reset first); the object is deleted.
  virtual void Close() = 0;
};

class WaveService {
 public:
  virtual ~WaveService() = default;
  // Number of wave-in (capture) devices present now.
  virtual uint32_t WaveInDeviceCount() = 0;
  // The capability record of wave-in device `device`; false when there is no
  // such device. The product name is always zero-terminated.
  virtual bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) = 0;
  // Opens wave-in device `device` (-1: the default capture device) for the
  // stereo stream; finished buffers are posted to `notify`. Null on failure.
  // On the host, TRV_CAPTURE_DEVICE names a device opened in its place.
  virtual WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) = 0;
  // Opens the default sound output (a WAV file when TRV_SPEAKER names one, the
  // ALSA device TRV_OUTPUT_DEVICE names when it is set);
  // finished buffers are posted to `notify`. Null on failure.
  virtual WaveOutStream* OpenWaveOut(MessageQueue* notify) = 0;
};

// Installs `service`; null restores the default (the virtual box's devices
// under TRV_BOX=sim, the host's ALSA devices otherwise).
void SetWaveService(WaveService* service);
WaveService& Wave();

// Copies `name` into a product-name field: at most 31 characters, zero-terminated.
void SetProductName(WaveInDeviceCaps* caps, const char* name);

}  // namespace trv
