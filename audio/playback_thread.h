// The playback side: its start and stop, and the playback thread.
//
// The playback thread owns 10 output blocks; for each frame the capture thread
// queues it copies the frame into a free block and writes the block to the
// output stream, and it takes blocks back as the stream finishes them. Start
// and stop are called from the console thread, after the capture side has
// started and before it stops.
#pragma once

#include <cstdint>

namespace trv {

struct WaveContext;

constexpr uint32_t kOutputVolume = 0x00007530;  // first channel 30000 of 0xFFFF, second silent

// 1 when the playback thread runs, also when no output device could be opened
// (ErrorText then says so); 0 when already started or the thread could not be
// started. Prints "\nPlayThreadStart: OK" on success.
int PlayThreadStart();

// Ends the playback thread and waits for it, resets and closes the output
// stream and frees every output block; prints "\nPlayThreadClose: OK". Does
// nothing while the playback side is not started.
void PlayThreadClose();

// The playback thread's procedure; returns 0 on kMsgQuit after freeing its
// free blocks and deleting the frames left in PlayQueue.
int PlayThread(WaveContext* context);

// True while the playback side is started (for tests).
bool PlayThreadRunning();

}  // namespace trv
