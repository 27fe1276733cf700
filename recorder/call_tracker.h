// One telephone line's calls, worked out from what the card's queries report.
//
// The caller polls the line once per 20 ms tick (hook, ring latch, line
// presence, a caller ID and the keys read on that tick) and hands the result
// to Tick together with the tick's time. The tracker keeps no clock and
// touches no card: the same ticks always give the same events.
//
// The rules, with the reasons for their numbers:
//
// - A call starts on the tick the line goes off hook and ends on the tick it
//   goes back on hook. A line already off hook on the first tick starts a call
//   there (outbound: its rings were not seen).
// - Inbound or outbound. Rings and caller IDs seen on hook open a "ringing"
//   spell that lasts until kRingingSpellMs passes without a ring or a caller
//   ID. An off-hook while the spell lasts answers it: the call is inbound and
//   takes the spell's caller ID. Otherwise it is outbound. The ring latch is
//   only seen during the loud part of each ring and the longest usual pause
//   between rings is 4 s (2 s on, 4 s off); 8 s is twice that pause, so a call
//   answered in any pause of a ringing line still counts as answered, and a
//   call made a little later by the same person does not.
// - Missed. A spell that ends without an answer is a missed call: its start
//   is the first ring or caller ID, its number and name those of the caller
//   ID, if any.
// - Dialled number. The keys of an outbound call that start within
//   kFirstDialledKeyMs of the off-hook and follow one another by at most
//   kDialledKeyGapMs. Dialling is fast and steady; a dialled call then rings at
//   the far end for at least one ring cycle (6 s) before anyone answers, so the
//   first menu choice or code after the answer comes after a longer gap than
//   any gap within the number. The number is given once the gap has passed or
//   the call ends. Every key of a call, dialled or not, is also given with
//   its time.
// - Keys are taken only while a call is in progress (keys on hook are a DTMF
//   caller ID, which reaches the tracker as a caller ID) and caller IDs only on
//   hook (off hook, the card would make one out of the call's own keys). So
//   the caller reads the keys before the caller ID on each tick, and asks for
//   a caller ID only on hook: the card's caller-ID reading empties the key
//   queue it reads from.
// - Unplugged. A line without its cable reads as off hook and silent (the
//   line-presence query gives 0). A silence of more than kUnpluggedAfterMs
//   while off hook makes the line unplugged, dated from the first silent tick:
//     * a call whose line went silent later than kUnplugGraceMs after its
//       start ends at that first silent tick (kCallEnded, `at` in the past);
//     * a call whose line went silent within kUnplugGraceMs of its start was
//       only the unplug looking like an off-hook: kCallDropped says it never
//       was a call. If it had answered a ringing spell, that spell is then
//       reported as missed.
//   kCallConfirmed comes on the first tick with the line present later than
//   kUnplugGraceMs after the start: from then on the call cannot be dropped.
//   So a caller can write the call at kCallStarted and remove it on
//   kCallDropped, or hold it until kCallConfirmed; the recording has to start
//   at kCallStarted either way. The grace covers the card's line presence,
//   which still reflects the last 160 ms before the off-hook.
//   The line stays unplugged until it is on hook again (kLinePluggedIn, no
//   call) or has sound while off hook for kPlugSettleMs (kLinePluggedIn and a
//   new outbound call, both dated from the first tick with sound: a phone was
//   off hook when the cable came back). The wait is there because the card
//   hears the line's sound a tick or more before its hook bit says on hook
//   again; without it, every cable plugged into an idle line made a call of a
//   tick or two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/call_direction.h"

namespace trv {

// Milliseconds on the caller's clock (wall-clock time since the epoch in the
// recorder); only differences matter here.
using TimeMs = int64_t;

inline constexpr TimeMs kRingingSpellMs = 8000;
inline constexpr TimeMs kFirstDialledKeyMs = 10000;
inline constexpr TimeMs kDialledKeyGapMs = 4000;
inline constexpr TimeMs kUnpluggedAfterMs = 10000;
inline constexpr TimeMs kUnplugGraceMs = 1000;
inline constexpr TimeMs kPlugSettleMs = 200;

// The three texts of a caller ID as the card gives them.
struct CallerIdText {
  std::string time;
  std::string number;
  std::string name;
  bool operator==(const CallerIdText&) const = default;
};

// What the card's queries gave for the line on one tick.
struct LineTick {
  TimeMs now = 0;
  bool on_hook = true;        // GetHookState
  bool rang = false;          // GetRingState
  bool line_present = true;   // DetectLine
  bool has_caller_id = false; // GetCallerIdSized gave one
  CallerIdText caller_id;
  std::string keys;           // characters of the keys read, in order (DtmfKeyCharacter)
};

enum class CallEventKind {
  kCallStarted,    // at = start; direction, caller ID (inbound)
  kCallConfirmed,  // at = the tick; the call will not be dropped
  kKey,            // at = the key's tick; key
  kDialledNumber,  // at = the last dialled key's tick; caller_id.number
  kCallEnded,      // at = the end (the on-hook, or the start of the silence)
  kCallDropped,    // at = the tick; the call was an unplug, not a call
  kMissedCall,     // at = the spell's first ring or caller ID; caller ID
  kLineUnplugged,  // at = the first silent tick
  kLinePluggedIn,  // at = the tick
};

struct CallEvent {
  CallEventKind kind = CallEventKind::kCallStarted;
  TimeMs at = 0;
  // The tracker's number for the call the event concerns (kCallStarted to
  // kCallEnded / kCallDropped, and each missed call); 0 for line events.
  uint64_t call = 0;
  CallDirection direction = CallDirection::kOutbound;
  CallerIdText caller_id;
  char key = 0;
  bool operator==(const CallEvent&) const = default;
};

// What the line is doing, for a live view.
enum class LineActivity { kOnHook, kRinging, kInCall, kUnplugged };

struct LineView {
  LineActivity activity = LineActivity::kOnHook;
  TimeMs since = 0;          // when that activity began (0 before the first tick)
  CallerIdText caller_id;    // ringing or in an inbound call: the caller; outbound: the dialled number
};

// The character of a DTMF key code of the card ('0'-'9', '*', '#'), or 0 for
// no key (0xFF) and the codes of keys A-D, which the card does not report.
char DtmfKeyCharacter(int code);

class CallTracker {
 public:
  // Takes one tick; appends the events it causes to `events` in the order
  // they happened. Ticks must come in time order.
  void Tick(const LineTick& tick, std::vector<CallEvent>& events);
  LineView View() const;

 private:
  struct RingingSpell {
    bool open = false;
    TimeMs first = 0;
    TimeMs last = 0;
    CallerIdText caller_id;
  };
  struct Call {
    bool open = false;
    uint64_t number = 0;
    TimeMs start = 0;
    CallDirection direction = CallDirection::kOutbound;
    bool confirmed = false;
    RingingSpell answered;    // the spell it answered (inbound)
    std::string dialled;      // outbound: the dialled number so far
    bool dialling_over = false;
    TimeMs last_dialled_key = 0;
  };

  void StartCall(TimeMs at, std::vector<CallEvent>& events);
  void EndDialling(std::vector<CallEvent>& events);
  void TakeKeys(const LineTick& tick, std::vector<CallEvent>& events);
  void WatchSilence(const LineTick& tick, std::vector<CallEvent>& events);
  void ReportMissed(const RingingSpell& spell, std::vector<CallEvent>& events);

  bool started_ = false;
  bool on_hook_ = true;
  bool unplugged_ = false;
  TimeMs unplugged_since_ = 0;
  bool plug_pending_ = false;  // unplugged, off hook, with sound since plug_heard_at_
  TimeMs plug_heard_at_ = 0;
  TimeMs on_hook_since_ = 0;
  bool silent_ = false;
  TimeMs silent_since_ = 0;
  RingingSpell spell_;
  Call call_;
  uint64_t last_call_number_ = 0;
};

}  // namespace trv
