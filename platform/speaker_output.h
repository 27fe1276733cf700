// The default sound output that playback streams open.
#pragma once

#include <string>

namespace trv {

class MessageQueue;
class WaveOutStream;

// The WAV file that TRV_SPEAKER names when it is set and not empty, otherwise
// the ALSA PCM that TRV_OUTPUT_DEVICE names when it is set, otherwise ALSA's
// "default" PCM. Null when it cannot be opened; a named file or PCM that
// cannot be used, or TRV_OUTPUT_DEVICE passed over for TRV_SPEAKER, gets a
// console line.
WaveOutStream* OpenSpeaker(MessageQueue* notify);

// A playback stream into a WAV file at `path` (8000 Hz, stereo, 16-bit):
// each block is scaled by the volume word, written and posted done at once,
// in order, however fast blocks come. The file is written under its own name
// from the start (an existing regular file is emptied first) and its header
// is brought up to date after every block, so it is a whole WAV at any
// moment, even after the program is killed. An existing device or FIFO is
// written directly, never replaced, its header in the streaming form (both
// sizes 0xFFFFFFFF). A write that fails stops the writing and leaves what
// was written. Null when the file cannot be opened (a FIFO with no reader
// included). Problems are printed.
WaveOutStream* OpenSpeakerWavFile(const std::string& path, MessageQueue* notify);

}  // namespace trv
