/*
 * Tests the call tracker by scripting one line as spans of state and points of caller ID or keys,
 * expanding the script into 20 ms ticks, feeding those ticks to a CallTracker, and comparing the
 * events it reports with expected lists. Each event is rendered as a short string. A parameterized
 * suite runs one script per case. Other tests run two trackers side by side, sample the live line
 * view part-way through a script, and check how key codes map to characters.
 */
#include "recorder/call_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace trv {

namespace {

// What a line does over a stretch of time, one letter per state:
// H on hook and quiet, R on hook with the ring latched, T off hook with sound,
// S off hook and silent (a pause, or no cable).
struct Span {
  TimeMs from;
  TimeMs to;  // exclusive
  // Only H and R count as on hook and only R as rung, and only S marks the line absent, so any
  // other letter acts like T.
  char state;
};

// Something read on one tick: a caller ID or keys.
struct Point {
  // The second argument's type picks the constructor: text makes a key point, while a CallerIdText
  // makes a caller-ID point and sets caller_id.
  Point(TimeMs key_time, std::string key_text) : at(key_time), keys(std::move(key_text)) {}
  Point(TimeMs cid_time, CallerIdText text) : at(cid_time), caller_id(true), cid(std::move(text)) {}
  TimeMs at;
  std::string keys;
  bool caller_id = false;
  CallerIdText cid;
};

struct Script {
  std::vector<Span> spans;
  std::vector<Point> points;
};

// Expected events show its number and name as 5551234/VIRTUAL BOX.
const CallerIdText kMdmf{"03151230", "5551234", "VIRTUAL BOX"};

// Spans are expanded in the order given and are not sorted, so a script must list them in time
// order. For example, {2000, 3500, 'R'} yields 75 ticks, at 2000 through 3480.
std::vector<LineTick> TicksOf(const Script& script) {
  std::vector<LineTick> ticks;
  for (const Span& span : script.spans) {
    // A span's ticks fall at from, from+20, and so on, so a point reaches the tracker only if it
    // lies on that 20 ms grid.
    for (TimeMs now = span.from; now < span.to; now += 20) {
      LineTick tick;
      tick.now = now;
      tick.on_hook = span.state == 'H' || span.state == 'R';
      tick.rang = span.state == 'R';
      tick.line_present = span.state != 'S';
      for (const Point& point : script.points) {
        // Matching is by exact time. Keys from several points on the same tick are joined, and a
        // later caller ID on that tick replaces an earlier one.
        if (point.at != now) continue;
        tick.keys += point.keys;
        if (point.caller_id) {
          tick.has_caller_id = true;
          tick.caller_id = point.cid;
        }
      }
      ticks.push_back(tick);
    }
  }
  return ticks;
}

// Renders an event as its kind and time, the call number when nonzero, and then the fields that
// matter for that kind.
std::string Describe(const CallEvent& e) {
  // Both arrays are indexed by the enum's integer value, so their order must follow CallEventKind
  // and CallDirection.
  static const char* const kKinds[] = {"started", "confirmed", "key",       "dialled",
                                       "ended",   "dropped",   "missed",    "unplugged",
                                       "plugged"};
  static const char* const kDirections[] = {"in", "out", "missed"};
  std::string text = std::string(kKinds[static_cast<int>(e.kind)]) + " " + std::to_string(e.at);
  // Events with call 0, such as unplugged and plugged, carry no number.
  if (e.call != 0) text += " #" + std::to_string(e.call);
  switch (e.kind) {
    case CallEventKind::kCallStarted:
      text += std::string(" ") + kDirections[static_cast<int>(e.direction)];
      if (!e.caller_id.number.empty()) text += " " + e.caller_id.number + "/" + e.caller_id.name;
      break;
    case CallEventKind::kMissedCall:
      if (!e.caller_id.number.empty()) text += " " + e.caller_id.number + "/" + e.caller_id.name;
      break;
    case CallEventKind::kDialledNumber:
      // A dialled event holds its digits in caller_id.number.
      text += " " + e.caller_id.number;
      break;
    case CallEventKind::kKey:
      text += std::string(" ") + e.key;
      break;
    default:
      break;
  }
  return text;
}

// A fresh tracker per script keeps cases apart. One vector is passed to every Tick, and whatever
// it holds at the end is described.
std::vector<std::string> EventsOf(const Script& script) {
  CallTracker tracker;
  std::vector<CallEvent> events;
  for (const LineTick& tick : TicksOf(script)) tracker.Tick(tick, events);
  std::vector<std::string> described;
  for (const CallEvent& e : events) described.push_back(Describe(e));
  return described;
}

// The name becomes the test's name, so it must be a unique identifier.
struct TrackerCase {
  const char* name;
  Script script;
  std::vector<std::string> expected;
};

// An inbound call as the demo makes it: two rings with an MDMF caller ID
// between them, answered half a second after the second ring, four keys.
const Script kInboundMdmf{
    {{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 5500, 'H'}, {5500, 7000, 'R'},
     {7000, 7500, 'H'}, {7500, 14500, 'T'}, {14500, 30000, 'H'}},
    {{4000, kMdmf}, {9000, "1"}, {9100, "2"}, {9200, "3"}, {9300, "#"}}};

// Picked up, five keys dialled 400 ms apart, one key long after the answer.
const Script kOutboundDialled{{{0, 1000, 'H'}, {1000, 20000, 'T'}, {20000, 22000, 'H'}},
                              {{3000, "5"}, {3400, "5"}, {3800, "5"}, {4200, "1"},
                               {4600, "2"}, {15000, "3"}}};

// The call starts at the off-hook at 7500, carrying the caller ID read at 4000. It is confirmed
// 1020 ms later, at 8520, and every other call in these lists is confirmed the same 1020 ms after
// its start.
const std::vector<std::string> kInboundMdmfEvents{
    "started 7500 #1 in 5551234/VIRTUAL BOX", "confirmed 8520 #1", "key 9000 #1 1",
    "key 9100 #1 2", "key 9200 #1 3", "key 9300 #1 #", "ended 14500 #1"};
// The dialled number is the run 55512 that ends at 4600. The key at 15000, long after the answer,
// is reported only as a key.
const std::vector<std::string> kOutboundDialledEvents{
    "started 1000 #1 out", "confirmed 2020 #1", "key 3000 #1 5", "key 3400 #1 5",
    "key 3800 #1 5",       "key 4200 #1 1",     "key 4600 #1 2", "dialled 4600 #1 55512",
    "key 15000 #1 3",      "ended 20000 #1"};

// Where a dialled event follows a confirmation, it keeps the time of the run's last key, as in the
// gap case (2000). The two long-pause scripts put the off-hook 20 ms apart, at 11480 and 11500, on
// either side of the change from an answer to a missed call plus a new outbound one. The replug
// cases show an off-hook after silence being dropped 10020 ms after its start, while the exactly
// 10000 ms silence in ShortSilenceInACallKeepsIt keeps the call.
const TrackerCase kTrackerCases[] = {
    {"InboundWithMdmfCallerId", kInboundMdmf, kInboundMdmfEvents},
    {"OutboundWithDialledNumberAndLaterKeys", kOutboundDialled, kOutboundDialledEvents},
    {"HangUpWhileDiallingEndsTheNumber",
     {{{0, 1000, 'H'}, {1000, 3000, 'T'}, {3000, 4000, 'H'}}, {{2000, "4"}, {2500, "2"}}},
     {"started 1000 #1 out", "key 2000 #1 4", "confirmed 2020 #1", "key 2500 #1 2",
      "dialled 2500 #1 42", "ended 3000 #1"}},
    {"FirstKeyTooLateIsNoDialledNumber",
     {{{0, 1000, 'H'}, {1000, 14000, 'T'}, {14000, 15000, 'H'}}, {{11020, "7"}, {11100, "8"}}},
     {"started 1000 #1 out", "confirmed 2020 #1", "key 11020 #1 7", "key 11100 #1 8",
      "ended 14000 #1"}},
    {"GapLongerThanDiallingEndsTheNumber",
     {{{0, 1000, 'H'}, {1000, 9000, 'T'}, {9000, 10000, 'H'}},
      {{1500, "1"}, {2000, "2"}, {6020, "3"}}},
     {"started 1000 #1 out", "key 1500 #1 1", "key 2000 #1 2", "confirmed 2020 #1",
      "dialled 2000 #1 12", "key 6020 #1 3", "ended 9000 #1"}},
    {"MissedWithCallerId",
     {{{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 5500, 'H'}, {5500, 7000, 'R'},
       {7000, 20000, 'H'}},
      {{4000, kMdmf}}},
     {"missed 2000 #1 5551234/VIRTUAL BOX"}},
    {"MissedWithoutCallerId", {{{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 15000, 'H'}}, {}},
     {"missed 2000 #1"}},
    {"CallerIdWithoutRingIsMissed",
     {{{0, 20000, 'H'}}, {{9000, CallerIdText{"", "5551234", ""}}}},
     {"missed 9000 #1 5551234/"}},
    {"AnsweredInALongPauseIsInbound",
     {{{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 11480, 'H'}, {11480, 13000, 'T'},
       {13000, 14000, 'H'}},
      {}},
     {"started 11480 #1 in", "confirmed 12500 #1", "ended 13000 #1"}},
    {"OffHookAfterTheRingingIsOutboundAndTheRingsMissed",
     {{{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 11500, 'H'}, {11500, 13000, 'T'},
       {13000, 14000, 'H'}},
      {}},
     {"missed 2000 #1", "started 11500 #2 out", "confirmed 12520 #2", "ended 13000 #2"}},
    {"KeysOnHookAndCallerIdOffHookAreIgnored",
     {{{0, 1000, 'H'}, {1000, 3000, 'T'}, {3000, 14000, 'H'}},
      {{500, "55"}, {2500, kMdmf}}},
     {"started 1000 #1 out", "confirmed 2020 #1", "ended 3000 #1"}},
    {"ShortSilenceInACallKeepsIt",
     {{{0, 1000, 'H'}, {1000, 3000, 'T'}, {3000, 13000, 'S'}, {13000, 14000, 'T'},
       {14000, 15000, 'H'}},
      {}},
     {"started 1000 #1 out", "confirmed 2020 #1", "ended 14000 #1"}},
    {"UnplugMidCallEndsTheCallAtTheSilence",
     {{{0, 1000, 'H'}, {1000, 5000, 'T'}, {5000, 20000, 'S'}, {20000, 21000, 'H'}}, {}},
     {"started 1000 #1 out", "confirmed 2020 #1", "ended 5000 #1", "unplugged 5000",
      "plugged 20000"}},
    {"UnplugAfterDiallingKeepsTheNumber",
     {{{0, 1000, 'H'}, {1000, 2500, 'T'}, {2500, 20000, 'S'}}, {{2000, "9"}}},
     {"started 1000 #1 out", "key 2000 #1 9", "confirmed 2020 #1", "dialled 2000 #1 9",
      "ended 2500 #1", "unplugged 2500"}},
    {"UnplugOnAnIdleLineMakesNoCall",
     {{{0, 1000, 'H'}, {1000, 15000, 'S'}, {15000, 16000, 'H'}}, {}},
     {"started 1000 #1 out", "dropped 11020 #1", "unplugged 1000", "plugged 15000"}},
    {"UnplugWithTheLastSoundStillHeardMakesNoCall",
     {{{0, 1000, 'H'}, {1000, 1160, 'T'}, {1160, 13000, 'S'}}, {}},
     {"started 1000 #1 out", "dropped 11180 #1", "unplugged 1160"}},
    {"UnplugOfARingingLineIsAMissedCall",
     {{{0, 2000, 'H'}, {2000, 3500, 'R'}, {3500, 4000, 'H'}, {4000, 16000, 'S'}},
      {{3600, kMdmf}}},
     {"started 4000 #1 in 5551234/VIRTUAL BOX", "dropped 14020 #1",
      "missed 2000 #2 5551234/VIRTUAL BOX", "unplugged 4000"}},
    {"ReplugWithThePhoneOffHookStartsACall",
     {{{0, 1000, 'H'}, {1000, 12000, 'S'}, {12000, 14000, 'T'}, {14000, 15000, 'H'}},
      {{13500, "1"}}},
     {"started 1000 #1 out", "dropped 11020 #1", "unplugged 1000", "plugged 12000",
      "started 12000 #2 out", "confirmed 13020 #2", "key 13500 #2 1", "dialled 13500 #2 1",
      "ended 14000 #2"}},
    {"ReplugOnHookWithTheHookBitLateMakesNoCall",
     {{{0, 1000, 'H'}, {1000, 12000, 'S'}, {12000, 12040, 'T'}, {12040, 15000, 'H'}}, {}},
     {"started 1000 #1 out", "dropped 11020 #1", "unplugged 1000", "plugged 12000"}},
    {"ReplugWithASoundTooShortToSettleStaysUnplugged",
     {{{0, 1000, 'H'}, {1000, 12000, 'S'}, {12000, 12100, 'T'}, {12100, 14000, 'S'},
       {14000, 15000, 'H'}},
      {}},
     {"started 1000 #1 out", "dropped 11020 #1", "unplugged 1000", "plugged 14000"}},
    {"LineOffHookOnTheFirstTickIsACall",
     {{{0, 3000, 'T'}, {3000, 4000, 'H'}}, {}},
     {"started 0 #1 out", "confirmed 1020 #1", "ended 3000 #1"}},
};

// Has no members of its own, and one instance runs per entry of kTrackerCases.
class CallTrackerScript : public testing::TestWithParam<TrackerCase> {};

TEST_P(CallTrackerScript, GivesTheExpectedEvents) {
  EXPECT_EQ(EventsOf(GetParam().script), GetParam().expected);
}

// The name generator gives each instance its case's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Scripts, CallTrackerScript, testing::ValuesIn(kTrackerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each tracker must give the same events its script gives alone, so any state leaking between the
// two trackers would fail here.
TEST(CallTracker, TwoLinesFedTogetherStayIndependent) {
  const std::vector<LineTick> line0 = TicksOf(kInboundMdmf);
  const std::vector<LineTick> line1 = TicksOf(kOutboundDialled);
  CallTracker tracker0, tracker1;
  std::vector<CallEvent> events0, events1;
  // Runs to the longer list: 1500 ticks for the inbound script and 1100 for the outbound one.
  // After that, only the first tracker is fed.
  for (size_t i = 0; i < std::max(line0.size(), line1.size()); ++i) {
    if (i < line0.size()) tracker0.Tick(line0[i], events0);
    if (i < line1.size()) tracker1.Tick(line1[i], events1);
  }
  std::vector<std::string> described0, described1;
  for (const CallEvent& e : events0) described0.push_back(Describe(e));
  for (const CallEvent& e : events1) described1.push_back(Describe(e));
  EXPECT_EQ(described0, kInboundMdmfEvents);
  EXPECT_EQ(described1, kOutboundDialledEvents);
}

// The live view after the ticks up to `until` of a script.
LineView ViewAt(const Script& script, TimeMs until) {
  CallTracker tracker;
  std::vector<CallEvent> events;
  for (const LineTick& tick : TicksOf(script)) {
    // The tick at until itself is included, so stopping at 2000 already takes in the first ring
    // tick.
    if (tick.now > until) break;
    tracker.Tick(tick, events);
  }
  return tracker.View();
}

TEST(CallTracker, ViewFollowsTheLine) {
  struct ViewCase {
    const Script* script;
    TimeMs until;
    LineActivity activity;
    TimeMs since;
    std::string number;
  };
  // At 14000 the silence begun at 5000 has lasted 9000 ms and the call is still open. By 16000 the
  // line reads as unplugged since 5000, the moment it went silent.
  const Script unplugged{{{0, 1000, 'H'}, {1000, 5000, 'T'}, {5000, 20000, 'S'}}, {}};
  const ViewCase cases[] = {
      {&kInboundMdmf, 1000, LineActivity::kOnHook, 0, ""},
      {&kInboundMdmf, 2000, LineActivity::kRinging, 2000, ""},
      {&kInboundMdmf, 4000, LineActivity::kRinging, 2000, "5551234"},
      {&kInboundMdmf, 10000, LineActivity::kInCall, 7500, "5551234"},
      {&kInboundMdmf, 20000, LineActivity::kOnHook, 14500, ""},
      {&kOutboundDialled, 5000, LineActivity::kInCall, 1000, "55512"},
      {&unplugged, 14000, LineActivity::kInCall, 1000, ""},
      {&unplugged, 16000, LineActivity::kUnplugged, 5000, ""},
  };
  for (const ViewCase& c : cases) {
    // Every case has a different until, so the trace names the failing one.
    SCOPED_TRACE(c.until);
    const LineView view = ViewAt(*c.script, c.until);
    EXPECT_EQ(view.activity, c.activity);
    EXPECT_EQ(view.since, c.since);
    EXPECT_EQ(view.caller_id.number, c.number);
  }
}

TEST(CallTracker, KeyCodesBecomeCharacters) {
  // Codes 0 to 9 give digits, 14 gives '*' and 15 gives '#'. Codes 10, 13, 0xFF and -1 give 0.
  const std::pair<int, char> cases[] = {{0, '0'}, {9, '9'}, {10, 0}, {13, 0},
                                        {14, '*'}, {15, '#'}, {0xFF, 0}, {-1, 0}};
  // The code is streamed into the failure message to show which case failed.
  for (const auto& [code, character] : cases) EXPECT_EQ(DtmfKeyCharacter(code), character) << code;
}

}  // namespace

}  // namespace trv
