// Nothing is allocated while audio flows: a few hundred buffers through the
// capture processing with both lines recorded and monitored, a file playing
// and gain control on, counted by the program's allocation functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/capture_pipeline.h"
#include "audio/frame_pools.h"
#include "audio_test_support.h"
#include "card/card.h"
#include "state/card_context.h"
#include "platform/thread.h"
#include "tests/support/counted_new.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

TEST(NoAllocation, WhileBothLinesAreRecordedAndMonitoredAndAFilePlays) {
  CardReset card_reset;
  InitChannelsLikeCardStart();
  Card.AgcMode = 1;
  FillFramePool();
  ScratchFolder scratch;
  std::vector<int16_t> speech = LoadTestSamples("gsm/speech.pcm");
  ASSERT_GE(speech.size(), 100u * kFrameSamples);
  // Any bytes decode: the 33-byte frames of the speech vector, twice over,
  // read as 34-byte records make a file long enough to play throughout.
  std::vector<uint8_t> once = LoadTestData("gsm/speech.gsm");
  std::vector<uint8_t> play = once;
  play.insert(play.end(), once.begin(), once.end());
  ASSERT_GE(play.size(), 400u * kLineRecordBytes);
  std::string play_path = scratch.Path("play.gsm");
  WriteWholeFile(play_path, play);
  ASSERT_TRUE(Card.hPlayFile.OpenForReading(play_path.c_str(), 0));
  std::string paths[2] = {scratch.Path("line0.gsm"), scratch.Path("line1.gsm")};
  uint8_t dest[2][kMonitorPacketBytes];
  AutoResetEvent sent[2];
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    ASSERT_TRUE(Card.Channel[n].hRecordFile.CreateForWriting(paths[n].c_str()));
    NetMonitorOn(n, dest[n], &sent[n]);
  }
  Card.VadPrintOn = 1;
  Card.PrintEnergy = [](uint16_t) {};
  CaptureState state;
  CaptureStateInit(&state);
  StereoBuffer buffer;
  const size_t frames_in_speech = speech.size() / kFrameSamples;
  // The first pass through the frame lists grows their node storage.
  auto feed = [&](int count, int first) {
    int queued = 0;
    for (int i = first; i < first + count; ++i) {
      size_t f = static_cast<size_t>(i) % (frames_in_speech - 1);
      buffer.Fill(&speech[f * kFrameSamples], &speech[(f + 1) * kFrameSamples]);
      if (ProcessCaptureBuffer(state, buffer.buffer.Header)) ++queued;
      // The playback thread's part: the frame goes back to the pool.
      if (CLineData* frame = TakeQueuedFrame()) ReturnFreeFrame(frame);
    }
    return queued;
  };
  feed(10, 0);

  NewCalls = 0;
  CountingNewCalls = true;
  int queued = feed(300, 10);
  CountingNewCalls = false;
  EXPECT_EQ(NewCalls.load(), 0);
  EXPECT_EQ(queued, 300);
  EXPECT_TRUE(Card.hPlayFile.IsOpen());
  EXPECT_TRUE(sent[0].WaitFor(0));
  EXPECT_TRUE(sent[1].WaitFor(0));

  for (uint32_t n = 0; n < kChannelCount; ++n) {
    Card.Channel[n].hRecordFile.Close();
    EXPECT_EQ(ReadWholeFile(paths[n]).size(), 310u * kLineRecordBytes);
  }
  DeleteAllFrames();
}

}  // namespace

}  // namespace trv
