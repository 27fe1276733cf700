// Line records staged into 136-byte monitor packets: the rhythm of four, the
// two staging areas taking turns, and two lines at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/capture_pipeline.h"
#include "audio/frame_pools.h"
#include "audio/line_record.h"
#include "audio_test_support.h"
#include "card/card.h"
#include "state/card_context.h"
#include "platform/thread.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

std::vector<uint8_t> Record(uint8_t fill) { return std::vector<uint8_t>(kLineRecordBytes, fill); }

class MonitorPacket : public CardTest {
 protected:
  NetMonitorBlock& Block() { return Card.Channel[0].NetMonitor; }
};

TEST_F(MonitorPacket, FourthRecordSendsThePacketAndTheBanksTakeTurns) {
  uint8_t dest[kMonitorPacketBytes] = {};
  AutoResetEvent sent;
  NetMonitorOn(0, dest, &sent);

  const uint32_t offsets[] = {34, 68, 102, 0, 34, 68, 102, 0, 34};
  const int32_t banks[] = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  for (uint8_t r = 0; r < 9; ++r) {
    StageMonitorRecord(Block(), Record(static_cast<uint8_t>(r + 1)).data());
    EXPECT_EQ(Block().Offset, offsets[r]) << "record " << int{r};
    EXPECT_EQ(Block().Bank, banks[r]) << "record " << int{r};
    bool packet_done = (r % 4) == 3;
    EXPECT_EQ(sent.WaitFor(0), packet_done) << "record " << int{r};
    if (packet_done) {
      // Oldest record first, each in its own 34 bytes.
      for (uint32_t i = 0; i < kMonitorPacketBytes; ++i) {
        ASSERT_EQ(dest[i], r - 3 + 1 + i / kLineRecordBytes) << "byte " << i;
      }
    }
  }
  // The second packet was built in the second area, the first one in the first.
  EXPECT_EQ(Block().Stage[1][0], 5);
  EXPECT_EQ(Block().Stage[1][kLastRecordOffset], 8);
  EXPECT_EQ(Block().Stage[0][0], 9);  // the third packet starts in the first area again
}

TEST_F(MonitorPacket, MonitorOnAgainDropsAPartlyFilledPacket) {
  uint8_t dest[kMonitorPacketBytes] = {};
  AutoResetEvent sent;
  NetMonitorOn(0, dest, &sent);
  for (uint8_t r = 1; r <= 2; ++r) StageMonitorRecord(Block(), Record(r).data());
  NetMonitorOff(0);
  NetMonitorOn(0, dest, &sent);
  for (uint8_t r = 3; r <= 6; ++r) StageMonitorRecord(Block(), Record(r).data());
  EXPECT_TRUE(sent.WaitFor(0));
  EXPECT_EQ(dest[0], 3);
  EXPECT_EQ(dest[kMonitorPacketBytes - 1], 6);
}

TEST_F(MonitorPacket, NoDestinationOrEventIsSkipped) {
  Block().Active = 1;
  for (uint8_t r = 1; r <= 8; ++r) StageMonitorRecord(Block(), Record(r).data());
  EXPECT_EQ(Block().Offset, 0u);
  EXPECT_EQ(Block().Bank, 0);
}

TEST_F(MonitorPacket, AnOffsetOutsideTheAreaStartsANewPacket) {
  Block().Offset = 5000;
  StageMonitorRecord(Block(), Record(9).data());
  EXPECT_EQ(Block().Offset, 34u);
  EXPECT_EQ(Block().Stage[0][0], 9);
}

// Both lines through the whole pipeline: line 0 recorded and monitored, line 1
// only monitored; each has its own destination, event and rhythm.
TEST_F(MonitorPacket, TwoLinesAtOnceThroughTheCapturePipeline) {
  InitChannelsLikeCardStart();
  Card.Channel[1].hook_state = 0;  // line 1 off hook: its records end in 0x00
  FillFramePool();
  ScratchFolder scratch;
  std::string path = scratch.Path("line0.gsm");
  ASSERT_TRUE(Card.Channel[0].hRecordFile.CreateForWriting(path.c_str()));
  uint8_t dest0[kMonitorPacketBytes] = {}, dest1[kMonitorPacketBytes] = {};
  AutoResetEvent sent0, sent1;
  std::vector<int16_t> speech = LoadTestSamples("gsm/speech.pcm");
  ASSERT_GE(speech.size(), 20u * kFrameSamples);

  CaptureState state;
  CaptureStateInit(&state);
  StereoBuffer buffer;
  GsmState line1_encoder;
  GsmStateInit(&line1_encoder);
  std::vector<uint8_t> line1_records;
  std::vector<uint8_t> packets0, packets1;

  NetMonitorOn(0, dest0, &sent0);
  for (int f = 0; f < 10; ++f) {
    if (f == 2) NetMonitorOn(1, dest1, &sent1);  // line 1 starts two frames later
    const int16_t* line0 = &speech[static_cast<size_t>(f) * kFrameSamples];
    const int16_t* line1 = &speech[static_cast<size_t>(f + 10) * kFrameSamples];
    buffer.Fill(line0, line1);
    ProcessCaptureBuffer(state, buffer.buffer.Header);
    if (f >= 2) {
      int16_t halved[kFrameSamples];
      for (uint32_t k = 0; k < kFrameSamples; ++k) halved[k] = static_cast<int16_t>(line1[k] >> 1);
      uint8_t record[kLineRecordBytes];
      GsmEncodeFrame(halved, record, &line1_encoder);
      record[kGsmFrameBytes] = kStatusOffHook;
      line1_records.insert(line1_records.end(), record, record + kLineRecordBytes);
    }
    bool line0_packet = f % 4 == 3;
    bool line1_packet = f >= 2 && (f - 2) % 4 == 3;
    EXPECT_EQ(sent0.WaitFor(0), line0_packet) << "frame " << f;
    EXPECT_EQ(sent1.WaitFor(0), line1_packet) << "frame " << f;
    if (line0_packet) packets0.insert(packets0.end(), dest0, dest0 + kMonitorPacketBytes);
    if (line1_packet) packets1.insert(packets1.end(), dest1, dest1 + kMonitorPacketBytes);
  }
  Card.Channel[0].hRecordFile.Close();
  DeleteAllFrames();

  // Line 0's packets are its record file, four records at a time.
  std::vector<uint8_t> file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 10u * kLineRecordBytes);
  ASSERT_EQ(packets0.size(), 2u * kMonitorPacketBytes);
  EXPECT_TRUE(std::equal(packets0.begin(), packets0.end(), file.begin()));
  for (size_t r = 0; r < 10; ++r) EXPECT_EQ(file[r * kLineRecordBytes + kGsmFrameBytes], 0xFF);
  // Line 1, only monitored, is encoded from its first monitored frame on.
  ASSERT_EQ(packets1.size(), 2u * kMonitorPacketBytes);
  EXPECT_TRUE(std::equal(packets1.begin(), packets1.end(), line1_records.begin()));
  EXPECT_EQ(Card.Channel[0].NetMonitor.Offset, 68u);
  EXPECT_EQ(Card.Channel[1].NetMonitor.Offset, 0u);
  EXPECT_EQ(Card.Channel[0].NetMonitor.Bank, 0);
  EXPECT_EQ(Card.Channel[1].NetMonitor.Bank, 0);
}

}  // namespace

}  // namespace trv
