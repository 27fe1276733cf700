// Reads one line of the process's card for the call tracker, once per tick,
// through the card's public queries only.
#pragma once

#include <cstdint>

#include "recorder/call_tracker.h"

namespace trv {

// The card finds a line present when the last 160 ms of its audio held any
// sound, so the first tick that finds a line silent comes up to that long
// after the line went silent.
inline constexpr TimeMs kLinePresenceWindowMs = 160;

// Polls line `channel` at time `now`. Keys are read while the line is off
// hook, and on the first tick back on hook (the last keys of a call), before
// any caller ID; a caller ID is asked for only on hook, because off hook the
// card would make one out of the call's own keys, and on hook the key queue
// holds a DTMF caller ID that reading keys would take apart.
// `was_on_hook` is what the previous tick found (true before the first).
LineTick ReadLineTick(uint32_t channel, TimeMs now, bool was_on_hook);

}  // namespace trv
