/*
 * Turns one line's polled ticks into call events. Tick first settles an overdue ringing spell as
 * missed, then handles the unplugged state, hook changes and ringing on hook, and off hook it
 * handles keys, the end of dialling and silence, in that order. The helpers share the call_ and
 * spell_ state. StartCall and ReportMissed both number from last_call_number_, so a call and a
 * missed call never get the same number.
 */
#include "recorder/call_tracker.h"

namespace trv {

namespace {

// Sets only kind and time, so line events keep call 0 and the default direction.
CallEvent LineEvent(CallEventKind kind, TimeMs at) {
  CallEvent event;
  event.kind = kind;
  event.at = at;
  return event;
}

CallEvent CallEventOf(CallEventKind kind, TimeMs at, uint64_t call, CallDirection direction) {
  CallEvent event = LineEvent(kind, at);
  event.call = call;
  event.direction = direction;
  return event;
}

}  // namespace

// Codes 10 to 13, 0xFF and any other value give 0; for example 14 gives '*' and 7 gives '7'.
char DtmfKeyCharacter(int code) {
  if (code >= 0 && code <= 9) return static_cast<char>('0' + code);
  if (code == 14) return '*';
  if (code == 15) return '#';
  return 0;
}

void CallTracker::Tick(const LineTick& tick, std::vector<CallEvent>& events) {
  if (!started_) {
    // Before the first tick the line counts as resting on hook, so a line
    // found off hook starts its call here.
    started_ = true;
    on_hook_since_ = tick.now;
  }
  // A spell that outlived its window was not answered: decided before this
  // tick's off-hook can claim it.
  if (spell_.open && tick.now - spell_.last > kRingingSpellMs) {
    spell_.open = false;
    ReportMissed(spell_, events);
  }

  if (unplugged_) {
    if (tick.on_hook) {
      unplugged_ = false;
      // Plugged in when its sound came back, if that came first.
      events.push_back(
          LineEvent(CallEventKind::kLinePluggedIn, plug_pending_ ? plug_heard_at_ : tick.now));
      plug_pending_ = false;
      on_hook_ = true;
      on_hook_since_ = tick.now;
    } else if (tick.line_present) {
      // The hook bit can come a few ticks after the sound: only a line still
      // off hook once kPlugSettleMs has passed had a phone off hook.
      if (!plug_pending_) {
        plug_pending_ = true;
        plug_heard_at_ = tick.now;
      }
      // Example: sound is first heard at 1000 while the hook bit still says off hook; ticks up to
      // 1180 return here, and the tick at 1200 plugs the line in and starts a call dated 1000.
      if (tick.now - plug_heard_at_ < kPlugSettleMs) return;
      unplugged_ = false;
      plug_pending_ = false;
      events.push_back(LineEvent(CallEventKind::kLinePluggedIn, plug_heard_at_));
      // Cleared so that WatchSilence starts a fresh silence instead of reusing the one that
      // unplugged the line, which would unplug it again at once.
      silent_ = false;
      StartCall(plug_heard_at_, events);
      TakeKeys(tick, events);
      return;
    } else {
      // Silence came back before the settle time, so the wait starts over at the next sound.
      plug_pending_ = false;
      return;
    }
  } else if (on_hook_ && !tick.on_hook) {
    on_hook_ = false;
    silent_ = false;
    StartCall(tick.now, events);
  } else if (!on_hook_ && tick.on_hook) {
    on_hook_ = true;
    on_hook_since_ = tick.now;
    if (call_.open) {
      // Called before kCallEnded, so a dialled number not yet given comes out first.
      EndDialling(events);
      call_.open = false;
      events.push_back(
          CallEventOf(CallEventKind::kCallEnded, tick.now, call_.number, call_.direction));
    }
  }

  if (on_hook_) {
    if (tick.rang || tick.has_caller_id) {
      if (!spell_.open) {
        // A fresh spell drops any earlier spell's caller ID; a later caller ID in the same spell
        // replaces the earlier one.
        spell_ = RingingSpell();
        spell_.open = true;
        spell_.first = tick.now;
      }
      spell_.last = tick.now;
      if (tick.has_caller_id) spell_.caller_id = tick.caller_id;
    }
    return;
  }
  TakeKeys(tick, events);
  // Dialling is over once the next key is overdue.
  if (call_.open && call_.direction == CallDirection::kOutbound && !call_.dialling_over) {
    const bool any = !call_.dialled.empty();
    const TimeMs waited = tick.now - (any ? call_.last_dialled_key : call_.start);
    if (waited > (any ? kDialledKeyGapMs : kFirstDialledKeyMs)) EndDialling(events);
  }
  WatchSilence(tick, events);
}

void CallTracker::StartCall(TimeMs at, std::vector<CallEvent>& events) {
  call_ = Call();
  call_.open = true;
  call_.number = ++last_call_number_;
  call_.start = at;
  if (spell_.open) {
    call_.direction = CallDirection::kInbound;
    call_.answered = spell_;
    spell_.open = false;
  }
  CallEvent event = CallEventOf(CallEventKind::kCallStarted, at, call_.number, call_.direction);
  event.caller_id = call_.answered.caller_id;
  events.push_back(event);
}

void CallTracker::TakeKeys(const LineTick& tick, std::vector<CallEvent>& events) {
  if (!call_.open) return;
  for (char key : tick.keys) {
    // A key after the gap ends dialling and is left out of the number, but it still gets its kKey
    // event; a first key 12 s after the off-hook leaves the call with no number.
    if (call_.direction == CallDirection::kOutbound && !call_.dialling_over) {
      const bool any = !call_.dialled.empty();
      const TimeMs waited = tick.now - (any ? call_.last_dialled_key : call_.start);
      if (waited <= (any ? kDialledKeyGapMs : kFirstDialledKeyMs)) {
        call_.dialled += key;
        call_.last_dialled_key = tick.now;
      } else {
        EndDialling(events);
      }
    }
    CallEvent event = CallEventOf(CallEventKind::kKey, tick.now, call_.number, call_.direction);
    event.key = key;
    events.push_back(event);
  }
}

void CallTracker::EndDialling(std::vector<CallEvent>& events) {
  if (call_.direction != CallDirection::kOutbound || call_.dialling_over) return;
  call_.dialling_over = true;
  if (call_.dialled.empty()) return;
  CallEvent event = CallEventOf(CallEventKind::kDialledNumber, call_.last_dialled_key,
                                call_.number, call_.direction);
  event.caller_id.number = call_.dialled;
  events.push_back(event);
}

void CallTracker::WatchSilence(const LineTick& tick, std::vector<CallEvent>& events) {
  if (tick.line_present) {
    silent_ = false;
    if (call_.open && !call_.confirmed && tick.now - call_.start > kUnplugGraceMs) {
      call_.confirmed = true;
      events.push_back(
          CallEventOf(CallEventKind::kCallConfirmed, tick.now, call_.number, call_.direction));
    }
    return;
  }
  if (!silent_) {
    silent_ = true;
    silent_since_ = tick.now;
  }
  if (tick.now - silent_since_ <= kUnpluggedAfterMs) return;

  if (call_.open) {
    call_.open = false;
    // Measured to the start of the silence, not to now, so a call silent from its first second is
    // dropped although this is decided over 10 s later.
    if (silent_since_ - call_.start <= kUnplugGraceMs) {
      events.push_back(
          CallEventOf(CallEventKind::kCallDropped, tick.now, call_.number, call_.direction));
      // The off-hook that claimed the spell was the unplug, so the spell is reported as missed
      // after all.
      if (call_.direction == CallDirection::kInbound) ReportMissed(call_.answered, events);
    } else {
      EndDialling(events);
      events.push_back(
          CallEventOf(CallEventKind::kCallEnded, silent_since_, call_.number, call_.direction));
    }
  }
  // From here on, Tick's unplugged branch handles each tick until the line is on hook or has
  // sound.
  unplugged_ = true;
  unplugged_since_ = silent_since_;
  events.push_back(LineEvent(CallEventKind::kLineUnplugged, silent_since_));
}

void CallTracker::ReportMissed(const RingingSpell& spell, std::vector<CallEvent>& events) {
  CallEvent event = CallEventOf(CallEventKind::kMissedCall, spell.first, ++last_call_number_,
                                CallDirection::kMissed);
  event.caller_id = spell.caller_id;
  events.push_back(event);
}

LineView CallTracker::View() const {
  LineView view;
  // Unplugged is checked first, then an open call, then ringing; outbound calls show the digits
  // dialled so far as the number.
  if (unplugged_) {
    view.activity = LineActivity::kUnplugged;
    view.since = unplugged_since_;
  } else if (call_.open) {
    view.activity = LineActivity::kInCall;
    view.since = call_.start;
    view.caller_id = call_.answered.caller_id;
    if (call_.direction == CallDirection::kOutbound) view.caller_id.number = call_.dialled;
  } else if (spell_.open) {
    view.activity = LineActivity::kRinging;
    view.since = spell_.first;
    view.caller_id = spell_.caller_id;
  } else {
    view.since = on_hook_since_;
  }
  return view;
}

}  // namespace trv
