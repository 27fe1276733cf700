/*
 * Tests BeginCard and EndCard against a FakeBox that logs each device step it is asked for. The
 * tests cover what a start sets on both channels, that starting or stopping twice changes nothing
 * more, the order in which pieces open and close, the error text and message boxes each failure
 * leaves, and that a failed start undoes what it opened so the next start can run. CardReset,
 * together with a TearDown that stops the card and clears injected thread faults, keeps each test
 * from seeing another's state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/audio_texts.h"
#include "audio/capture_thread.h"
#include "audio/playback_thread.h"
#include "card/card.h"
#include "state/card_context.h"
#include "card/card_start.h"
#include "platform/console.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "../support/capture_console.h"
#include "../support/fake_box.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

class CardStartTest : public ::testing::Test {
 protected:
  CardReset card_reset_;
  // The card is stopped even when an assertion failed, and injected faults are cleared so they
  // cannot fail the next test's start.
  void TearDown() override {
    EndCard();
    ThreadFaultInjection() = ThreadFaults{};
  }

  // GetErrorText returns the bytes it copied, including the terminator, so the count must equal
  // strlen plus 1.
  static std::string ErrorText() {
    char text[kErrorTextBytes];
    int copied = GetErrorText(text);
    EXPECT_EQ(copied, static_cast<int>(std::strlen(text)) + 1);
    return text;
  }

  CaptureConsole console_;
  FakeBox box_;
};

using Log = std::vector<std::string>;

TEST_F(CardStartTest, StartInitialisesBothChannels) {
  // Stale values set before the start show what it overwrites. The delay of 2 is copied into each
  // channel, the DTMF count and the last caller-ID byte are cleared, and the monitored channel is
  // unset, but VoiceActiveValue is left as it was.
  Card.RingDetectDelayTime = 2;
  Card.Channel[1].DtmfCount = 9;
  Card.Channel[1].CidBytes[511] = 0x55;
  Card.Channel[0].VoiceActiveValue = 77;
  Card.MonitorChannel = 1;
  ASSERT_EQ(BeginCard(), 1);
  for (const ChannelState& ch : Card.Channel) {
    EXPECT_EQ(ch.hook_state, kSettledOnHook);
    EXPECT_EQ(ch.rsignal, 0xF0u);
    EXPECT_EQ(ch.DtmfCount, 0);
    EXPECT_EQ(ch.CidCount, 0);
    EXPECT_EQ(ch.CidBytes[511], 0);
    EXPECT_EQ(ch.RingDetectDelay, 2);
    EXPECT_EQ(ch.LineEnergyThreshold, 2);
    EXPECT_EQ(ch.LineHistory, 1u);
    EXPECT_EQ(ch.NetMonitor.Active, 0);
  }
  for (const ChannelState& ch : Card.Channel) {
    EXPECT_EQ(ch.DtmfDetector.samplesLeft, 160);
    EXPECT_EQ(ch.DtmfDetector.armed, 1);
    EXPECT_EQ(ch.FskDemod.bitPos, 1);
    EXPECT_EQ(ch.FskDemod.levelRing[31], 2056);
  }
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 77);  // not reset by card start
  EXPECT_EQ(Card.MonitorChannel, kNoMonitorChannel);
  // A successful start leaves a single blank as the error text.
  EXPECT_EQ(ErrorText(), " ");
  EXPECT_TRUE(DecodeThreadRunning());
}

TEST_F(CardStartTest, StartAndStopAreIdempotent) {
  EXPECT_EQ(EndCard(), 1);  // before any start
  ASSERT_EQ(BeginCard(), 1);
  // Changing the hook state after the start shows whether a second BeginCard initialises the
  // channels again.
  Card.Channel[0].hook_state = 0;
  EXPECT_EQ(BeginCard(), 1);  // already started: nothing is done again
  EXPECT_EQ(Card.Channel[0].hook_state, 0u);
  EXPECT_EQ(EndCard(), 1);
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());
  EXPECT_EQ(EndCard(), 1);
}

TEST_F(CardStartTest, FailedStartIsUndoneAndTheNextStartTriesAgain) {
  // Makes the first event creation fail, so the start fails on the decode event and must undo its
  // steps.
  ThreadFaultInjection().failEventCreations = 1;
  EXPECT_EQ(BeginCard(), 0);
  EXPECT_EQ(ErrorText(), "Cannot create hDecodEvent\n");
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());

  EXPECT_EQ(BeginCard(), 1);
  EXPECT_TRUE(DecodeThreadRunning());
  EXPECT_EQ(ErrorText(), " ");
}

TEST_F(CardStartTest, StartsThePiecesInOrderAndStopsThemTimerFirst) {
  ASSERT_EQ(BeginCard(), 1);
  // The status link is opened, listed, closed and opened again, then come the HID device, the wave
  // device count, wave in, wave out, and last the 20 ms timer.
  EXPECT_EQ(box_.Log(), (Log{"status open \\\\.\\VornBd", "status list", "status close",
                             "status open \\\\.\\VornBd", "hid open", "hid close", "wave count",
                             "wave in open 1", "wave out open", "timer start 20"}));
  box_.ClearLog();
  EndCard();
  EXPECT_EQ(box_.Log(),
            (Log{"timer stop", "status close", "hid free", "wave out close", "wave in close"}));
  // The device counts come from the fake box: two sound devices in all, one of them USB.
  EXPECT_EQ(GetAllSoundDeviceNum(), 2u);
  EXPECT_EQ(GetUsbSoundDeviceNum(), 1u);
}

TEST_F(CardStartTest, MissingDriverStartsItsInstallerAndGoesOn) {
  // Without the driver, the installer is started exactly once and the start still succeeds with no
  // error text.
  box_.driver_present = false;
  ASSERT_EQ(BeginCard(), 1);
  Log log = box_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "start AutoSetupVorn.exe"), 1);
  EXPECT_EQ(ErrorText(), " ");
}

TEST_F(CardStartTest, DriverPresentNeverStartsTheInstaller) {
  ASSERT_EQ(BeginCard(), 1);
  Log log = box_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "start AutoSetupVorn.exe"), 0);
}

// One way for a start to fail: how the fake box is set up, the text the start must leave, and a
// log entry the start must reach first.
struct FailureCase {
  const char* name;
  void (*arrange)(FakeBox&);
  const char* error_text;
  const char* last_started;  // the last piece started before the failure
};

class CardStartFailureTest : public CardStartTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CardStartFailureTest, FailsWithItsTextAndUndoesWhatItStarted) {
  const FailureCase& c = GetParam();
  c.arrange(box_);
  EXPECT_EQ(BeginCard(), 0);
  EXPECT_EQ(ErrorText(), c.error_text);
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());
  Log log = box_.Log();
  // The log must contain the named step, which shows the start got that far before it failed.
  auto started = std::find(log.begin(), log.end(), c.last_started);
  EXPECT_NE(started, log.end());
  // Every status link it opened is closed again.
  if (box_.driver_present) {
    EXPECT_EQ(std::count(log.begin(), log.end(), "status open \\\\.\\VornBd"),
              std::count(log.begin(), log.end(), "status close"));
  }

  // The next start tries again and, with the fault gone, runs.
  box_ = FakeBox::Healthy();
  box_.ClearLog();
  EXPECT_EQ(BeginCard(), 1);
  EXPECT_EQ(ErrorText(), " ");
}

// Version word 0x80000004 without the driver fails after the installer is started; the same word
// with the driver present does start.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardStartFailureTest,
    ::testing::Values(
        FailureCase{"OldSystemWithoutDriver",
                    [](FakeBox& b) { b.driver_present = false; b.version_word = 0x80000004u; },
                    "\nWindows98 Need reboot for install driver", "start AutoSetupVorn.exe"},
        FailureCase{"BoxNotFound", [](FakeBox& b) { b.box_present = false; }, "\n can't find TRV8100 BOX",
                    "hid open"},
        FailureCase{"TimerRefused", [](FakeBox& b) { b.timer_works = false; }, "\nCannot open Timer",
                    "timer start 20"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The audio starts show their failures in message boxes; these tests keep them.
std::vector<std::string> shown_boxes;
// Records each message box text instead of showing it.
void KeepBox(const char* text) { shown_boxes.emplace_back(text); }

class CardAudioStartTest : public CardStartTest {
 protected:
  // The hook is set after the base SetUp and cleared only after the base TearDown, so boxes shown
  // during the teardown's EndCard still go to KeepBox.
  void SetUp() override {
    CardStartTest::SetUp();
    shown_boxes.clear();
    SetMessageBoxHook(KeepBox);
  }
  void TearDown() override {
    CardStartTest::TearDown();
    SetMessageBoxHook(nullptr);
  }
};

TEST_F(CardAudioStartTest, StartRunsBothAudioSidesAndStopEndsThem) {
  ASSERT_EQ(BeginCard(), 1);
  EXPECT_TRUE(RecordThreadRunning());
  EXPECT_TRUE(PlayThreadRunning());
  EXPECT_NE(box_.streams.In(), nullptr);
  EXPECT_NE(box_.streams.Out(), nullptr);
  EXPECT_NE(console_.Output().find("\nPlayThreadStart: OK"), std::string::npos);
  EndCard();
  EXPECT_FALSE(RecordThreadRunning());
  EXPECT_FALSE(PlayThreadRunning());
  EXPECT_EQ(box_.streams.In(), nullptr);
  EXPECT_EQ(box_.streams.Out(), nullptr);
  EXPECT_NE(console_.Output().find("\nPlayThreadClose: OK"), std::string::npos);
  EXPECT_TRUE(shown_boxes.empty());
}

TEST_F(CardAudioStartTest, MissingCaptureDeviceFailsTheStartAndUndoesIt) {
  // When capture fails, the start stops before wave out and the timer are opened, and the log must
  // show neither.
  box_.streams.capture_works = false;
  EXPECT_EQ(BeginCard(), 0);
  EXPECT_EQ(ErrorText(), kTextNoCaptureDevice);
  EXPECT_EQ(shown_boxes, std::vector<std::string>{kTextNoCaptureDevice});
  // The console shows the GBK text in the terminal's character set.
  EXPECT_NE(console_.Output().find(GbkToUtf8(std::string("OnRecordThreadStart() err =") + kTextNoCaptureDevice)),
            std::string::npos)
      << console_.Output();
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());
  EXPECT_FALSE(RecordThreadRunning());
  Log log = box_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "timer start 20"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "wave out open"), 0);

  box_.streams.capture_works = true;
  EXPECT_EQ(BeginCard(), 1);
  EXPECT_EQ(ErrorText(), " ");
}

TEST_F(CardAudioStartTest, NoSoundCardStillStartsTheCardWithItsText) {
  // A failed speaker does not fail the start: BeginCard gives 1, but the error text and the
  // message box carry different no-sound-card texts, and the play thread still runs.
  box_.streams.speaker_works = false;
  EXPECT_EQ(BeginCard(), 1);
  EXPECT_EQ(ErrorText(), kTextNoSoundCard);
  EXPECT_EQ(shown_boxes, std::vector<std::string>{kTextNoSoundCardBox});
  EXPECT_TRUE(PlayThreadRunning());
  EXPECT_EQ(EndCard(), 1);
  EXPECT_FALSE(RecordThreadRunning());
}

TEST_F(CardStartTest, OldSystemWithDriverStarts) {
  box_.version_word = 0x80000004u;
  EXPECT_EQ(BeginCard(), 1);
}

TEST_F(CardStartTest, CardStartsAndStopsManyTimesInOneProcess) {
  // Each of the 50 rounds must start and stop again, and afterwards none of the decode, record or
  // play threads may still be running.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(BeginCard(), 1);
    ASSERT_EQ(EndCard(), 1);
  }
  EXPECT_FALSE(DecodeThreadRunning());
  EXPECT_FALSE(RecordThreadRunning());
  EXPECT_FALSE(PlayThreadRunning());
}

}  // namespace

}  // namespace trv
