/*
 * Drives the supervision tick against a scripted status driver, with a message queue standing in
 * for the notify window, and checks the hook, ring and DTMF fields and the messages each tick
 * leaves. Every fixture installs ScriptedStatus as the device I/O service and points
 * Card.hNotifyWnd at its queue, while CardReset, held as the first member, gives each test a clean
 * card. The Timelines suite replays tables of status bytes, frame energies and steps one tick at a
 * time and reads chosen fields after chosen ticks. TimerStartStop swaps in a fake timer to show
 * that starting the timer reaches the tick and that stopping it ends it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "card/card.h"
#include "state/card_context.h"
#include "card/card_start.h"
#include "supervision/status_link.h"
#include "platform/device_io.h"
#include "platform/status_driver_protocol.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "supervision/supervision_tick.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// Open hands this back while the driver is present; Request ignores the handle it is given.
constexpr DeviceHandle kHandle = 0x40;
// An int sentinel, outside the 0 to 255 range of a status byte, used both in
// ScriptedStatus::status and in Timeline.status.
constexpr int kDriverMissing = -1;

// A status driver with one box whose status byte the test sets; it can also
// go missing altogether.
class ScriptedStatus final : public DeviceIoService {
 public:
  int status = 0;  // kDriverMissing: nothing can be opened

  // A missing driver fails at Open, so the status device cannot be opened at all.
  DeviceHandle Open(const char*) override { return status == kDriverMissing ? kNoDevice : kHandle; }
  bool Request(DeviceHandle, uint32_t code, const void*, uint32_t, void* out, uint32_t,
               uint32_t* returned) override {
    // The failed_read_counts_as_off_hook timeline expects the tick to take a failed read as both
    // lines off hook.
    if (status == kDriverMissing) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    // The device-list answer puts the entry count in byte 0 and the id in byte 4; no other byte of
    // the buffer is written.
    if (code == kDeviceListRequest) {
      bytes[0] = 1;  // one entry, id 0x11
      bytes[4] = 0x11;
      *returned = kDeviceListBytes;
    } else {
      // Any other request is taken as the status poll, and only the low byte of status is copied
      // into the one returned byte.
      bytes[0] = static_cast<uint8_t>(status);
      *returned = 1;
    }
    return true;
  }
  void Close(DeviceHandle) override {}
};

// The per-channel values card start gives (LastStatus and PollCount are not
// among them).
void InitChannelsAsCardStart(uint8_t ring_delay) {
  for (ChannelState& ch : Card.Channel) {
    ch.hook_state = kSettledOnHook;
    ch.DtmfCount = 0;
    ch.DtmfReadIndex = 0;
    ch.CidCount = 0;
    ch.RingFlag = 0;
    // A nonzero ring history, so FirstTickHandlesLineOneThenLineZero can see the first tick clear
    // it.
    ch.rsignal = 0xF0;
    ch.RingDetectDelay = ring_delay;
    ch.DtmfCidTimer = 0;
    ch.LineEnergyThreshold = 2;
    ch.LineHistory = 1;
    ch.RingDelayCount = 0;
  }
}

// What the capture thread does when it accepts a key.
void AppendDigit(uint32_t channel, uint8_t code) {
  ChannelState& ch = Card.Channel[channel];
  // The digit goes into slot count before the count is raised, so a reader that trusts DtmfCount
  // finds the slot already filled.
  uint16_t count = ch.DtmfCount;
  ch.DtmfDigits[count] = code;
  ch.DtmfCount = static_cast<uint16_t>(count + 1);
  // Setting the timer to 1 marks the digit as fresh; the timelines expect an on-hook line to drop
  // it some ticks later, and kOldDigit sets 30 to reach that point sooner.
  ch.DtmfCidTimer = 1;
}

// Returns the messages in the order Peek yields them; the loop ends only because Peek takes each
// message off the queue.
std::vector<ThreadMessage> Drain(MessageQueue& queue) {
  std::vector<ThreadMessage> messages;
  ThreadMessage m;
  while (queue.Peek(&m)) messages.push_back(m);
  return messages;
}

class SupervisionTickTest : public testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    SetDeviceIoService(&driver_);
    // The tick posts to the queue whose address is held here as an integer; setting it to 0 later
    // shows what happens when no window is set.
    Card.hNotifyWnd = reinterpret_cast<uintptr_t>(&notify_);
    InitChannelsAsCardStart(0);
  }
  void TearDown() override {
    // The status device is closed while the fake is still installed, so the close goes through it
    // before the service is removed.
    CloseStatusDevice();
    SetDeviceIoService(nullptr);
  }
  ScriptedStatus driver_;
  MessageQueue notify_;
};

TEST_F(SupervisionTickTest, FirstTickHandlesLineOneThenLineZero) {
  driver_.status = kStatusLine1OffHook;  // line 0 on hook, line 1 off hook
  for (ChannelState& ch : Card.Channel) {
    // The channel index is the pointer difference from the start of the array.
    AppendDigit(static_cast<uint32_t>(&ch - Card.Channel), 3);
    ch.CidCount = 5;
  }
  SupervisionTick();

  std::vector<ThreadMessage> posted = Drain(notify_);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, kMsgOffHook);
  EXPECT_EQ(posted[0].wParam, 1u);
  EXPECT_EQ(posted[1].message, kMsgOnHook);
  EXPECT_EQ(posted[1].wParam, 0u);
  EXPECT_EQ(posted[1].lParam, 0u);

  // The off-hook line holds 0, and the on-hook line has shifted in a single 1 bit on this first
  // poll.
  EXPECT_EQ(Card.Channel[1].hook_state, 0u);
  EXPECT_EQ(Card.Channel[0].hook_state, 1u);
  // Going on hook empties the line's DTMF and caller-ID queues; going off hook does not.
  EXPECT_EQ(Card.Channel[0].DtmfCount, 0);
  EXPECT_EQ(Card.Channel[0].DtmfCidTimer, 0u);
  EXPECT_EQ(Card.Channel[0].CidCount, 0);
  EXPECT_EQ(Card.Channel[1].DtmfCount, 1);
  EXPECT_EQ(Card.Channel[1].CidCount, 5);
  // Neither line is settled on hook: the ring history of card start is gone.
  EXPECT_EQ(Card.Channel[0].rsignal, 0u);
  EXPECT_EQ(Card.Channel[1].rsignal, 0u);
  EXPECT_EQ(Card.LastStatus, kStatusLine1OffHook);
  // The first tick counts one poll and stores the raw status byte as LastStatus.
  EXPECT_EQ(Card.PollCount, 1u);
}

TEST_F(SupervisionTickTest, RingMessageOnEveryLatchedTickAndNothingWithoutAWindow) {
  // Energy of 1000 is above the 600 that the timelines show never rings.
  for (ChannelState& ch : Card.Channel) ch.VoiceActiveValue = 1000;
  for (int tick = 0; tick < 95; ++tick) SupervisionTick();
  // Throws away the hook messages of the first poll, so only ring messages are counted.
  Drain(notify_);
  SupervisionTick();  // tick 95: both lines latch
  SupervisionTick();
  std::vector<ThreadMessage> posted = Drain(notify_);
  ASSERT_EQ(posted.size(), 4u);
  for (size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i].message, kMsgRing);
    EXPECT_EQ(posted[i].wParam, i % 2);
  }

  // After 97 ticks the poll count has stopped at 10.
  EXPECT_EQ(Card.PollCount, 10u);  // counted up to 10, then left there

  // With no window set, the latch stays on but nothing is posted.
  Card.hNotifyWnd = 0;
  SupervisionTick();
  EXPECT_EQ(notify_.Size(), 0u);
  EXPECT_EQ(Card.Channel[0].RingFlag, 1);
}

// kPosted reads the queue size, which adds up across the whole timeline because Timelines never
// drains the queue; kNextDigit takes a digit off the queue.
enum class Field { kHook, kRingFlag, kRsignal, kDtmfCount, kDtmfReadIndex, kPosted, kRingState, kNextDigit };
enum class Action { kDigit, kOldDigit, kReadDigit, kRestartCard };

struct Check {
  int tick;  // after this tick; tick 0 is the first after card start
  uint32_t channel;
  Field field;
  uint32_t value;
};

struct Step {
  int tick;  // before this tick
  Action action;
  uint32_t channel;
};

struct Timeline {
  const char* name;
  uint8_t ring_delay;
  // An entry takes effect at its tick and holds until a later entry, because driver_.status keeps
  // its value between ticks.
  std::vector<std::pair<int, int>> status;       // from tick, status byte (or kDriverMissing)
  // Works the same way as status: VoiceActiveValue keeps its value until a later entry changes it.
  std::vector<std::pair<int, uint16_t>> energy;  // from tick, both lines' frame energy
  std::vector<Step> steps;
  std::vector<Check> checks;
};

void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

class Timelines : public SupervisionTickTest, public testing::WithParamInterface<Timeline> {
 protected:
  uint32_t Read(const Check& c) {
    ChannelState& ch = Card.Channel[c.channel];
    switch (c.field) {
      case Field::kHook: return ch.hook_state;
      case Field::kRingFlag: return ch.RingFlag;
      case Field::kRsignal: return ch.rsignal;
      case Field::kDtmfCount: return ch.DtmfCount;
      case Field::kDtmfReadIndex: return ch.DtmfReadIndex;
      case Field::kPosted: return static_cast<uint32_t>(notify_.Size());
      case Field::kRingState: return static_cast<uint32_t>(GetRingState(c.channel));
      case Field::kNextDigit: return static_cast<uint32_t>(GetDtmfDigit(c.channel));
    }
    // Never reached for the listed fields, and 0xBAD matches no expected value.
    return 0xBAD;
  }

  void Apply(const Step& s) {
    switch (s.action) {
      // Every scripted digit is code 5, the value that kReadDigit and kNextDigit expect.
      case Action::kDigit: AppendDigit(s.channel, 5); break;
      case Action::kOldDigit:
        AppendDigit(s.channel, 5);
        Card.Channel[s.channel].DtmfCidTimer = 30;
        break;
      case Action::kReadDigit: EXPECT_EQ(GetDtmfDigit(s.channel), 5); break;
      // Runs the production InitChannel and ResetStatusHistory rather than
      // InitChannelsAsCardStart, so the step also clears the status history.
      case Action::kRestartCard:
        // What card start does to the channels and the status history.
        Card.RingDetectDelayTime = GetParam().ring_delay;
        for (uint32_t channel = 0; channel < kChannelCount; ++channel) InitChannel(Card, channel);
        ResetStatusHistory(Card);
        break;
    }
  }
};

TEST_P(Timelines, FollowTheTickRules) {
  const Timeline& t = GetParam();
  // Sets the timeline's ring delay over the 0 that SetUp used.
  InitChannelsAsCardStart(t.ring_delay);
  int last_tick = 0;
  // Runs up to the tick of the latest check and no further.
  for (const Check& c : t.checks) last_tick = std::max(last_tick, c.tick);
  // Each tick applies status, then energy, then steps, then calls the tick, then runs its checks,
  // which is why steps count as before a tick and checks as after it.
  for (int tick = 0; tick <= last_tick; ++tick) {
    for (const auto& [from, status] : t.status) {
      if (from == tick) driver_.status = status;
    }
    for (const auto& [from, energy] : t.energy) {
      if (from == tick) {
        for (ChannelState& ch : Card.Channel) ch.VoiceActiveValue = energy;
      }
    }
    for (const Step& s : t.steps) {
      if (s.tick == tick) Apply(s);
    }
    SupervisionTick();
    for (const Check& c : t.checks) {
      if (c.tick == tick) {
        EXPECT_EQ(Read(c), c.value) << "tick " << c.tick << " channel " << c.channel << " field "
                                    << static_cast<int>(c.field);
      }
    }
  }
}

using F = Field;

// With delay 0 and energy 601, the ring history is 1 at tick 80 and 0x7FFF at tick 94, and
// RingFlag latches on tick 95. Delay 3 moves all of this 150 ticks later, which is three seconds
// at 20 ms a tick. A single tick at 600 restarts the count, so the latch moves from 95 to 106.
// While on hook, hook_state gains one low bit per tick (1, 3, 7, 15) until all 32 bits are set
// after tick 31.
INSTANTIATE_TEST_SUITE_P(
    SupervisionTick, Timelines,
    testing::Values(
        Timeline{"on_hook_fills_with_ones", 0, {{0, 0x00}}, {}, {},
                 {{0, 0, F::kHook, 1}, {1, 0, F::kHook, 3}, {2, 0, F::kHook, 7}, {3, 0, F::kHook, 15},
                  {30, 0, F::kHook, 0x7FFFFFFF}, {31, 0, F::kHook, 0xFFFFFFFF},
                  {31, 1, F::kHook, 0xFFFFFFFF}, {200, 0, F::kHook, 0xFFFFFFFF}}},
        Timeline{"off_hook_stays_zero", 0, {{0, 0x06}}, {{0, 9000}}, {},
                 {{0, 0, F::kHook, 0}, {0, 1, F::kHook, 0}, {150, 0, F::kHook, 0},
                  {150, 0, F::kRsignal, 0}, {150, 1, F::kRingFlag, 0}}},
        Timeline{"ring_latched_on_tick_95_with_delay_0", 0, {{0, 0x00}}, {{0, 601}}, {},
                 {{79, 0, F::kRsignal, 0}, {80, 0, F::kRsignal, 1}, {94, 0, F::kRingFlag, 0},
                  {94, 0, F::kRsignal, 0x7FFF}, {95, 0, F::kRingFlag, 1}, {95, 1, F::kRingFlag, 1}}},
        Timeline{"delay_3_samples_three_seconds_later", 3, {{0, 0x00}}, {{0, 601}}, {},
                 {{229, 0, F::kRsignal, 0}, {230, 0, F::kRsignal, 1}, {244, 0, F::kRingFlag, 0},
                  {245, 0, F::kRingFlag, 1}}},
        Timeline{"energy_at_the_threshold_never_rings", 0, {{0, 0x00}}, {{0, 600}}, {},
                 {{300, 0, F::kRsignal, 0}, {300, 0, F::kRingFlag, 0}, {300, 0, F::kRingState, 0}}},
        Timeline{"one_quiet_tick_restarts_the_count", 0, {{0, 0x00}}, {{0, 601}, {90, 600}, {91, 601}}, {},
                 {{95, 0, F::kRingFlag, 0}, {105, 0, F::kRingFlag, 0}, {106, 0, F::kRingFlag, 1}}},
        Timeline{"off_hook_during_ringing_clears_the_latch", 0, {{0, 0x00}, {100, 0x04}}, {{0, 601}}, {},
                 {{99, 0, F::kRingFlag, 1}, {100, 0, F::kHook, 0}, {100, 0, F::kRsignal, 0},
                  {100, 0, F::kRingFlag, 0}, {100, 0, F::kRingState, 0}, {100, 1, F::kRingFlag, 1},
                  {100, 1, F::kRingState, 1}, {101, 1, F::kRingState, 1}}},
        Timeline{"stray_digit_dropped_even_when_read", 0, {{0, 0x00}}, {},
                 {{40, Action::kDigit, 0}, {45, Action::kReadDigit, 0}, {60, Action::kDigit, 0}},
                 {{58, 0, F::kDtmfCount, 1}, {58, 0, F::kDtmfReadIndex, 1}, {59, 0, F::kDtmfCount, 0},
                  {59, 0, F::kDtmfReadIndex, 0}, {60, 0, F::kNextDigit, 5}}},
        Timeline{"two_digits_stay_queued", 0, {{0, 0x00}}, {},
                 {{40, Action::kDigit, 1}, {41, Action::kDigit, 1}},
                 {{100, 1, F::kDtmfCount, 2}, {100, 1, F::kDtmfReadIndex, 0}}},
        Timeline{"no_drop_before_seven_ticks_on_hook", 0, {{0, 0x04}, {10, 0x00}}, {},
                 {{11, Action::kOldDigit, 0}},
                 {{16, 0, F::kHook, 0x7F}, {16, 0, F::kDtmfCount, 1}, {17, 0, F::kDtmfCount, 0}}},
        Timeline{"off_hook_digits_are_kept", 0, {{0, 0x04}}, {}, {{5, Action::kOldDigit, 0}},
                 {{60, 0, F::kDtmfCount, 1}}},
        Timeline{"other_status_bits_are_ignored", 0, {{0, 0x00}, {5, 0xF9}}, {}, {},
                 {{4, 0, F::kPosted, 2}, {5, 0, F::kPosted, 2}, {5, 0, F::kHook, 0x3F},
                  {5, 1, F::kHook, 0x3F}, {20, 0, F::kPosted, 2}}},
        Timeline{"failed_read_counts_as_off_hook", 0, {{0, kDriverMissing}, {5, 0x00}}, {}, {},
                 {{0, 0, F::kHook, 0}, {0, 1, F::kHook, 0}, {4, 1, F::kHook, 0}, {5, 0, F::kHook, 1},
                  {5, 1, F::kHook, 1}, {5, 0, F::kPosted, 4}}},
        // A restart forgets the old run's status: its first poll takes every
        // line as changed, so line 0, still off hook at the driver, reads off
        // hook again instead of settled on hook (and is not taken for ringing).
        Timeline{"restart_sees_each_line_as_it_is", 0, {{0, 0x04}}, {{0, 4000}},
                 {{10, Action::kRestartCard, 0}},
                 {{9, 0, F::kHook, 0}, {10, 0, F::kHook, 0}, {10, 1, F::kHook, 1},
                  {10, 0, F::kPosted, 4}, {200, 0, F::kHook, 0}, {200, 0, F::kRingState, 0}}}),
    [](const testing::TestParamInfo<Timeline>& info) { return std::string(info.param.name); });

// Records the period and callback that StartPeriodic was given and returns next_id; a test sets
// next_id to 0 to make the start fail.
class FakeTimer final : public TimerService {
 public:
  uint32_t next_id = 7;
  uint32_t period = 0;
  TimerCallback callback = nullptr;
  std::vector<uint32_t> stopped;

  uint32_t StartPeriodic(uint32_t period_ms, TimerCallback cb, uintptr_t) override {
    period = period_ms;
    callback = cb;
    return next_id;
  }
  // Records every id it is asked to stop, so a test can see that a repeated StopTimer stops the
  // timer only once.
  void Stop(uint32_t id) override { stopped.push_back(id); }
  uint64_t CounterFrequency() override { return 1000000; }
};

class TimerStartStop : public SupervisionTickTest {
 protected:
  void SetUp() override {
    SupervisionTickTest::SetUp();
    SetTimerService(&timer_);
  }
  void TearDown() override {
    SetTimerService(nullptr);
    SupervisionTickTest::TearDown();
  }
  FakeTimer timer_;
};

TEST_F(TimerStartStop, TimerTicksEveryTwentyMillisecondsUntilStopped) {
  // A marker that shows a successful start leaves ErrorText untouched.
  std::strcpy(Card.ErrorText, " ");
  EXPECT_EQ(StartTimer(), 1);
  EXPECT_EQ(Card.TimerId, 7u);
  EXPECT_EQ(timer_.period, 20u);
  EXPECT_STREQ(Card.ErrorText, " ");
  ASSERT_NE(timer_.callback, nullptr);
  timer_.callback(7, 0);  // one tick of the timer runs the supervision tick
  EXPECT_EQ(Card.Channel[0].hook_state, 1u);

  StopTimer();
  // The second stop finds TimerId already 0 and does not call Stop again.
  StopTimer();
  EXPECT_EQ(timer_.stopped, std::vector<uint32_t>{7});
  EXPECT_EQ(Card.TimerId, 0u);
}

TEST_F(TimerStartStop, TimerThatCannotStartLeavesItsText) {
  timer_.next_id = 0;
  EXPECT_EQ(StartTimer(), 0);
  EXPECT_STREQ(Card.ErrorText, "\nCannot open Timer");
  // With no timer id, StopTimer calls no Stop at all.
  StopTimer();
  EXPECT_TRUE(timer_.stopped.empty());
}

}  // namespace

}  // namespace trv
