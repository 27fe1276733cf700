// Device requests: open a device by name, send it a request code with input
// and output bytes, close it.
#pragma once

#include <cstdint>

namespace trv {

// A device handle; 0 and -1 are never valid handles and both mean "none".
using DeviceHandle = intptr_t;
constexpr DeviceHandle kNoDevice = -1;
inline bool IsOpenDevice(DeviceHandle handle) { return handle != 0 && handle != kNoDevice; }

class DeviceIoService {
 public:
  virtual ~DeviceIoService() = default;
  // Opens an existing device for reading and writing, shared; kNoDevice when
  // it cannot be opened. Names have the form "\\.\Name".
  virtual DeviceHandle Open(const char* name) = 0;
  // Sends request `code` with `in_size` bytes of input; the device answers
  // with up to `out_size` bytes into `out` and their number in `*returned`.
  // False when the request failed.
  virtual bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size,
                       void* out, uint32_t out_size, uint32_t* returned) = 0;
  virtual void Close(DeviceHandle handle) = 0;
};

// Installs `service`; null restores the default (the virtual box's status
// driver under TRV_BOX=sim, the host's device nodes otherwise).
void SetDeviceIoService(DeviceIoService* service);
DeviceIoService& DeviceIo();

}  // namespace trv
