// The virtual box's wave-in devices: the host's own line input and the box's
// USB capture device, which is missing while the box is unplugged. The sound
// output is the host's.
#include "platform/sim/sim_box.h"
#include "platform/sim/sim_capture.h"
#include "platform/speaker_output.h"
#include "platform/wave.h"

namespace trv {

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

  // The default capture device is the line input.
  WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) override {
    if (device == -1 || device == 0) return OpenSimCapture(SimCaptureSource::kLineIn, notify);
    if (device == 1 && SimBoxPresent()) return OpenSimCapture(SimCaptureSource::kBox, notify);
    return nullptr;
  }

  WaveOutStream* OpenWaveOut(MessageQueue* notify) override { return OpenSpeaker(notify); }
};

}  // namespace

WaveService& SimWave() {
  static SimWaveService service;
  return service;
}

}  // namespace trv
