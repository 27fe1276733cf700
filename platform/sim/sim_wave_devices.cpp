// The virtual box's wave-in devices: the host's own line input and the box's
// USB capture device, which is missing while the box is unplugged.
#include "platform/sim/sim_box.h"
#include "platform/wave.h"

namespace {

constexpr const char* kLineInName = "Line In (virtual)";
constexpr const char* kBoxCaptureName = "USB Audio Device (virtual box)";

class SimWaveService final : public WaveService {
 public:
  uint32_t WaveInDeviceCount() override { return SimBoxPresent() ? 2 : 1; }

  bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) override {
    if (caps == nullptr || device >= WaveInDeviceCount()) return false;
    SetProductName(caps, device == 0 ? kLineInName : kBoxCaptureName);
    return true;
  }
  WaveInStream* OpenWaveIn(int32_t, MessageQueue*) override { return nullptr; }
  WaveOutStream* OpenWaveOut(MessageQueue*) override { return nullptr; }
};

}  // namespace

WaveService& SimWave() {
  static SimWaveService service;
  return service;
}
