#include "platform/speaker_output.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/linux/alsa_device_choice.h"
#include "platform/linux/wave_alsa.h"

namespace trv {

WaveOutStream* OpenSpeaker(MessageQueue* notify) {
  const char* path = std::getenv("TRV_SPEAKER");
  const char* device = std::getenv(kOutputDeviceVariable);
  if (path != nullptr && path[0] != '\0') {
    // Both set: the file wins (scripts set TRV_SPEAKER for a run), but a
    // device the user chose is not passed over without a word.
    if (device != nullptr) {
      ConsolePrintf("\n%s is not used: TRV_SPEAKER sends the sound to %s", kOutputDeviceVariable, path);
    }
    return OpenSpeakerWavFile(path, notify);
  }
  if (device != nullptr) return OpenNamedOutputDevice(device, nullptr, notify);
  return OpenAlsaWaveOut("default", nullptr, notify);
}

}  // namespace trv
