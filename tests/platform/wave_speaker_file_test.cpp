// The speaker written to a WAV file: blocks are written as they come, scaled
// by the volume word, posted done at once in order; the file has its name
// and a correct header after every block, and a device or FIFO is written
// as it stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/host_services.h"
#include "platform/speaker_output.h"
#include "platform/thread.h"
#include "platform/wav_file.h"
#include "platform/wave.h"
#include "tests/platform/wave_test_support.h"
#include "tests/support/capture_console.h"

namespace trv {

namespace {

constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kBlockFrames = 160;

// Reads a little-endian 32-bit value at byte offset at. The top byte is widened to uint32_t before
// the shift by 24, since a byte of 0x80 or more shifted as int would overflow.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

class SpeakerFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.Made()); }
  // TRV_SPEAKER is cleared so that later tests' default output does not go to this test's file.
  void TearDown() override { unsetenv("TRV_SPEAKER"); }

  ScratchDir scratch_;
  MessageQueue queue_;
};

TEST_F(SpeakerFileTest, WritesBlocksAsAStereoWavWithTheVolumeApplied) {
  const std::string path = scratch_.File("out.wav");
  WaveOutStream* stream = OpenSpeakerWavFile(path, &queue_);
  ASSERT_NE(stream, nullptr);
  // The low half 0x7530 (30000) scales the first sample of each frame and the high half 0x8000
  // (32768) the second.
  ASSERT_TRUE(stream->SetVolume(0x80007530));
  WaveBuffers blocks(3, kBlockBytes);
  // Block i starts at frame 1000 × i, so the three blocks hold values that can be told apart.
  for (uint32_t i = 0; i < 3; ++i) blocks.Fill(i, CountingFrames(1000 * i, kBlockFrames));
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(stream->Write(&blocks.headers[i]));
    // Done at once: a file takes blocks as fast as they come.
    EXPECT_EQ(queue_.Size(), i + 1);
  }
  {
    // Readable while it is written: the header already covers every block.
    WavAudio partial;
    std::string error;
    ASSERT_TRUE(ReadWavFile(path, &partial, &error)) << error;
    EXPECT_EQ(partial.samples.size(), 3u * kBlockFrames * 2);
  }
  // Every block is already done, so Reset posts nothing more and the count stays at three.
  stream->Reset();
  stream->Close();

  std::vector<ThreadMessage> messages = DrainMessages(queue_);
  ASSERT_EQ(messages.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].message, kMsgWaveOutDone);
    EXPECT_EQ(messages[i].wParam, reinterpret_cast<uintptr_t>(stream));
    EXPECT_EQ(messages[i].lParam, blocks.Address(i));
  }

  const std::vector<uint8_t> file = ReadBytes(path);
  // A 44-byte header plus three 640-byte blocks: 1964 bytes.
  ASSERT_EQ(file.size(), 44u + 3 * kBlockBytes);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // The RIFF size leaves out the first 8 bytes: 1964 − 8 = 1956.
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), 1);       // PCM
  EXPECT_EQ(Le16(file, 22), 2);       // stereo
  EXPECT_EQ(Le32(file, 24), 8000u);
  // 8000 frames a second × 4 bytes a frame.
  EXPECT_EQ(Le32(file, 28), 32000u);  // bytes a second
  EXPECT_EQ(Le16(file, 32), 4);       // block alignment
  EXPECT_EQ(Le16(file, 34), 16);
  EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
  EXPECT_EQ(Le32(file, 40), 3 * kBlockBytes);

  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile(path, &audio, &error)) << error;
  ASSERT_EQ(audio.samples.size(), 3u * kBlockFrames * 2);
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t k = 0; k < kBlockFrames; ++k) {
      const int32_t first = static_cast<int32_t>(1000 * i + k);  // in the signal: k, then -k - 1
      const int32_t second = -first - 1;
      const size_t at = (i * kBlockFrames + k) * 2;
      // Scaling truncates toward zero. For block 1, frame 0, the first sample 1000 gives 1000 ×
      // 30000 / 65535 = 457.8, stored as 457. The second sample, -1001, gives -1001 × 32768 /
      // 65535 = -500.5, stored as -500.
      ASSERT_EQ(audio.samples[at], first * 30000 / 65535) << i << " " << k;
      ASSERT_EQ(audio.samples[at + 1], second * 32768 / 65535) << i << " " << k;
    }
  }
}

TEST_F(SpeakerFileTest, ClosedWithoutBlocksLeavesAnEmptyWav) {
  const std::string path = scratch_.File("empty.wav");
  WaveOutStream* stream = OpenSpeakerWavFile(path, &queue_);
  ASSERT_NE(stream, nullptr);
  stream->Close();
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile(path, &audio, &error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_TRUE(audio.samples.empty());
  // No block was written, so no done message is posted.
  EXPECT_EQ(queue_.Size(), 0u);
}

TEST_F(SpeakerFileTest, AnOlderFileIsEmptiedAndAFifoIsWrittenAsItStands) {
  const std::string old_file = scratch_.File("old.wav");
  { std::ofstream(old_file) << std::string(5000, 'x'); }
  const std::string fifo = scratch_.File("speaker.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened first and without blocking: a FIFO's write end cannot open until a
  // reader exists, and a non-blocking read open returns at once.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  WaveBuffers blocks(1, kBlockBytes);
  blocks.Fill(0, CountingFrames(3, kBlockFrames));
  // The same block goes to the old file and to the FIFO. Its 684 bytes fit in the pipe's buffer,
  // so the write finishes before anything is read.
  for (const std::string& path : {old_file, fifo}) {
    SCOPED_TRACE(path);
    WaveOutStream* stream = OpenSpeakerWavFile(path, &queue_);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Write(&blocks.headers[0]));
    stream->Close();
  }
  // The old 5000 bytes are gone; only the 44-byte header and the one block remain.
  EXPECT_EQ(std::filesystem::file_size(old_file), 44u + kBlockBytes);

  // One byte more than expected is asked for, so anything longer would show in the count.
  std::vector<uint8_t> streamed(44 + kBlockBytes + 1);
  const ssize_t got = read(reader, streamed.data(), streamed.size());
  close(reader);
  ASSERT_EQ(got, static_cast<ssize_t>(44 + kBlockBytes));
  EXPECT_EQ(std::memcmp(streamed.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(streamed, 4), 0xFFFFFFFFu);   // sizes unknown on a stream
  EXPECT_EQ(Le32(streamed, 40), 0xFFFFFFFFu);
  EXPECT_EQ(Le16(streamed, 44), 3);            // the first sample follows at once
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));  // never replaced by a file
}

TEST_F(SpeakerFileTest, AFileThatCannotBeMadeOpensNothingAndSaysWhy) {
  CaptureConsole console;
  const std::string path = scratch_.File("no_such_dir/out.wav");
  EXPECT_EQ(OpenSpeakerWavFile(path, &queue_), nullptr);
  // The message names the path that could not be made.
  EXPECT_NE(console.Output().find(path), std::string::npos) << console.Output();
}

TEST_F(SpeakerFileTest, TrvSpeakerSendsTheDefaultOutputToItsFile) {
  const std::string path = scratch_.File("speaker.wav");
  setenv("TRV_SPEAKER", path.c_str(), 1);
  // With TRV_SPEAKER set, the host's default output is the WAV file at that path.
  WaveOutStream* stream = HostWave().OpenWaveOut(&queue_);
  ASSERT_NE(stream, nullptr);
  WaveBuffers blocks(1, kBlockBytes);
  blocks.Fill(0, CountingFrames(7, kBlockFrames));
  ASSERT_TRUE(stream->Write(&blocks.headers[0]));
  stream->Close();
  // The block is reported done before Close.
  EXPECT_EQ(queue_.Size(), 1u);
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile(path, &audio, &error)) << error;
  ASSERT_EQ(audio.samples.size(), kBlockFrames * 2);
  EXPECT_EQ(audio.samples[0], 7);  // full volume unless set
  EXPECT_EQ(audio.samples[1], -8);
}

}  // namespace

}  // namespace trv
