#include "platform/speaker_output.h"

#include <cstdlib>

#include "platform/linux/wave_alsa.h"

WaveOutStream* OpenSpeaker(MessageQueue* notify) {
  const char* path = std::getenv("TRV_SPEAKER");
  if (path != nullptr && path[0] != '\0') return OpenSpeakerWavFile(path, notify);
  return OpenAlsaWaveOut("default", nullptr, notify);
}
