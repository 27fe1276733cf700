#include "audio/line_record.h"

#include <atomic>
#include <cstring>

#include "platform/thread.h"

namespace trv {

namespace {

// The console's printer reads Dest whenever it likes, so each byte is stored
// as an atomic of its own: a late reader may see a mix of two packets, as the
// hand-off has always allowed, but never a torn byte.
void CopyPacket(uint8_t* dest, const uint8_t* packet) {
  for (uint32_t i = 0; i < kMonitorPacketBytes; ++i) {
    std::atomic_ref<uint8_t>(dest[i]).store(packet[i], std::memory_order_relaxed);
  }
}

}  // namespace

void StageMonitorRecord(NetMonitorBlock& block, const uint8_t record[kLineRecordBytes]) {
  int32_t bank = block.Bank.load(std::memory_order_relaxed);
  uint32_t offset = block.Offset.load(std::memory_order_relaxed);
  // Only 0, 34, 68 and 102 are ever stored; anything else starts a new packet
  // rather than write past the area.
  if (offset > kLastRecordOffset || offset % kLineRecordBytes != 0) offset = 0;
  uint8_t* area = block.Stage[bank == 0 ? 0 : 1];
  std::memcpy(area + offset, record, kLineRecordBytes);
  if (offset < kLastRecordOffset) {
    block.Offset.store(offset + kLineRecordBytes, std::memory_order_relaxed);
    return;
  }
  block.Offset.store(0, std::memory_order_relaxed);
  block.Bank.store(bank == 0 ? kSecondBank : 0, std::memory_order_relaxed);
  if (uint8_t* dest = block.Dest.load(std::memory_order_relaxed)) CopyPacket(dest, area);
  if (AutoResetEvent* event = block.hEvent.load(std::memory_order_relaxed)) event->Set();
}

}  // namespace trv
