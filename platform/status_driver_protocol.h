// The status driver's requests and their layouts, shared by the card's link
// and the virtual box's driver.
#pragma once

#include <cstdint>

namespace trv {

constexpr char kStatusDeviceName[] = "\\\\.\\VornBd";

constexpr uint32_t kDeviceListRequest = 0x222000;
constexpr uint32_t kStatusRequest = 0x222008;

// Device list: a 32-bit little-endian entry count, then room for 32 entries
// of 532 bytes, each starting with a 32-bit box id.
constexpr uint32_t kDeviceListEntries = 32;
constexpr uint32_t kDeviceListEntryBytes = 532;
constexpr uint32_t kDeviceListBytes = 4 + kDeviceListEntries * kDeviceListEntryBytes;  // 17028
constexpr uint32_t kSkippedBoxId = 0xDEADBABE;

// Status byte: a set bit means the line is off hook.
constexpr uint8_t kStatusLine0OffHook = 0x04;
constexpr uint8_t kStatusLine1OffHook = 0x02;

// Answers a request as a driver serving one box does: the device list holds
// `box_id` alone, and a status request for that id gets `status`. False (with
// *returned 0) for any other request, id or a buffer too small.
bool AnswerOneBoxRequest(uint32_t box_id, uint8_t status, uint32_t code, const void* in,
                         uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned);

}  // namespace trv
