// The default sound output that playback streams open.
#pragma once

#include <string>

class MessageQueue;
class WaveOutStream;

// The WAV file that TRV_SPEAKER names when it is set and not empty, otherwise
// ALSA's "default" PCM. Null when it cannot be opened.
WaveOutStream* OpenSpeaker(MessageQueue* notify);

// A playback stream into a new WAV file at `path` (8000 Hz, stereo, 16-bit):
// each block is scaled by the volume word, written and posted done at once,
// in order, however fast blocks come. The file appears under its name, its
// header complete, when the stream is closed; a file that cannot be written
// is removed. Null when the file cannot be created. Problems are printed.
WaveOutStream* OpenSpeakerWavFile(const std::string& path, MessageQueue* notify);
