// The virtual box's capture streams: 640-byte buffers in order, in the box's
// stereo layout, carrying the lines' noise floor (the box's device) or
// silence (the virtual line input). Pacing is real time and not tested.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/sim_box.h"
#include "platform/sim/sim_capture.h"
#include "platform/thread.h"
#include "platform/wav_file.h"
#include "platform/wave.h"
#include "tests/platform/wave_test_support.h"
#include "tests/support/capture_console.h"

namespace trv {

namespace {

constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kBlockFrames = 160;
constexpr int16_t kNoiseFloorLimit = 32;  // the plugged lines' noise floor

class SimCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    // A scenario without events: both lines plugged and quiet all along.
    UseScenario("30 end\n");
  }
  void TearDown() override {
    unsetenv("TRV_SIM_SCENARIO");
    unsetenv("TRV_SPEAKER");
    RestartSimBox();
  }

  void UseScenario(const std::string& text) {
    const std::string path = scratch_.File("lines.scn");
    std::ofstream(path) << text;
    setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
    RestartSimBox();
  }

  ScratchDir scratch_;
  MessageQueue queue_;
};

// Splits a buffer into the two lines: first value of a frame line 1, second line 0.
void SplitLines(const std::vector<uint8_t>& bytes, std::vector<int16_t>* line0,
                std::vector<int16_t>* line1) {
  std::vector<int16_t> samples(bytes.size() / 2);
  SamplesFromLittleEndian(bytes.data(), samples.size(), samples.data());
  for (size_t k = 0; k + 1 < samples.size(); k += 2) {
    line1->push_back(samples[k]);
    line0->push_back(samples[k + 1]);
  }
}

bool AllZero(const std::vector<int16_t>& samples) {
  for (int16_t s : samples) {
    if (s != 0) return false;
  }
  return true;
}

TEST_F(SimCaptureTest, BoxDeviceDeliversBothLinesNoiseFloorInOrder) {
  WaveInStream* stream = SimWave().OpenWaveIn(1, &queue_);
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(3, kBlockBytes);
  for (WaveHeader& header : buffers.headers) ASSERT_TRUE(stream->AddBuffer(&header));
  ASSERT_TRUE(stream->Start());
  std::vector<uint32_t> order;
  for (int n = 0; n < 6; ++n) {
    ThreadMessage message = queue_.Get();
    ASSERT_EQ(message.message, kMsgWaveInData);
    auto* header = reinterpret_cast<WaveHeader*>(message.lParam);
    const auto index = static_cast<uint32_t>(header - buffers.headers.data());
    order.push_back(index);
    ASSERT_EQ(header->dwBytesRecorded, kBlockBytes);

    std::vector<int16_t> line0;
    std::vector<int16_t> line1;
    SplitLines(buffers.data[index], &line0, &line1);
    ASSERT_EQ(line0.size(), kBlockFrames);
    for (uint32_t k = 0; k < kBlockFrames; ++k) {
      ASSERT_LE(std::abs(line0[k]), kNoiseFloorLimit) << k;
      ASSERT_LE(std::abs(line1[k]), kNoiseFloorLimit) << k;
    }
    // Plugged lines are never digitally silent, and each has its own noise.
    EXPECT_FALSE(AllZero(line0));
    EXPECT_FALSE(AllZero(line1));
    EXPECT_NE(line0, line1);
    buffers.Fill(index, std::vector<uint8_t>(kBlockBytes, 0));
    ASSERT_TRUE(stream->AddBuffer(header));
  }
  stream->Close();
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(DrainMessages(queue_).size(), 3u);
}

TEST_F(SimCaptureTest, LineInputDeliversSilence) {
  for (int32_t device : {0, -1}) {
    SCOPED_TRACE(device);
    WaveInStream* stream = SimWave().OpenWaveIn(device, &queue_);
    ASSERT_NE(stream, nullptr);
    WaveBuffers buffers(2, kBlockBytes);
    for (uint32_t i = 0; i < 2; ++i) {
      buffers.Fill(i, std::vector<uint8_t>(kBlockBytes, 0xAA));
      ASSERT_TRUE(stream->AddBuffer(&buffers.headers[i]));
    }
    ASSERT_TRUE(stream->Start());
    std::vector<ThreadMessage> messages = TakeMessages(queue_, 2);
    stream->Close();
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(messages[i].lParam, buffers.Address(i));
      EXPECT_EQ(buffers.headers[i].dwBytesRecorded, kBlockBytes);
      EXPECT_EQ(buffers.data[i], std::vector<uint8_t>(kBlockBytes, 0));
    }
    EXPECT_EQ(queue_.Size(), 0u);
  }
}

TEST_F(SimCaptureTest, ResetGivesEveryBufferBackOnceInOrder) {
  WaveInStream* stream = SimWave().OpenWaveIn(1, &queue_);
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(10, kBlockBytes);
  for (WaveHeader& header : buffers.headers) ASSERT_TRUE(stream->AddBuffer(&header));
  ASSERT_TRUE(stream->Start());
  std::vector<ThreadMessage> messages = TakeMessages(queue_, 1);
  stream->Reset();
  for (const ThreadMessage& message : DrainMessages(queue_)) messages.push_back(message);
  ASSERT_EQ(messages.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(messages[i].lParam, buffers.Address(i)) << i;
  uint32_t filled = 0;
  while (filled < 10 && buffers.headers[filled].dwBytesRecorded == kBlockBytes) ++filled;
  EXPECT_GE(filled, 1u);
  for (uint32_t i = filled; i < 10; ++i) EXPECT_EQ(buffers.headers[i].dwBytesRecorded, 0u) << i;

  // Started again after the Reset, it fills buffers as before.
  ASSERT_TRUE(stream->AddBuffer(&buffers.headers[4]));
  ASSERT_TRUE(stream->Start());
  EXPECT_EQ(queue_.Get().lParam, buffers.Address(4));
  EXPECT_EQ(buffers.headers[4].dwBytesRecorded, kBlockBytes);
  stream->Close();
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(SimCaptureTest, BoxCountsBuffersDeliveredGivenBackAndDropped) {
  const SimCaptureCounts before = SimBoxCaptureCounts();
  WaveInStream* stream = SimWave().OpenWaveIn(1, &queue_);
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(2, kBlockBytes);
  for (WaveHeader& header : buffers.headers) ASSERT_TRUE(stream->AddBuffer(&header));
  ASSERT_TRUE(stream->Start());
  // Both buffers come in and are kept: the next periods find none queued.
  std::vector<ThreadMessage> messages = TakeMessages(queue_, 2);
  for (const ThreadMessage& message : messages) EXPECT_EQ(message.wParam, 0u);  // nothing lost yet
  for (int wait = 0; wait < 200 && SimBoxCaptureCounts().periods_dropped == before.periods_dropped; ++wait) {
    SleepMs(10);
  }
  const SimCaptureCounts starved = SimBoxCaptureCounts();
  EXPECT_EQ(starved.buffers_delivered - before.buffers_delivered, 2u);
  EXPECT_GE(starved.periods_dropped - before.periods_dropped, 1u);

  // Given back, the buffers are counted again and filled again.
  for (const ThreadMessage& message : messages) {
    ASSERT_TRUE(stream->AddBuffer(reinterpret_cast<WaveHeader*>(message.lParam)));
  }
  // The periods that found no buffer are reported lost with the next buffer,
  // in frames; the one after follows without a gap.
  std::vector<ThreadMessage> refilled = TakeMessages(queue_, 2);
  EXPECT_GE(refilled[0].wParam, (starved.periods_dropped - before.periods_dropped) * kBlockFrames);
  EXPECT_EQ(refilled[0].wParam % kBlockFrames, 0u);
  EXPECT_EQ(refilled[1].wParam, 0u);
  stream->Close();
  const SimCaptureCounts after = SimBoxCaptureCounts();
  EXPECT_EQ(after.buffers_added - before.buffers_added, 4u);
  EXPECT_EQ(after.buffers_delivered - before.buffers_delivered, 4u);

  // The virtual line input is not the box and counts nothing.
  WaveInStream* line_in = SimWave().OpenWaveIn(0, &queue_);
  ASSERT_NE(line_in, nullptr);
  ASSERT_TRUE(line_in->AddBuffer(&buffers.headers[0]));
  ASSERT_TRUE(line_in->Start());
  TakeMessages(queue_, 1);
  line_in->Close();
  EXPECT_EQ(SimBoxCaptureCounts().buffers_added, after.buffers_added);
  EXPECT_EQ(SimBoxCaptureCounts().buffers_delivered, after.buffers_delivered);
}

TEST_F(SimCaptureTest, OnlyPresentDevicesOpen) {
  EXPECT_EQ(SimWave().OpenWaveIn(2, &queue_), nullptr);
  EXPECT_EQ(SimWave().OpenWaveIn(-2, &queue_), nullptr);
  EXPECT_EQ(SimWave().OpenWaveIn(1, nullptr), nullptr);
  CaptureConsole console;  // the unplugged box says why
  UseScenario("0 0 no_such_event\n");
  EXPECT_EQ(SimWave().OpenWaveIn(1, &queue_), nullptr);
  WaveInStream* line_in = SimWave().OpenWaveIn(0, &queue_);
  ASSERT_NE(line_in, nullptr);
  line_in->Close();
}

TEST_F(SimCaptureTest, SoundOutputIsTheHosts) {
  const std::string path = scratch_.File("speaker.wav");
  setenv("TRV_SPEAKER", path.c_str(), 1);
  WaveOutStream* stream = SimWave().OpenWaveOut(&queue_);
  ASSERT_NE(stream, nullptr);
  stream->Close();
  WavAudio audio;
  std::string error;
  EXPECT_TRUE(ReadWavFile(path, &audio, &error)) << error;
  EXPECT_EQ(audio.channels, 2);
}

}  // namespace

}  // namespace trv
