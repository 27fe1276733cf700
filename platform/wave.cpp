/*
 * Decides which wave service callers get: one installed through SetWaveService wins, otherwise the
 * virtual box's or the host's, chosen again on each call to Wave.
 */
#include "platform/wave.h"

#include <atomic>
#include <cstring>

#include "platform/box_choice.h"
#include "platform/linux/host_services.h"
#include "platform/sim/sim_box.h"

namespace trv {

namespace {
std::atomic<WaveService*> installed{nullptr};
}  // namespace

void SetWaveService(WaveService* service) { installed.store(service); }

WaveService& Wave() {
  if (WaveService* service = installed.load()) return *service;
  return VirtualBoxSelected() ? SimWave() : HostWave();
}

void SetProductName(WaveInDeviceCaps* caps, const char* name) {
  if (caps == nullptr) return;
  // Zeroing the whole field first keeps the name zero-terminated even when strncpy stops at 31
  // characters.
  std::memset(caps->szPname, 0, sizeof caps->szPname);
  if (name != nullptr) std::strncpy(caps->szPname, name, sizeof caps->szPname - 1);
}

}  // namespace trv
