#include "platform/linux/alsa_device_choice.h"

#include <string>

#include "platform/console.h"
#include "platform/linux/wave_alsa.h"

namespace trv {

namespace {

// A device the user named must either work or say why not: left silent, a
// slip in the name would look like a missing box or sound card.
void ReportUnusable(const char* variable, const char* pcm_name, const std::string& problem) {
  ConsolePrintf("\n%s %s: %s", variable, pcm_name, problem.c_str());
}

// An empty value is most often a script's unfilled "$DEVICE": it names no
// device, and saying so beats ALSA's own word on an empty PCM name.
void ReportEmpty(const char* variable, const char* lister) {
  ConsolePrintf("\n%s is empty: name an ALSA PCM (%s lists them) or unset it", variable, lister);
}

}  // namespace

WaveInStream* OpenNamedCaptureDevice(const char* pcm_name, snd_config_t* config, MessageQueue* notify) {
  if (pcm_name == nullptr || notify == nullptr) return nullptr;
  if (*pcm_name == '\0') {
    ReportEmpty(kCaptureDeviceVariable, "arecord -L");
    return nullptr;
  }
  std::string problem;
  WaveInStream* stream = OpenAlsaWaveIn(pcm_name, config, notify, &problem);
  if (stream == nullptr) ReportUnusable(kCaptureDeviceVariable, pcm_name, problem);
  return stream;
}

WaveOutStream* OpenNamedOutputDevice(const char* pcm_name, snd_config_t* config, MessageQueue* notify) {
  if (pcm_name == nullptr || notify == nullptr) return nullptr;
  if (*pcm_name == '\0') {
    ReportEmpty(kOutputDeviceVariable, "aplay -L");
    return nullptr;
  }
  std::string problem;
  WaveOutStream* stream = OpenAlsaWaveOut(pcm_name, config, notify, &problem);
  if (stream == nullptr) ReportUnusable(kOutputDeviceVariable, pcm_name, problem);
  return stream;
}

}  // namespace trv
