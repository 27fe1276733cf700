// The 20 ms supervision tick: hook history, hook changes, stray DTMF digits
// and ring detection for both lines.
//
// The tick runs on the timer's thread, one tick at a time, from StartTimer
// (the last step of card start) to StopTimer (the first step of card stop).
#pragma once

#include <cstdint>

namespace trv {

struct CardContext;

constexpr uint32_t kTickPeriodMs = 20;

// Notification messages posted to the card's hNotifyWnd, which, when it is
// not 0, is the address of the MessageQueue (platform/thread.h) that receives
// them; the channel is the first message word and 0 the second.
constexpr uint32_t kMsgOffHook = 0x8000;
constexpr uint32_t kMsgOnHook = 0x8001;
constexpr uint32_t kMsgRing = 0x8002;

// Starts the 20 ms timer. 1 when it runs; 0 with "\nCannot open Timer" in
// Card.ErrorText when it cannot be started.
int StartTimer();
// Stops the timer; when it returns no tick runs and none will start.
void StopTimer();

// One tick of the process's card, with the status byte read through the
// status link (0xFF when it cannot be read).
void SupervisionTick();

// One tick of `card` with the given status byte: each line's hook history
// ages and a stray digit is dropped; the lines whose hook bit changed are
// handled (line 1 before line 0); then each line settled on hook has its
// frame energy sampled, after its ring delay, and a ring is latched after 16
// loud samples in a row. Only one tick of a card runs at a time.
void SupervisionTick(CardContext& card, uint8_t status);

}  // namespace trv
