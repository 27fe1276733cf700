/*
 * Picks the HID service: one installed through SetHidService comes first, then the virtual box's
 * when VirtualBoxSelected holds, else the host's.
 */
#include "platform/hid.h"

#include <atomic>

#include "platform/box_choice.h"
#include "platform/linux/host_services.h"
#include "platform/sim/sim_box.h"

namespace trv {

namespace {
std::atomic<HidService*> installed{nullptr};
}  // namespace

void SetHidService(HidService* service) { installed.store(service); }

HidService& Hid() {
  if (HidService* service = installed.load()) return *service;
  return VirtualBoxSelected() ? SimHid() : HostHid();
}

}  // namespace trv
