// Wave streams on ALSA PCMs: 8000 Hz stereo S16_LE, moved 160 frames (20 ms)
// at a time by a thread of each stream.
#pragma once

#include <string>

typedef struct _snd_config snd_config_t;

namespace trv {

class MessageQueue;
class WaveInStream;
class WaveOutStream;

// Opens ALSA PCM `pcm_name` for capture; `config` null means ALSA's own
// configuration, otherwise the PCM is looked up in `config` (which must
// outlive the call only). Null when ALSA cannot open or set up the PCM; the
// reason, in a few words for the user, then goes to `*problem` when given.
WaveInStream* OpenAlsaWaveIn(const char* pcm_name, snd_config_t* config, MessageQueue* notify,
                             std::string* problem = nullptr);

// Opens ALSA PCM `pcm_name` for playback, as OpenAlsaWaveIn. The volume
// starts at full.
WaveOutStream* OpenAlsaWaveOut(const char* pcm_name, snd_config_t* config, MessageQueue* notify,
                               std::string* problem = nullptr);

}  // namespace trv
