// The capture side: its start and stop, and the capture thread.
//
// OnRecordThreadStart allocates the wave context and the 10 capture buffers,
// starts RecordThread and opens and starts the capture stream on WaveUsbDev[0].
// RecordThreadClose stops all of it and returns only after the thread ended.
// Both are called from the console thread (card start and stop).
#pragma once

#include <cstdint>

namespace trv {

struct WaveContext;

// 1 when the capture stream runs; 0 on failure, with the reason in ErrorText
// (a message box has shown it). A failed start leaves what it made in place
// for RecordThreadClose; a start while the stream runs changes nothing.
int OnRecordThreadStart();

// Ends the capture thread (and the playback side if it still runs), resets and
// closes the streams, frees the buffers, the frames and the context. Does
// nothing while the capture side is not started.
void RecordThreadClose();

// The capture thread's procedure: sets up its codec states and the 10 frames
// of FreeFrames, then processes each filled buffer and gives it back until
// kMsgQuit; on the way out it deletes the frames left in FreeFrames. Returns 0.
int RecordThread(WaveContext* context);

// True while the capture side is started (for tests).
bool RecordThreadRunning();

}  // namespace trv
