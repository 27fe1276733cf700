// Wave audio: the wave-in device list.
//
// Devices are numbered 0 .. count - 1 in a fixed order; the capture and
// playback streams that open them by number join this header.
#pragma once

#include <cstdint>

constexpr uint32_t kWaveProductNameBytes = 32;  // at most 31 characters and a zero

struct WaveInDeviceCaps {
  char szPname[kWaveProductNameBytes] = {};
};

class WaveService {
 public:
  virtual ~WaveService() = default;
  // Number of wave-in (capture) devices present now.
  virtual uint32_t WaveInDeviceCount() = 0;
  // The capability record of wave-in device `device`; false when there is no
  // such device. The product name is always zero-terminated.
  virtual bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) = 0;
};

// Installs `service`; null restores the default (the virtual box's devices
// under TRV_BOX=sim, the host's ALSA devices otherwise).
void SetWaveService(WaveService* service);
WaveService& Wave();

// Copies `name` into a product-name field: at most 31 characters, zero-terminated.
void SetProductName(WaveInDeviceCaps* caps, const char* name);
