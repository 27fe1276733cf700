// The 20 ms supervision tick: hook history, hook changes, stray DTMF digits
// and ring detection for both lines.
//
// The tick runs on the timer's thread, one tick at a time, from StartTimer
// (the last step of card start) to StopTimer (the first step of card stop).
#pragma once

#include <cstdint>

constexpr uint32_t kTickPeriodMs = 20;

// Notification messages posted to Card.hNotifyWnd, with the channel as the
// first message word and 0 as the second.
constexpr uint32_t kMsgOffHook = 0x8000;
constexpr uint32_t kMsgOnHook = 0x8001;
constexpr uint32_t kMsgRing = 0x8002;

// Starts the 20 ms timer. 1 when it runs; 0 with "\nCannot open Timer" in
// Card.ErrorText when it cannot be started.
int StartTimer();
// Stops the timer; when it returns no tick runs and none will start.
void StopTimer();

// One tick: PollHookState, then DetectRing.
void SupervisionTick();
// Shifts each line's hook history, drops a stray digit, reads the status byte
// and handles the lines whose hook bit changed (line 1 before line 0).
void PollHookState();
// Samples the frame energy of each line settled on hook, after its ring delay,
// and latches a ring after 16 loud samples in a row.
void DetectRing();

// Posts `message` for `channel` to Card.hNotifyWnd, which, when it is not 0,
// is the address of the MessageQueue (platform/thread.h) that receives it.
// Nothing is posted while it is 0.
void PostCardMessage(uint32_t message, uint32_t channel);
