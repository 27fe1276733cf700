// The virtual box's status driver: a device list holding the box's id, and
// the box's status byte from its scenario.
#include <strings.h>

#include "platform/device_io.h"
#include "platform/sim/sim_box.h"
#include "platform/status_driver_protocol.h"

namespace trv {

namespace {

constexpr DeviceHandle kSimStatusHandle = 0x5B0;

class SimStatusDriver final : public DeviceIoService {
 public:
  DeviceHandle Open(const char* name) override {
    // Device names are not case-sensitive.
    if (name == nullptr || strcasecmp(name, kStatusDeviceName) != 0) return kNoDevice;
    return SimBoxPresent() ? kSimStatusHandle : kNoDevice;
  }

  bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* returned) override {
    if (handle != kSimStatusHandle) {
      if (returned != nullptr) *returned = 0;
      return false;
    }
    uint8_t status = code == kStatusRequest ? SimBoxStatusByte() : 0;
    return AnswerOneBoxRequest(kSimBoxStatusId, status, code, in, in_size, out, out_size, returned);
  }

  void Close(DeviceHandle) override {}
};

}  // namespace

DeviceIoService& SimDeviceIo() {
  static SimStatusDriver driver;
  return driver;
}

}  // namespace trv
