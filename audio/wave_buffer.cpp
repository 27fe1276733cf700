/*
 * Allocates and frees wave buffers whose data pointer points into the same allocation. A
 * process-wide fault counter can make the next allocations return null.
 */
#include "audio/wave_buffer.h"

#include <new>

namespace trv {

AudioFaults& AudioFaultInjection() {
  static AudioFaults faults;
  return faults;
}

WaveBuffer* AllocateWaveBuffer(uintptr_t user) {
  AudioFaults& faults = AudioFaultInjection();
  // Each injected failure uses up one count, so setting 2 fails exactly the next two calls.
  if (faults.failBufferAllocations > 0) {
    --faults.failBufferAllocations;
    return nullptr;
  }
  auto* buffer = new (std::nothrow) WaveBuffer;
  if (buffer == nullptr) return nullptr;
  buffer->Header = WaveHeader{};
  buffer->Header.lpData = buffer->Data;
  buffer->Header.dwBufferLength = kBufferBytes;
  buffer->Header.dwUser = user;
  return buffer;
}

void FreeWaveBuffer(WaveBuffer* buffer) { delete buffer; }

}  // namespace trv
