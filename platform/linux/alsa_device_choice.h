// The sound devices a user names in the environment: TRV_CAPTURE_DEVICE for
// the box's capture stream, TRV_OUTPUT_DEVICE for the speaker. Each holds an
// ALSA PCM name ("plughw:CARD=Device,DEV=0", "hw:2,0", "pulse", a PCM of
// ~/.asoundrc), opened as it stands; unset, the usual device is used.
#pragma once

typedef struct _snd_config snd_config_t;

namespace trv {

class MessageQueue;
class WaveInStream;
class WaveOutStream;

constexpr char kCaptureDeviceVariable[] = "TRV_CAPTURE_DEVICE";
constexpr char kOutputDeviceVariable[] = "TRV_OUTPUT_DEVICE";

// Opens `pcm_name`, the value of TRV_CAPTURE_DEVICE, for capture, looked up
// in `config` (null: ALSA's own configuration). A name that is empty or
// cannot be opened and set up gives null and one console line saying which
// and why, e.g. "\nTRV_CAPTURE_DEVICE hw:9: cannot open: No such device";
// ALSA is not asked about an empty name.
WaveInStream* OpenNamedCaptureDevice(const char* pcm_name, snd_config_t* config, MessageQueue* notify);

// Opens `pcm_name`, the value of TRV_OUTPUT_DEVICE, for playback, as
// OpenNamedCaptureDevice does for capture.
WaveOutStream* OpenNamedOutputDevice(const char* pcm_name, snd_config_t* config, MessageQueue* notify);

}  // namespace trv
