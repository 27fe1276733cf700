#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/card.h"
#include "card/card_context.h"
#include "card/card_start.h"
#include "platform/thread.h"
#include "../support/capture_console.h"

namespace {

class CardStartTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCardContext(); }
  void TearDown() override {
    EndCard();
    ThreadFaultInjection() = ThreadFaults{};
    ResetCardContext();
  }

  static std::string ErrorText() {
    char text[kErrorTextBytes];
    int copied = GetErrorText(text);
    EXPECT_EQ(copied, static_cast<int>(std::strlen(text)) + 1);
    return text;
  }

  CaptureConsole console_;
};

TEST_F(CardStartTest, StartInitialisesBothChannels) {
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
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 77);  // not reset by card start
  EXPECT_EQ(Card.MonitorChannel, kNoMonitorChannel);
  EXPECT_EQ(ErrorText(), " ");
  EXPECT_TRUE(DecodeThreadRunning());
}

TEST_F(CardStartTest, StartAndStopAreIdempotent) {
  EXPECT_EQ(EndCard(), 1);  // before any start
  ASSERT_EQ(BeginCard(), 1);
  Card.Channel[0].hook_state = 0;
  EXPECT_EQ(BeginCard(), 1);  // already started: nothing is done again
  EXPECT_EQ(Card.Channel[0].hook_state, 0u);
  EXPECT_EQ(EndCard(), 1);
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());
  EXPECT_EQ(EndCard(), 1);
}

TEST_F(CardStartTest, FailedStartIsUndoneAndTheNextStartTriesAgain) {
  ThreadFaultInjection().failEventCreations = 1;
  EXPECT_EQ(BeginCard(), 0);
  EXPECT_EQ(ErrorText(), "Cannot create hDecodEvent\n");
  EXPECT_FALSE(Card.CardStarted);
  EXPECT_FALSE(DecodeThreadRunning());

  EXPECT_EQ(BeginCard(), 1);
  EXPECT_TRUE(DecodeThreadRunning());
  EXPECT_EQ(ErrorText(), " ");
}

TEST_F(CardStartTest, CardStartsAndStopsManyTimesInOneProcess) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(BeginCard(), 1);
    ASSERT_EQ(EndCard(), 1);
  }
  EXPECT_FALSE(DecodeThreadRunning());
}

}  // namespace
