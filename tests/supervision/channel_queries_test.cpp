/*
 * These tests check the card's per-channel queries and controls without a running card. Each one
 * writes fields of the global Card state directly, calls the public function, and then checks both
 * the result and the state it leaves. The areas covered are channel bounds, hook, ring and line
 * detection, the DTMF digit queue, caller ID reset, play and record files, and the network monitor
 * block.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "card/card.h"
#include "state/card_context.h"
#include "platform/thread.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

class ChannelQueriesTest : public CardTest {
 protected:
  // The digit is stored before the count is raised, so a reader that sees the new count also sees
  // the digit. There is no bounds check, so the number of queued digits must stay within
  // DtmfDigits.
  static void QueueDigits(uint32_t channel, std::initializer_list<uint8_t> codes) {
    ChannelState& ch = Card.Channel[channel];
    for (uint8_t code : codes) {
      uint16_t n = ch.DtmfCount.load();
      ch.DtmfDigits[n].store(code);
      ch.DtmfCount.store(static_cast<uint16_t>(n + 1));
    }
  }

  static std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + name + std::to_string(getpid());
  }
};

// Channels 2, 3 and 0xFFFFFFFF are out of range. Every query must return its neutral value (0, or
// 0xFF for no digit), and every control call must leave the state alone.
TEST_F(ChannelQueriesTest, BadChannelGivesNeutralResultsAndChangesNothing) {
  for (uint32_t bad : {2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GetHookState(bad), 0);
    EXPECT_EQ(GetRingState(bad), 0);
    EXPECT_EQ(DetectLine(bad), 0);
    EXPECT_EQ(GetVoiceActiveValue(bad), 0);
    EXPECT_EQ(GetDtmfDigit(bad), 0xFF);
    EXPECT_EQ(OpenRecordFile(bad, TempPath("bad").c_str()), 0);
    ClearDtmf(bad);
    ClearCid(bad);
    StartMonitor(bad);
    NetMonitorOn(bad, nullptr, nullptr);
    NetMonitorOff(bad);
    CloseRecordFile(bad);
  }
  EXPECT_EQ(Card.MonitorChannel, kNoMonitorChannel);
  // OpenRecordFile must refuse the bad channel before it creates the file.
  EXPECT_NE(access(TempPath("bad").c_str(), F_OK), 0);
}

TEST_F(ChannelQueriesTest, HookStateIsBitZero) {
  Card.Channel[0].hook_state = 0;
  // Only bit 0 counts, so 7 reads as 1.
  Card.Channel[1].hook_state = 7;
  EXPECT_EQ(GetHookState(0), 0);
  EXPECT_EQ(GetHookState(1), 1);
}

// A (10) and D (13) still use up their entry but return 0xFF, exactly as an empty queue does. A
// caller that stops at the first 0xFF therefore stops before any digits queued after them. The
// read index ends at 6 because every entry, skipped or not, moves it on.
TEST_F(ChannelQueriesTest, DigitQueueSkipsKeysAToDAndReportsStarAndHash) {
  QueueDigits(0, {1, 10, 2, 14, 15, 13});
  EXPECT_EQ(GetDtmfDigit(0), 1);
  EXPECT_EQ(GetDtmfDigit(0), 0xFF);  // A consumed unreported
  EXPECT_EQ(GetDtmfDigit(0), 2);
  EXPECT_EQ(GetDtmfDigit(0), 14);
  EXPECT_EQ(GetDtmfDigit(0), 15);
  EXPECT_EQ(GetDtmfDigit(0), 0xFF);  // D
  EXPECT_EQ(GetDtmfDigit(0), 0xFF);  // empty
  EXPECT_EQ(Card.Channel[0].DtmfReadIndex, 6);
}

TEST_F(ChannelQueriesTest, DigitEntriesUseOnlyTheirLowFourBits) {
  // Only the low four bits count: 0x37 masked to 0x0F gives 7.
  QueueDigits(1, {0x37});
  EXPECT_EQ(GetDtmfDigit(1), 7);
}

TEST_F(ChannelQueriesTest, EmptyQueueLeavesReadPositionAlone) {
  EXPECT_EQ(GetDtmfDigit(0), 0xFF);
  EXPECT_EQ(Card.Channel[0].DtmfReadIndex, 0);
}

TEST_F(ChannelQueriesTest, ClearDtmfEmptiesQueueAndTimer) {
  QueueDigits(0, {3, 4});
  Card.Channel[0].DtmfCidTimer = 25;
  // The 5 read afterwards shows that the read position is reset along with the count, since the
  // new digit is stored at slot 0.
  ClearDtmf(0);
  EXPECT_EQ(GetDtmfDigit(0), 0xFF);
  EXPECT_EQ(Card.Channel[0].DtmfCount, 0);
  EXPECT_EQ(Card.Channel[0].DtmfCidTimer, 0u);
  QueueDigits(0, {5});
  EXPECT_EQ(GetDtmfDigit(0), 5);
}

TEST_F(ChannelQueriesTest, ClearCidResetsOnlyTheCount) {
  Card.Channel[1].CidBytes[0] = 0x80;
  Card.Channel[1].CidCount = 1;
  ClearCid(1);
  EXPECT_EQ(Card.Channel[1].CidCount, 0);
  EXPECT_EQ(Card.Channel[1].CidBytes[0], 0x80);
}

// The ring latch is cleared by every read. It is reported only when hook_state equals
// kSettledOnHook, so a ring seen in any other state is lost.
TEST_F(ChannelQueriesTest, RingLatchIsReadOnceAndOnlyWhenSettledOnHook) {
  ChannelState& ch = Card.Channel[0];
  ch.hook_state = kSettledOnHook;
  ch.RingFlag = 1;
  EXPECT_EQ(GetRingState(0), 1);
  EXPECT_EQ(GetRingState(0), 0);
  ch.hook_state = 0x7FFFFFFF;
  ch.RingFlag = 1;
  EXPECT_EQ(GetRingState(0), 0);
  EXPECT_EQ(ch.RingFlag, 0);  // cleared even when not settled
}

// Bit 0 of hook_state set means on hook, which counts as present. Off hook, only the low eight
// bits of LineHistory count: 0x80 is inside that window and 0x100 is just outside it.
TEST_F(ChannelQueriesTest, DetectLineSeesRecentEnergyOrOnHook) {
  struct Case {
    uint32_t hook_state;
    uint32_t history;
    int present;
  } cases[] = {
      {1, 0, 1},            // on hook and silent: present
      {0, 0, 0},            // off hook, no energy in the last 8 frames
      {0, 0x100, 0},        // energy only older than 8 frames
      {0, 0x80, 1},         // energy 8 frames ago
      {0, 0x1, 1},          // energy in the last frame
  };
  for (const Case& c : cases) {
    Card.Channel[0].hook_state = c.hook_state;
    Card.Channel[0].LineHistory = c.history;
    EXPECT_EQ(DetectLine(0), c.present) << std::hex << c.hook_state << " " << c.history;
  }
}

TEST_F(ChannelQueriesTest, MonitorAndPlaybackExcludeEachOther) {
  std::string path = TempPath("play");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789012345678901234567890123", f);
  std::fclose(f);

  // With no play file open, IsPlayFileEnd reports 1. Opening a play file clears the monitor
  // channel, and StartMonitor closes the play file.
  EXPECT_EQ(IsPlayFileEnd(), 1);
  StartMonitor(0);
  EXPECT_EQ(Card.MonitorChannel, 0u);
  ASSERT_EQ(OpenPlayFile(path.c_str(), 0), 1);
  EXPECT_EQ(Card.MonitorChannel, kNoMonitorChannel);
  EXPECT_EQ(IsPlayFileEnd(), 0);
  StartMonitor(1);
  EXPECT_EQ(IsPlayFileEnd(), 1);
  EXPECT_EQ(Card.MonitorChannel, 1u);

  // A failed open closes the earlier file and leaves monitoring as it was.
  ASSERT_EQ(OpenPlayFile(path.c_str(), 34), 1);
  StopMonitor();
  StartMonitor(0);
  ASSERT_EQ(OpenPlayFile(path.c_str(), 0), 1);
  // The monitor is set by hand because the successful open just before cleared it.
  Card.MonitorChannel = 1;
  EXPECT_EQ(OpenPlayFile("/nonexistent/t10000.gsm", 0), 0);
  EXPECT_EQ(IsPlayFileEnd(), 1);
  EXPECT_EQ(Card.MonitorChannel, 1u);
  // The second ClosePlayFile, with nothing open, must be accepted.
  ClosePlayFile();
  ClosePlayFile();
  std::remove(path.c_str());
}

TEST_F(ChannelQueriesTest, PlayFileStartsAtTheGivenOffset) {
  std::string path = TempPath("offset");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abcdefgh", f);
  std::fclose(f);
  // Offset 5 of "abcdefgh" leaves "fgh". Asking for 8 bytes returns 3, and the short read closes
  // the file.
  ASSERT_EQ(OpenPlayFile(path.c_str(), 5), 1);
  char got[8] = {};
  EXPECT_EQ(Card.hPlayFile.ReadOrClose(got, 8), 3u);
  EXPECT_STREQ(got, "fgh");
  EXPECT_EQ(IsPlayFileEnd(), 1);  // the short read closed it
  std::remove(path.c_str());
}

TEST_F(ChannelQueriesTest, RecordFileIsCreatedTruncatedAndClosedOnFailure) {
  std::string path = TempPath("rec");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("old contents", f);
  std::fclose(f);

  ASSERT_EQ(OpenRecordFile(0, path.c_str()), 1);
  EXPECT_TRUE(Card.Channel[0].hRecordFile.IsOpen());
  EXPECT_TRUE(Card.Channel[0].hRecordFile.Write("new", 3));
  // The failed open also closes the file opened earlier, so what remains is the 3 bytes written
  // before it, with the old contents truncated away.
  EXPECT_EQ(OpenRecordFile(0, "/nonexistent/dir/g01.gsm"), 0);
  EXPECT_FALSE(Card.Channel[0].hRecordFile.IsOpen());
  CloseRecordFile(0);

  f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char got[16] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, f), 3u);
  std::fclose(f);
  EXPECT_STREQ(got, "new");
  std::remove(path.c_str());
}

// NetMonitorOn sets Active, Dest and hEvent and zeroes Bank and Offset. NetMonitorOff clears only
// Active and keeps the destination and event. Channel 0 is untouched throughout.
TEST_F(ChannelQueriesTest, NetMonitorOnResetsStagingAndOffKeepsDestination) {
  uint8_t dest[136];
  AutoResetEvent event;
  NetMonitorBlock& block = Card.Channel[1].NetMonitor;
  block.Bank = 0xFF;
  block.Offset = 68;
  NetMonitorOn(1, dest, &event);
  EXPECT_EQ(block.Active, 1);
  EXPECT_EQ(block.Bank, 0);
  EXPECT_EQ(block.Offset, 0u);
  EXPECT_EQ(block.Dest, dest);
  EXPECT_EQ(block.hEvent, &event);
  NetMonitorOff(1);
  EXPECT_EQ(block.Active, 0);
  EXPECT_EQ(block.Dest, dest);
  EXPECT_EQ(block.hEvent, &event);
  EXPECT_EQ(Card.Channel[0].NetMonitor.Active, 0);
}

}  // namespace

}  // namespace trv
