// ALSA capture and playback streams, run against ALSA's own "file" and
// "null" plugins through a private configuration, so no sound card is needed:
// capture reads a prepared raw file, playback writes one.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/host_services.h"
#include "platform/linux/wave_alsa.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "tests/platform/wave_test_support.h"

namespace trv {

namespace {

// Each block is 160 stereo frames of two 16-bit samples, 4 bytes a frame, so 160 × 4 = 640 bytes;
// the tests fill and compare whole blocks of this size.
constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kBlockFrames = 160;
// The input file holds 64 blocks, 10240 frames or 40960 bytes, more than the twelve blocks the
// longest test here takes.
constexpr uint32_t kInputFrames = 64 * kBlockFrames;

class AlsaWaveStreamTest : public ::testing::Test {
 protected:
  // Writes the capture input as counting frames, so every captured block can be matched to its
  // place in the input. Then it parses the PCM definitions into a top-level configuration of the
  // fixture's own; the streams look up trv_capture and trv_playback in it.
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    WriteBytes(scratch_.File("in.raw"), CountingFrames(0, kInputFrames));
    // Both PCMs go through the plug layer, as the card's devices do.
    const std::string text =
        "pcm.trv_capture { type plug slave.pcm { type file slave.pcm { type null }\n"
        "  file \"" + scratch_.File("captured.raw") + "\" infile \"" + scratch_.File("in.raw") +
        "\" format raw } }\n"
        "pcm.trv_playback { type plug slave.pcm { type file slave.pcm { type null }\n"
        "  file \"" + scratch_.File("played.raw") + "\" format raw } }\n";
    snd_input_t* input = nullptr;
    ASSERT_EQ(snd_config_top(&config_), 0);
    ASSERT_EQ(snd_input_buffer_open(&input, text.c_str(), static_cast<ssize_t>(text.size())), 0);
    // The input is closed before the load result is checked: a failing ASSERT returns from SetUp
    // and would leave it open.
    int loaded = snd_config_load(config_, input);
    snd_input_close(input);
    ASSERT_EQ(loaded, 0);
  }
  void TearDown() override {
    // config_ stays null when SetUp stopped before snd_config_top succeeded.
    if (config_ != nullptr) snd_config_delete(config_);
  }

  // Both openers take the fixture's configuration and queue, so every message a stream posts lands
  // in queue_.
  WaveInStream* OpenCapture() { return OpenAlsaWaveIn("trv_capture", config_, &queue_); }
  WaveOutStream* OpenPlayback() { return OpenAlsaWaveOut("trv_playback", config_, &queue_); }

  ScratchDir scratch_;
  snd_config_t* config_ = nullptr;
  MessageQueue queue_;
};

TEST_F(AlsaWaveStreamTest, UnknownPcmOpensNothing) {
  EXPECT_EQ(OpenAlsaWaveIn("trv_no_such_pcm", config_, &queue_), nullptr);
  EXPECT_EQ(OpenAlsaWaveOut("trv_no_such_pcm", config_, &queue_), nullptr);
  // Even a PCM that exists is refused when there is no queue to post to.
  EXPECT_EQ(OpenAlsaWaveIn("trv_capture", config_, nullptr), nullptr);
  // The device count is the first index past the list, so it must open nothing.
  const auto past_the_list = static_cast<int32_t>(HostWave().WaveInDeviceCount());
  EXPECT_EQ(HostWave().OpenWaveIn(past_the_list, &queue_), nullptr);
  EXPECT_EQ(HostWave().OpenWaveIn(-2, &queue_), nullptr);
  // No failed open posted a message.
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(AlsaWaveStreamTest, CaptureFillsQueuedBuffersInOrder) {
  WaveInStream* stream = OpenCapture();
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(6, kBlockBytes);
  // All six buffers are queued before Start, so the stream has somewhere to put each block from
  // its first read on.
  for (WaveHeader& header : buffers.headers) ASSERT_TRUE(stream->AddBuffer(&header));
  ASSERT_TRUE(stream->Start());
  // TakeMessages blocks until six messages arrive, and Close comes only after, so every buffer was
  // filled before the stream stopped.
  std::vector<ThreadMessage> messages = TakeMessages(queue_, 6);
  stream->Close();

  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].message, kMsgWaveInData);
    EXPECT_EQ(messages[i].lParam, buffers.Address(i));
    EXPECT_EQ(buffers.headers[i].dwBytesRecorded, kBlockBytes);
    // Buffer i must hold input frames i × 160 through i × 160 + 159; buffer 2, for example, holds
    // frames 320 to 479. This shows no block was skipped or reordered.
    EXPECT_EQ(buffers.data[i], CountingFrames(i * kBlockFrames, kBlockFrames));
  }
  // Every buffer was already given back, so Close has nothing left to return.
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(AlsaWaveStreamTest, BuffersGivenBackByTheReceiverKeepTheirTurn) {
  WaveInStream* stream = OpenCapture();
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(3, kBlockBytes);
  for (WaveHeader& header : buffers.headers) ASSERT_TRUE(stream->AddBuffer(&header));
  ASSERT_TRUE(stream->Start());
  // As the capture thread does: each buffer goes back as soon as it arrives.
  // Audio waits for buffers, so the input comes through whole and in order.
  std::vector<uint32_t> order;
  for (uint32_t n = 0; n < 12; ++n) {
    ThreadMessage message = queue_.Get();
    auto* header = reinterpret_cast<WaveHeader*>(message.lParam);
    // The header pointer carried in lParam becomes a buffer index through its offset from the
    // first header.
    const auto index = static_cast<uint32_t>(header - buffers.headers.data());
    order.push_back(index);
    ASSERT_EQ(header->dwBytesRecorded, kBlockBytes);
    // Round n must carry input block n, whichever buffer holds it: round 4 comes in buffer 1 and
    // holds frames 640 to 799.
    EXPECT_EQ(buffers.data[index], CountingFrames(n * kBlockFrames, kBlockFrames)) << n;
    // Giving the buffer back at once puts it behind the other two, which is what makes the order
    // cycle 0, 1, 2.
    ASSERT_TRUE(stream->AddBuffer(header));
  }
  stream->Close();
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(DrainMessages(queue_).size(), 3u);  // Close gave back the three queued
}

TEST_F(AlsaWaveStreamTest, ResetGivesEveryBufferBackOnceInOrder) {
  WaveInStream* stream = OpenCapture();
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(5, kBlockBytes);
  for (WaveHeader& header : buffers.headers) {
    // A nonzero marker shows whether Reset clears the count of a buffer it returns unfilled; 12345
    // cannot be a real fill of a 640-byte buffer.
    header.dwBytesRecorded = 12345;
    ASSERT_TRUE(stream->AddBuffer(&header));
  }
  ASSERT_TRUE(stream->Start());
  // Waiting for one message makes sure at least one buffer was filled before Reset.
  std::vector<ThreadMessage> messages = TakeMessages(queue_, 1);
  stream->Reset();
  // Reset posts its returns to the queue, so draining after it collects every remaining buffer
  // without blocking.
  for (const ThreadMessage& message : DrainMessages(queue_)) messages.push_back(message);

  // All five come back exactly once, in the order they were queued.
  ASSERT_EQ(messages.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(messages[i].message, kMsgWaveInData);
    EXPECT_EQ(messages[i].lParam, buffers.Address(i));
  }
  // Those filled before the Reset come first, the rest come back empty.
  uint32_t filled = 0;
  while (filled < 5 && buffers.headers[filled].dwBytesRecorded == kBlockBytes) ++filled;
  // At least the buffer taken before Reset is full.
  EXPECT_GE(filled, 1u);
  for (uint32_t i = filled; i < 5; ++i) EXPECT_EQ(buffers.headers[i].dwBytesRecorded, 0u) << i;

  // The stream runs again after a Reset.
  ASSERT_TRUE(stream->AddBuffer(&buffers.headers[2]));
  // Start works again after Reset, and the re-added buffer 2 gets a whole block.
  ASSERT_TRUE(stream->Start());
  ThreadMessage again = queue_.Get();
  EXPECT_EQ(again.lParam, buffers.Address(2));
  EXPECT_EQ(buffers.headers[2].dwBytesRecorded, kBlockBytes);
  stream->Close();
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(AlsaWaveStreamTest, ResetBeforeStartGivesBuffersBackEmpty) {
  WaveInStream* stream = OpenCapture();
  ASSERT_NE(stream, nullptr);
  WaveBuffers buffers(3, kBlockBytes);
  for (WaveHeader& header : buffers.headers) {
    // The marker 7 lets the test see Reset set each count to zero.
    header.dwBytesRecorded = 7;
    ASSERT_TRUE(stream->AddBuffer(&header));
  }
  EXPECT_FALSE(stream->AddBuffer(&buffers.headers[1]));  // already queued
  stream->Reset();
  std::vector<ThreadMessage> messages = DrainMessages(queue_);
  ASSERT_EQ(messages.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].lParam, buffers.Address(i));
    // Never started, no buffer was filled, so each comes back with a count of 0.
    EXPECT_EQ(buffers.headers[i].dwBytesRecorded, 0u);
  }
  stream->Close();
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(AlsaWaveStreamTest, QueueRefusesBuffersBeyondItsRoom) {
  WaveInStream* stream = OpenCapture();
  ASSERT_NE(stream, nullptr);
  // One buffer more than the queue can hold.
  WaveBuffers buffers(kWaveMaxQueuedBuffers + 1, kBlockBytes);
  for (uint32_t i = 0; i < kWaveMaxQueuedBuffers; ++i) EXPECT_TRUE(stream->AddBuffer(&buffers.headers[i]));
  EXPECT_FALSE(stream->AddBuffer(&buffers.headers[kWaveMaxQueuedBuffers]));
  stream->Close();
  // Close returns each of the accepted buffers, unfilled since the stream never started, and not
  // the refused one.
  EXPECT_EQ(DrainMessages(queue_).size(), kWaveMaxQueuedBuffers);
}

// A volume word and which channel of each frame should survive it: the low half drives the first
// sample, the high half the second.
struct VolumeCase {
  uint32_t volume;
  bool first_channel_kept;
  bool second_channel_kept;
};

// Runs the playback test once for each VolumeCase below.
class AlsaPlaybackVolumeTest : public AlsaWaveStreamTest,
                               public ::testing::WithParamInterface<VolumeCase> {};

// The volume word's halves reach their channels; the arithmetic itself is
// covered with ApplyWaveVolume.
TEST_P(AlsaPlaybackVolumeTest, PlaysBlocksInOrderScaledPerChannel) {
  const VolumeCase& c = GetParam();
  WaveOutStream* stream = OpenPlayback();
  ASSERT_NE(stream, nullptr);
  // The volume is set before any block is written, so every block is scaled.
  ASSERT_TRUE(stream->SetVolume(c.volume));
  WaveBuffers blocks(4, kBlockBytes);
  for (uint32_t i = 0; i < 4; ++i) blocks.Fill(i, CountingFrames(i * kBlockFrames, kBlockFrames));
  for (WaveHeader& header : blocks.headers) ASSERT_TRUE(stream->Write(&header));
  // Close comes after all four done messages, so each block has gone through the stream before it
  // stops.
  std::vector<ThreadMessage> messages = TakeMessages(queue_, 4);
  stream->Close();

  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(messages[i].message, kMsgWaveOutDone);
    // wParam carries the stream pointer, so a receiver can tell which stream a block came back
    // from.
    EXPECT_EQ(messages[i].wParam, reinterpret_cast<uintptr_t>(stream));
    EXPECT_EQ(messages[i].lParam, blocks.Address(i));
  }
  // Bytes k and k + 1 of each 4-byte frame are its first sample, k + 2 and k + 3 its second. With
  // only 0x0000 or 0xFFFF halves, a channel is either copied unchanged or zeroed, so the expected
  // file is the input with the dropped channel's bytes cleared.
  std::vector<uint8_t> expected = CountingFrames(0, 4 * kBlockFrames);
  for (size_t k = 0; k < expected.size(); k += 4) {
    if (!c.first_channel_kept) expected[k] = expected[k + 1] = 0;
    if (!c.second_channel_kept) expected[k + 2] = expected[k + 3] = 0;
  }
  EXPECT_EQ(ReadBytes(scratch_.File("played.raw")), expected);
}

// Both halves full, low half only, high half only, and neither.
INSTANTIATE_TEST_SUITE_P(VolumeWords, AlsaPlaybackVolumeTest,
                         ::testing::Values(VolumeCase{0xFFFFFFFF, true, true},
                                           VolumeCase{0x0000FFFF, true, false},
                                           VolumeCase{0xFFFF0000, false, true},
                                           VolumeCase{0x00000000, false, false}));

TEST_F(AlsaWaveStreamTest, PlaybackResetGivesEveryBlockBackOnceInOrder) {
  WaveOutStream* stream = OpenPlayback();
  ASSERT_NE(stream, nullptr);
  WaveBuffers blocks(10, kBlockBytes);
  for (WaveHeader& header : blocks.headers) ASSERT_TRUE(stream->Write(&header));
  // Ten blocks are written and then Reset at once, so some may not have played yet; each still
  // gets a done message.
  stream->Reset();
  std::vector<ThreadMessage> messages = DrainMessages(queue_);
  // Every block comes back once, in the order it was written.
  ASSERT_EQ(messages.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(messages[i].message, kMsgWaveOutDone);
    EXPECT_EQ(messages[i].lParam, blocks.Address(i));
  }
  // Playing goes on after a Reset.
  ASSERT_TRUE(stream->Write(&blocks.headers[3]));
  // A block written after Reset is played and returned as before.
  EXPECT_EQ(queue_.Get().lParam, blocks.Address(3));
  stream->Close();
  EXPECT_EQ(queue_.Size(), 0u);
}

}  // namespace

}  // namespace trv
