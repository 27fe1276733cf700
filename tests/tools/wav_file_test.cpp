// The WAV reader and writer and the output file that appears only when whole.
#include <gtest/gtest.h>

#include "platform/wav_file.h"
#include "tests/tools/tool_test_files.h"

namespace trv {

namespace {

// Packs the samples into a vector of two bytes each with SamplesToLittleEndian, so a test can lay
// out a data chunk byte for byte as a file holds it. Five samples give ten bytes.
std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  SamplesToLittleEndian(samples.data(), samples.size(), bytes.data());
  return bytes;
}

TEST(WavFile, WrittenFilesReadBackWithTheirSamples) {
  ScratchDir dir;
  // The same samples go through both channel counts. The writer takes a frame count,
  // samples.size() / channels, so 3000 samples are 3000 mono frames or 1500 stereo frames.
  for (uint16_t channels : {1, 2}) {
    std::vector<int16_t> samples;
    // The values start at the lowest int16 and climb in steps of 37. They pass 32767 partway
    // through, and the cast wraps them, so the samples spread over the whole range. The last one,
    // i = 2999, gives 78195 before the cast and 12659 after it.
    for (int i = 0; i < 3000; ++i) samples.push_back(static_cast<int16_t>(i * 37 - 32768));
    std::string path = dir.File("round" + std::to_string(channels) + ".wav");
    std::string error;
    ASSERT_TRUE(WriteWavFile(path, channels, samples.data(), samples.size() / channels, &error))
        << error;

    std::vector<uint8_t> bytes = ReadBytes(path);
    // With no chunks other than fmt and data, the file is a 44-byte header plus two bytes per
    // sample: 44 + 6000 = 6044 bytes here.
    ASSERT_EQ(44 + samples.size() * 2, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    // The data chunk's id sits at offset 36 only when fmt directly follows the RIFF/WAVE header.
    // Its little-endian size follows at offset 40.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 36, "data", 4));
    // Only the low three bytes of the size are put together. 6000 fits in them, so the top byte is
    // left out.
    EXPECT_EQ(samples.size() * 2, bytes[40] | bytes[41] << 8 | bytes[42] << 16);

    WavAudio audio;
    ASSERT_TRUE(ReadWavFile(path, &audio, &error)) << error;
    EXPECT_EQ(channels, audio.channels);
    // Reading back must give the same channel count and the same samples, which shows that the
    // writer's byte order and layout match the reader's.
    EXPECT_EQ(samples, audio.samples);
  }
}

TEST(WavFile, ReaderSkipsOtherChunksAndAcceptsExtensiblePcm) {
  ScratchDir dir;
  // The samples include both int16 extremes, so a slip in sign or byte order would show up.
  std::vector<int16_t> samples = {1, -2, 300, -32768, 32767};
  WavImage image;
  image.data = SampleBytes(samples);
  // A LIST chunk placed before fmt forces the reader to walk the chunks by their sizes instead of
  // expecting fixed offsets. The extensible fmt form must still be taken as PCM.
  image.list_chunk_first = true;
  image.extensible = true;
  ASSERT_TRUE(WriteBytes(dir.File("ext.wav"), MakeWav(image)));
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile(dir.File("ext.wav"), &audio, &error)) << error;
  EXPECT_EQ(samples, audio.samples);
}

TEST(WavFile, ReaderRefusesOtherFormatsWithAClearText) {
  // Eight zero bytes are four 16-bit mono samples, a whole number of frames. Each case starts from
  // this data and differs only by what its change alters.
  std::vector<uint8_t> four_samples(8, 0);
  struct Case {
    const char* name;
    WavImage image;
    const char* text;
  };
  std::vector<Case> cases;
  // add gives each case a fresh image, applies the lambda to it and stores a copy. The generic
  // `change` parameter lets each lambda take a WavImage&.
  auto add = [&](const char* name, auto change, const char* text) {
    WavImage image;
    image.data = four_samples;
    change(image);
    cases.push_back({name, image, text});
  };
  add("rate", [](WavImage& i) { i.rate = 44100; }, "sample rate 44100 Hz; only 8000 Hz");
  add("width", [](WavImage& i) { i.bits = 8; }, "8-bit samples; only 16-bit");
  add("channels", [](WavImage& i) { i.channels = 6; }, "6 channels; only mono and stereo");
  add("float", [](WavImage& i) { i.format_tag = 3; }, "encoding 3 is not PCM");
  // The header declares 100 data bytes, but only 8 follow, so the chunk claims more than the file
  // holds.
  add("truncated", [](WavImage& i) { i.declared_data_size = 100; }, "truncated");
  // Dropping one byte leaves 7, an odd count that cannot split into 2-byte mono frames.
  add("split frame", [](WavImage& i) { i.data.pop_back(); }, "ends inside a sample frame");

  ScratchDir dir;
  for (const Case& c : cases) {
    // Every case overwrites the same file. A new WavReader per case carries nothing over from the
    // one before.
    std::string path = dir.File("bad.wav");
    ASSERT_TRUE(WriteBytes(path, MakeWav(c.image)));
    WavReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, &error)) << c.name;
    // The check is a substring match, so the full message may add detail around the expected
    // words.
    EXPECT_NE(std::string::npos, error.find(c.text)) << c.name << ": " << error;
  }

  std::string error;
  WavReader reader;
  // Five bytes cannot hold a RIFF/WAVE header. Here the whole message must match, not just part of
  // it.
  ASSERT_TRUE(WriteBytes(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'}));
  EXPECT_FALSE(reader.Open(dir.File("text.wav"), &error));
  EXPECT_EQ("not a WAV file (no RIFF/WAVE header)", error);
  // A path that was never written tests the failure to open, as opposed to a format failure.
  EXPECT_FALSE(reader.Open(dir.File("missing.wav"), &error));
  EXPECT_NE(std::string::npos, error.find("cannot open"));
}

// A data chunk of unknown size runs to the end of the file; frames past what
// 32 bits count are refused, never cut. The files are holey: they take no disk.
TEST(WavFile, UnknownSizeDataIsReadToTheEndOrRefusedWhenTooLong) {
  struct Case {
    uint64_t frames;
    bool opens;
  };
  // 0xFFFFFFFF frames is the largest count that fits in 32 bits, and it still opens. One more
  // frame must be refused.
  const Case cases[] = {{4, true}, {0xFFFFFFFFull, true}, {0x100000000ull, false}};
  ScratchDir dir;
  for (const Case& c : cases) {
    WavImage image;
    // A declared size of 0xFFFFFFFF makes the data chunk's size unknown, so the reader takes the
    // length from the file itself.
    image.declared_data_size = 0xFFFFFFFF;
    const std::string path = dir.File("stream.wav");
    ASSERT_TRUE(WriteBytes(path, MakeWav(image)));
    // truncate sets the file's length to the header plus two bytes per mono frame without writing
    // any data. With 4 frames that is 44 + 8 = 52 bytes.
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(44 + 2 * c.frames)));
    WavReader reader;
    std::string error;
    EXPECT_EQ(c.opens, reader.Open(path, &error)) << c.frames << ": " << error;
    if (c.opens) {
      EXPECT_EQ(c.frames, reader.FrameCount());
    } else {
      EXPECT_NE(std::string::npos, error.find("more than 4294967295 sample frames")) << error;
    }
  }
}

TEST(SafeOutput, NothingAppearsUnderTheNameBeforeCommit) {
  ScratchDir dir;
  std::string path = dir.File("out.raw");
  std::string error;
  {
    SafeOutputFile file;
    ASSERT_TRUE(file.Create(path, &error)) << error;
    ASSERT_TRUE(file.Write("abc", 3, &error));
    // The written bytes are not under the final name yet, so the path must still be missing.
    EXPECT_FALSE(FileExists(path));
    // Destroyed without Commit: the temporary goes too.
  }
  // An empty folder shows that the destructor removed the temporary as well, not only that the
  // final name is absent.
  EXPECT_TRUE(dir.Names().empty());

  SafeOutputFile file;
  ASSERT_TRUE(file.Create(path, &error));
  ASSERT_TRUE(file.Write("abc", 3, &error));
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), ReadBytes(path));
  // One entry after Commit means the content sits under the final name with no temporary left
  // beside it.
  EXPECT_EQ(1u, dir.Names().size());
}

TEST(SafeOutput, AnAbandonedRewriteKeepsTheOldFile) {
  ScratchDir dir;
  std::string path = dir.File("keep.wav");
  // A file already under the target name must outlive a rewrite that is never committed.
  ASSERT_TRUE(WriteBytes(path, {'o', 'l', 'd'}));
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, 1, &error));
  const int16_t samples[4] = {1, 2, 3, 4};
  ASSERT_TRUE(writer.Write(samples, 4, &error));
  // Abandon drops the unfinished output. The old three bytes stay, and the single name in the
  // folder shows that no temporary remains.
  writer.Abandon();
  EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), ReadBytes(path));
  EXPECT_EQ(1u, dir.Names().size());
}

TEST(SafeOutput, UnwritablePlacesFailWithoutLeavingAnything) {
  ScratchDir dir;
  std::string error;
  SafeOutputFile file;
  // Create fails at once when the target's folder does not exist, and the error says "cannot
  // create".
  EXPECT_FALSE(file.Create(dir.File("no/such/dir/out.raw"), &error));
  EXPECT_NE(std::string::npos, error.find("cannot create")) << error;

  // A directory in the way of the final name: the rename fails at Commit.
  ASSERT_EQ(0, mkdir(dir.File("taken").c_str(), 0755));
  // Create still succeeds because its temporary does not take the final name. The directory gets
  // in the way only at Commit.
  ASSERT_TRUE(file.Create(dir.File("taken"), &error)) << error;
  ASSERT_TRUE(file.Write("x", 1, &error));
  EXPECT_FALSE(file.Commit(&error));
  EXPECT_NE(std::string::npos, error.find("cannot write")) << error;
  // Only the directory remains, so the failed Commit left no temporary behind.
  EXPECT_EQ(std::vector<std::string>{"taken"}, dir.Names());
  rmdir(dir.File("taken").c_str());
}

}  // namespace

}  // namespace trv
