// Line records and network-monitor packets.
//
// A line record is 34 bytes: a 33-byte GSM frame and the line's status byte
// (0xFF on hook, 0x00 off hook). Records of a monitored line are staged four
// at a time; each full 136-byte packet is copied to the consumer's buffer and
// the consumer's event is signalled. Capture thread only.
#pragma once

#include <cstdint>

#include "state/card_context.h"

namespace trv {

constexpr uint32_t kRecordsPerPacket = 4;
constexpr uint32_t kLastRecordOffset = kLineRecordBytes * (kRecordsPerPacket - 1);  // 102
constexpr int32_t kSecondBank = 0xFF;
constexpr uint8_t kStatusOnHook = 0xFF;
constexpr uint8_t kStatusOffHook = 0x00;

// Stages `record` into `block`'s current area. On the fourth record the area
// is complete: Offset goes back to 0, the bank switches, the packet is copied
// to Dest and hEvent is signalled (a null Dest or event is skipped).
void StageMonitorRecord(NetMonitorBlock& block, const uint8_t record[kLineRecordBytes]);

}  // namespace trv
