// The buffers the wave streams fill and play: a wave header followed directly
// by 640 data bytes (160 stereo frames, 20 ms), in one allocation whose
// address stays fixed until it is freed.
#pragma once

#include <cstdint>

#include "platform/wave.h"

namespace trv {

constexpr uint32_t kFrameSamples = 160;                               // per line, 20 ms
constexpr uint32_t kBufferBytes = kFrameSamples * kWaveFrameBytes;   // 640

struct WaveBuffer {
  WaveHeader Header;
  uint8_t Data[kBufferBytes];
};

// Allocates a buffer and sets its header up: data pointer at Data, buffer
// length 640, user word `user`, recorded-byte count, flags and loops 0. The
// data bytes are not cleared. Null when the memory cannot be had.
WaveBuffer* AllocateWaveBuffer(uintptr_t user);
void FreeWaveBuffer(WaveBuffer* buffer);

// Test hook: that many following AllocateWaveBuffer calls fail.
struct AudioFaults {
  int failBufferAllocations = 0;
};
AudioFaults& AudioFaultInjection();

}  // namespace trv
