/*
 * Gives the device service in force: one installed by SetDeviceIoService, else the virtual box's
 * under TRV_BOX=sim, else the host's, chosen again on every call.
 */
#include "platform/device_io.h"

#include <atomic>

#include "platform/box_choice.h"
#include "platform/linux/host_services.h"
#include "platform/sim/sim_box.h"

namespace trv {

namespace {
std::atomic<DeviceIoService*> installed{nullptr};
}  // namespace

void SetDeviceIoService(DeviceIoService* service) { installed.store(service); }

DeviceIoService& DeviceIo() {
  if (DeviceIoService* service = installed.load()) return *service;
  return VirtualBoxSelected() ? SimDeviceIo() : HostDeviceIo();
}

}  // namespace trv
