/*
 * Answers a status driver's two requests for a single box: the device list, which names the box as
 * its only device, and that box's status. Values are 32-bit little-endian. *returned is zeroed
 * first, so it reads 0 after any false result.
 */
#include "platform/status_driver_protocol.h"

#include <cstring>

namespace trv {

namespace {

void StoreLittleEndian32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittleEndian32(const uint8_t* from) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | from[i];
  return value;
}

}  // namespace

bool AnswerOneBoxRequest(uint32_t box_id, uint8_t status, uint32_t code, const void* in,
                         uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  if (out == nullptr) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  if (code == kDeviceListRequest) {
    if (out_size < 8) return false;
    // The list is cut to fit the buffer. At least 8 bytes hold the count 1 and the box ID, and the
    // rest is zeroed up to kDeviceListBytes.
    const uint32_t size = out_size < kDeviceListBytes ? out_size : kDeviceListBytes;
    std::memset(bytes, 0, size);
    StoreLittleEndian32(bytes, 1);
    StoreLittleEndian32(bytes + 4, box_id);
    if (returned != nullptr) *returned = size;
    return true;
  }
  if (code == kStatusRequest) {
    if (in == nullptr || in_size < 4 || out_size < 1) return false;
    if (LoadLittleEndian32(static_cast<const uint8_t*>(in)) != box_id) return false;
    bytes[0] = status;
    if (returned != nullptr) *returned = 1;
    return true;
  }
  return false;
}

}  // namespace trv
