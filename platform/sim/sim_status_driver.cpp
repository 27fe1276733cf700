// The virtual box's status driver: a device list holding the box's id, and
// the box's status byte from its scenario.
#include <cstring>
#include <strings.h>

#include "platform/device_io.h"
#include "platform/sim/sim_box.h"
#include "platform/status_driver_protocol.h"

namespace {

constexpr DeviceHandle kSimStatusHandle = 0x5B0;

void StoreLittleEndian32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittleEndian32(const uint8_t* from) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{from[i]} << (8 * i);
  return value;
}

class SimStatusDriver final : public DeviceIoService {
 public:
  DeviceHandle Open(const char* name) override {
    // Device names are not case-sensitive.
    if (name == nullptr || strcasecmp(name, kStatusDeviceName) != 0) return kNoDevice;
    return SimBoxPresent() ? kSimStatusHandle : kNoDevice;
  }

  bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* returned) override {
    if (returned != nullptr) *returned = 0;
    if (handle != kSimStatusHandle || out == nullptr) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    if (code == kDeviceListRequest) {
      if (out_size < 8) return false;
      const uint32_t size = out_size < kDeviceListBytes ? out_size : kDeviceListBytes;
      std::memset(bytes, 0, size);
      StoreLittleEndian32(bytes, 1);
      StoreLittleEndian32(bytes + 4, kSimBoxStatusId);
      if (returned != nullptr) *returned = size;
      return true;
    }
    if (code == kStatusRequest) {
      if (in == nullptr || in_size < 4 || out_size < 1) return false;
      if (LoadLittleEndian32(static_cast<const uint8_t*>(in)) != kSimBoxStatusId) return false;
      bytes[0] = SimBoxStatusByte();
      if (returned != nullptr) *returned = 1;
      return true;
    }
    return false;
  }

  void Close(DeviceHandle) override {}
};

}  // namespace

DeviceIoService& SimDeviceIo() {
  static SimStatusDriver driver;
  return driver;
}
