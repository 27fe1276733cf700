// trvtool encode and decode, run as the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "audio/agc.h"
#include "card/card_context.h"
#include "codec/gsm.h"
#include "platform/wav_file.h"
#include "tests/tools/tool_test_files.h"

namespace {

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string Vector(const std::string& name) {
  return Quote(std::string(TRV_TEST_DATA_DIR) + "/gsm/" + name);
}

class Trvtool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(std::string(TRV_BINARY_DIR) + "/trvtool"))
        << "the trvtool target is not built in " << TRV_BINARY_DIR;
  }

  // Runs trvtool with `args` (already quoted); keeps its standard error.
  int Run(const std::string& args) {
    std::string log = logs_.File("stderr.txt");
    std::string command =
        Quote(std::string(TRV_BINARY_DIR) + "/trvtool") + " " + args + " 2>" + Quote(log);
    int status = std::system(command.c_str());
    std::vector<uint8_t> text = ReadBytes(log);
    stderr_.assign(text.begin(), text.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out(const std::string& name) const { return dir_.File(name); }

  ScratchDir dir_;
  ScratchDir logs_;
  std::string stderr_;
};

class TrvtoolVectors : public Trvtool, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrvtoolVectors, EncodeAndDecodeMatchTheReference) {
  std::string name = GetParam();
  ASSERT_EQ(0, Run("encode --frames " + Vector(name + ".pcm") + " " + Quote(Out("x.gsm"))))
      << stderr_;
  EXPECT_EQ(TestData("gsm/" + name + ".gsm"), ReadBytes(Out("x.gsm")));

  ASSERT_EQ(0, Run("decode --frames " + Vector(name + ".gsm") + " " + Quote(Out("x.pcm"))))
      << stderr_;
  EXPECT_EQ(TestData("gsm/" + name + ".decoded.pcm"), ReadBytes(Out("x.pcm")));
}

INSTANTIATE_TEST_SUITE_P(Shared, TrvtoolVectors, ::testing::Values("speech", "noise", "extremes"));

TEST_F(Trvtool, RandomFramesDecodeLikeTheReferenceWhereItDecoded) {
  // The reference decoder skipped frames without the 0xD signature (see the
  // codec's vector test); the frames it decoded, in order, must match.
  std::vector<uint8_t> frames = TestData("gsm/random-frames.gsm");
  std::vector<uint8_t> reference = TestData("gsm/random-frames.decoded.pcm");
  ASSERT_EQ(frames.size() / 33 * 320, reference.size());
  std::vector<uint8_t> accepted;
  std::vector<uint8_t> expected;
  for (size_t f = 0; f < frames.size() / 33; ++f) {
    if ((frames[f * 33] >> 4) != 0xD) continue;
    accepted.insert(accepted.end(), &frames[f * 33], &frames[f * 33] + 33);
    expected.insert(expected.end(), &reference[f * 320], &reference[f * 320] + 320);
  }
  ASSERT_TRUE(WriteBytes(Out("accepted.gsm"), accepted));
  ASSERT_EQ(0, Run("decode --frames " + Quote(Out("accepted.gsm")) + " " + Quote(Out("a.raw"))))
      << stderr_;
  EXPECT_EQ(expected, ReadBytes(Out("a.raw")));
}

TEST_F(Trvtool, WavBecomesLineRecordsAndBackAgain) {
  // speech.pcm as a mono WAV: the trailing 155 samples are not encoded.
  std::vector<int16_t> speech = ToSamples(TestData("gsm/speech.pcm"));
  std::string error;
  ASSERT_TRUE(WriteWavFile(Out("speech.wav"), 1, speech.data(), speech.size(), &error)) << error;
  ASSERT_EQ(0, Run("encode " + Quote(Out("speech.wav")) + " " + Quote(Out("speech.rec"))))
      << stderr_;
  EXPECT_NE(std::string::npos, stderr_.find("the last 155 samples do not fill a 20 ms frame"))
      << stderr_;

  std::vector<uint8_t> records = ReadBytes(Out("speech.rec"));
  std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  size_t count = frames.size() / 33;
  ASSERT_EQ(count * 34, records.size());
  for (size_t r = 0; r < count; ++r) {
    ASSERT_EQ(0, std::memcmp(&records[r * 34], &frames[r * 33], 33)) << "record " << r;
    ASSERT_EQ(0x00, records[r * 34 + 33]) << "record " << r;
  }

  ASSERT_EQ(0, Run("decode " + Quote(Out("speech.rec")) + " " + Quote(Out("back.WAV"))))
      << stderr_;
  WavAudio audio;
  ASSERT_TRUE(ReadWavFile(Out("back.WAV"), &audio, &error)) << error;
  EXPECT_EQ(1, audio.channels);
  EXPECT_EQ(ToSamples(TestData("gsm/speech.decoded.pcm")), audio.samples);
}

TEST_F(Trvtool, AgcOptionAppliesTheCardsGainControl) {
  std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  size_t count = frames.size() / 33;
  ResetCardContext();
  ResetAgcState(DecoderAgc);
  Card.AgcMode.store(2);
  GsmState state;
  GsmStateInit(&state);
  std::vector<int16_t> expected;
  for (size_t f = 0; f < count; ++f) {
    int16_t pcm[160];
    GsmDecodeFrame(&frames[f * 33], pcm, &state);
    expected.insert(expected.end(), pcm, pcm + 160);
  }
  ResetCardContext();
  ResetAgcState(DecoderAgc);

  ASSERT_EQ(0, Run("decode --frames --agc 2 " + Vector("speech.gsm") + " " + Quote(Out("l.raw"))))
      << stderr_;
  std::vector<int16_t> levelled = ToSamples(ReadBytes(Out("l.raw")));
  EXPECT_EQ(expected, levelled);
  EXPECT_NE(ToSamples(TestData("gsm/speech.decoded.pcm")), levelled);
}

TEST_F(Trvtool, ShortLastRecordIsReportedAndTheRestDecoded) {
  std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  std::vector<uint8_t> records;
  for (size_t r = 0; r < 3; ++r) {
    records.insert(records.end(), &frames[r * 33], &frames[r * 33] + 33);
    records.push_back(0xFF);
  }
  records.insert(records.end(), 20, 0x55);
  ASSERT_TRUE(WriteBytes(Out("cut.rec"), records));

  ASSERT_EQ(0, Run("decode " + Quote(Out("cut.rec")) + " " + Quote(Out("cut.raw")))) << stderr_;
  EXPECT_NE(std::string::npos, stderr_.find("short record (20 of 34 bytes)")) << stderr_;
  std::vector<uint8_t> decoded = ReadBytes(Out("cut.raw"));
  std::vector<uint8_t> reference = TestData("gsm/speech.decoded.pcm");
  ASSERT_EQ(3u * 320, decoded.size());
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin()));
}

TEST_F(Trvtool, AnyBytesDecode) {
  std::vector<uint8_t> junk(33 * 5);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 97 + 13);
  ASSERT_TRUE(WriteBytes(Out("junk.gsm"), junk));
  EXPECT_EQ(0, Run("decode --frames " + Quote(Out("junk.gsm")) + " " + Quote(Out("junk.raw"))))
      << stderr_;
  EXPECT_EQ(5u * 320, ReadBytes(Out("junk.raw")).size());
}

// Refusals: exit status 2, one line naming the file and the problem, and no
// file under the output's name.
TEST_F(Trvtool, BadInputIsRefused) {
  std::vector<uint8_t> odd(321, 0);
  ASSERT_TRUE(WriteBytes(Out("odd.pcm"), odd));
  WavImage stereo;
  stereo.channels = 2;
  stereo.data.assign(640, 0);
  ASSERT_TRUE(WriteBytes(Out("stereo.wav"), MakeWav(stereo)));
  WavImage fast;
  fast.rate = 16000;
  fast.data.assign(640, 0);
  ASSERT_TRUE(WriteBytes(Out("fast.wav"), MakeWav(fast)));
  WavImage wide;
  wide.bits = 24;
  wide.data.assign(960, 0);
  ASSERT_TRUE(WriteBytes(Out("wide.wav"), MakeWav(wide)));
  WavImage cut;
  cut.data.assign(640, 0);
  cut.declared_data_size = 6400;
  ASSERT_TRUE(WriteBytes(Out("cut.wav"), MakeWav(cut)));

  struct Case {
    std::string args;
    std::string text;
  };
  const std::string out = Quote(Out("result"));
  const Case cases[] = {
      {"encode " + Quote(Out("odd.pcm")) + " " + out, "odd.pcm: odd byte count (321)"},
      {"encode " + Quote(Out("stereo.wav")) + " " + out, "stereo.wav: stereo WAV"},
      {"encode " + Quote(Out("fast.wav")) + " " + out, "fast.wav: sample rate 16000 Hz"},
      {"encode " + Quote(Out("wide.wav")) + " " + out, "wide.wav: 24-bit samples"},
      {"encode " + Quote(Out("cut.wav")) + " " + out, "cut.wav: truncated"},
      {"encode " + Quote(Out("missing.pcm")) + " " + out, "missing.pcm: cannot open"},
      {"decode " + Quote(Out("missing.rec")) + " " + out, "missing.rec: cannot open"},
      {"encode --fast " + Quote(Out("odd.pcm")) + " " + out, "unknown option '--fast'"},
      {"decode --agc x " + Quote(Out("odd.pcm")) + " " + out, "--agc needs a number"},
      {"decode " + Quote(Out("odd.pcm")), "needs an input and an output file"},
      {"transcode a b", "unknown command 'transcode'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(2, Run(c.args)) << c.args;
    EXPECT_NE(std::string::npos, stderr_.find(c.text)) << c.args << "\n" << stderr_;
    EXPECT_FALSE(FileExists(Out("result"))) << c.args;
  }
}

TEST_F(Trvtool, UnwritableOutputLeavesNothingBehind) {
  std::string frames = Vector("speech.gsm");
  EXPECT_EQ(2, Run("decode --frames " + frames + " " + Quote(Out("none/x.wav"))));
  EXPECT_NE(std::string::npos, stderr_.find("none/x.wav: cannot create")) << stderr_;

  // A directory where the output should go: the work is done, the final
  // rename fails, and the temporary is removed.
  ASSERT_EQ(0, mkdir(Out("busy.raw").c_str(), 0755));
  EXPECT_EQ(2, Run("decode --frames " + frames + " " + Quote(Out("busy.raw"))));
  EXPECT_NE(std::string::npos, stderr_.find("busy.raw: cannot write")) << stderr_;
  EXPECT_EQ(std::vector<std::string>{"busy.raw"}, dir_.Names());
  rmdir(Out("busy.raw").c_str());

  // A failed run keeps an existing output as it was.
  ASSERT_TRUE(WriteBytes(Out("old.rec"), {1, 2, 3}));
  WavImage cut;
  cut.data.assign(640, 0);
  cut.declared_data_size = 6400;
  ASSERT_TRUE(WriteBytes(Out("cut.wav"), MakeWav(cut)));
  EXPECT_EQ(2, Run("encode " + Quote(Out("cut.wav")) + " " + Quote(Out("old.rec"))));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadBytes(Out("old.rec")));
}

}  // namespace
