// trvtool encode and decode, run as the built program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "codec/gsm.h"
#include "platform/wav_file.h"
#include "tests/tools/tool_test_files.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// Single quotes keep each path one unexpanded shell word.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Quoted path of a shared GSM vector under TRV_TEST_DATA_DIR/gsm.
std::string Vector(const std::string& name) {
  return Quote(std::string(TRV_TEST_DATA_DIR) + "/gsm/" + name);
}

class Trvtool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first, so a missing build fails with this message instead of every Run failing with
    // the shell's status.
    ASSERT_TRUE(FileExists(std::string(TRV_BINARY_DIR) + "/trvtool"))
        << "the trvtool target is not built in " << TRV_BINARY_DIR;
  }

  // Runs trvtool with `args` (already quoted); keeps its standard error.
  int Run(const std::string& args) {
    // Standard input is inherited. Because the whole string goes to /bin/sh, args may carry their
    // own redirections and shell operators.
    std::string log = logs_.File("stderr.txt");
    std::string command =
        Quote(std::string(TRV_BINARY_DIR) + "/trvtool") + " " + args + " 2>" + Quote(log);
    int status = std::system(command.c_str());
    std::vector<uint8_t> text = ReadBytes(log);
    stderr_.assign(text.begin(), text.end());
    // -1 when the process did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out(const std::string& name) const { return dir_.File(name); }
  // Runs trvtool as Run does and also keeps its standard output.
  int RunKeepingOutput(const std::string& args) {
    const std::string out = logs_.File("stdout.txt");
    // The redirection of standard output is put before Run's 2> on the same command line.
    const int status = Run(args + " >" + Quote(out));
    std::vector<uint8_t> text = ReadBytes(out);
    stdout_.assign(text.begin(), text.end());
    return status;
  }

  ScratchDir dir_;
  ScratchDir logs_;
  std::string stderr_;
  std::string stdout_;
};

// The parameter is the base name of a vector set, which has .pcm, .gsm and .decoded.pcm files.
class TrvtoolVectors : public Trvtool, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrvtoolVectors, EncodeAndDecodeMatchTheReference) {
  std::string name = GetParam();
  // --frames writes bare 33-byte GSM frames instead of line records, so the output is compared
  // byte for byte with the reference frames.
  ASSERT_EQ(0, Run("encode --frames " + Vector(name + ".pcm") + " " + Quote(Out("x.gsm"))))
      << stderr_;
  EXPECT_EQ(TestData("gsm/" + name + ".gsm"), ReadBytes(Out("x.gsm")));

  ASSERT_EQ(0, Run("decode --frames " + Vector(name + ".gsm") + " " + Quote(Out("x.pcm"))))
      << stderr_;
  EXPECT_EQ(TestData("gsm/" + name + ".decoded.pcm"), ReadBytes(Out("x.pcm")));
}

// Three shared vector sets.
INSTANTIATE_TEST_SUITE_P(Shared, TrvtoolVectors, ::testing::Values("speech", "noise", "extremes"));

TEST_F(Trvtool, RandomFramesDecodeLikeTheReferenceWhereItDecoded) {
  // The reference decoder skipped frames without the 0xD signature (see the
  // codec's vector test); the frames it decoded, in order, must match.
  std::vector<uint8_t> frames = TestData("gsm/random-frames.gsm");
  std::vector<uint8_t> reference = TestData("gsm/random-frames.decoded.pcm");
  // 33 bytes a frame in and 320 bytes (160 16-bit samples) out. The reference holds a block for
  // every frame slot, skipped ones included.
  ASSERT_EQ(frames.size() / 33 * 320, reference.size());
  std::vector<uint8_t> accepted;
  std::vector<uint8_t> expected;
  for (size_t f = 0; f < frames.size() / 33; ++f) {
    // Keeps only frames whose first byte has 0xD in its high nibble, each with the reference block
    // at the same index.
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
  // A mono WAV of the whole vector.
  ASSERT_TRUE(WriteWavFile(Out("speech.wav"), 1, speech.data(), speech.size(), &error)) << error;
  ASSERT_EQ(0, Run("encode " + Quote(Out("speech.wav")) + " " + Quote(Out("speech.rec"))))
      << stderr_;
  EXPECT_NE(std::string::npos, stderr_.find("the last 155 samples do not fill a 20 ms frame"))
      << stderr_;

  std::vector<uint8_t> records = ReadBytes(Out("speech.rec"));
  std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  size_t count = frames.size() / 33;
  // A line record is 34 bytes: the 33 frame bytes, then one trailing byte that encode sets to
  // 0x00.
  ASSERT_EQ(count * 34, records.size());
  for (size_t r = 0; r < count; ++r) {
    ASSERT_EQ(0, std::memcmp(&records[r * 34], &frames[r * 33], 33)) << "record " << r;
    ASSERT_EQ(0x00, records[r * 34 + 33]) << "record " << r;
  }

  // The output name ends in upper-case .WAV; ReadWavFile below shows a WAV was still written.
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
  // The card's own levelled decode, with its gain mode at two passes.
  std::vector<int16_t> expected;
  {
    // card_reset and the Card setting live only inside these braces, before trvtool runs in its
    // own process.
    CardReset card_reset;
    // Mode 2 matches the --agc 2 passed to trvtool below.
    Card.AgcMode.store(2);
    GsmGainDecoderState decoder;
    GsmGainDecoderInit(&decoder);
    for (size_t f = 0; f < count; ++f) {
      int16_t pcm[160];
      // Each 33-byte frame decodes to 160 samples through the card's own path. The decoder state
      // carries over from frame to frame.
      CardDecodeFrame(&frames[f * 33], pcm, &decoder);
      expected.insert(expected.end(), pcm, pcm + 160);
    }
  }

  ASSERT_EQ(0, Run("decode --frames --agc 2 " + Vector("speech.gsm") + " " + Quote(Out("l.raw"))))
      << stderr_;
  std::vector<int16_t> levelled = ToSamples(ReadBytes(Out("l.raw")));
  EXPECT_EQ(expected, levelled);
  // The levelled output must differ from the plain reference decode, which shows the option has an
  // effect.
  EXPECT_NE(ToSamples(TestData("gsm/speech.decoded.pcm")), levelled);
}

TEST_F(Trvtool, ShortLastRecordIsReportedAndTheRestDecoded) {
  std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  std::vector<uint8_t> records;
  for (size_t r = 0; r < 3; ++r) {
    records.insert(records.end(), &frames[r * 33], &frames[r * 33] + 33);
    // A trailing byte of 0xFF rather than encode's 0x00; decode still takes the record.
    records.push_back(0xFF);
  }
  // 20 bytes, short of a 34-byte record, to end the file.
  records.insert(records.end(), 20, 0x55);
  ASSERT_TRUE(WriteBytes(Out("cut.rec"), records));

  ASSERT_EQ(0, Run("decode " + Quote(Out("cut.rec")) + " " + Quote(Out("cut.raw")))) << stderr_;
  EXPECT_NE(std::string::npos, stderr_.find("short record (20 of 34 bytes)")) << stderr_;
  std::vector<uint8_t> decoded = ReadBytes(Out("cut.raw"));
  std::vector<uint8_t> reference = TestData("gsm/speech.decoded.pcm");
  // Only the three whole records are decoded: 3 × 320 bytes, equal to the start of the reference.
  ASSERT_EQ(3u * 320, decoded.size());
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin()));
}

TEST_F(Trvtool, AnyBytesDecode) {
  std::vector<uint8_t> junk(33 * 5);
  // i × 97 + 13 modulo 256. The five frames start with bytes 13, 142, 15, 144 and 17, so none has
  // 0xD in its high nibble.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 97 + 13);
  ASSERT_TRUE(WriteBytes(Out("junk.gsm"), junk));
  EXPECT_EQ(0, Run("decode --frames " + Quote(Out("junk.gsm")) + " " + Quote(Out("junk.raw"))))
      << stderr_;
  // Every 33 bytes still give 320 bytes of output, 5 × 320 here, signature or not.
  EXPECT_EQ(5u * 320, ReadBytes(Out("junk.raw")).size());
}

// Refusals: exit status 2, one line naming the file and the problem, and no
// file under the output's name.
TEST_F(Trvtool, BadInputIsRefused) {
  // 321 bytes: 160 samples and half of another.
  std::vector<uint8_t> odd(321, 0);
  ASSERT_TRUE(WriteBytes(Out("odd.pcm"), odd));
  WavImage stereo;
  stereo.channels = 2;
  // 640 bytes: 160 stereo frames of two 16-bit samples.
  stereo.data.assign(640, 0);
  ASSERT_TRUE(WriteBytes(Out("stereo.wav"), MakeWav(stereo)));
  WavImage fast;
  fast.rate = 16000;
  // 320 mono 16-bit samples, declared at 16000 Hz.
  fast.data.assign(640, 0);
  ASSERT_TRUE(WriteBytes(Out("fast.wav"), MakeWav(fast)));
  WavImage wide;
  wide.bits = 24;
  // 960 bytes: 320 samples of 3 bytes.
  wide.data.assign(960, 0);
  ASSERT_TRUE(WriteBytes(Out("wide.wav"), MakeWav(wide)));
  WavImage cut;
  cut.data.assign(640, 0);
  // The header claims 6400 data bytes, but only 640 follow.
  cut.declared_data_size = 6400;
  ASSERT_TRUE(WriteBytes(Out("cut.wav"), MakeWav(cut)));

  struct Case {
    std::string args;
    std::string text;
  };
  // No case may leave a file named result.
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
  // The directory none does not exist, so the output cannot be created.
  EXPECT_EQ(2, Run("decode --frames " + frames + " " + Quote(Out("none/x.wav"))));
  EXPECT_NE(std::string::npos, stderr_.find("none/x.wav: cannot create")) << stderr_;

  // A directory where the output should go: the work is done, the final
  // rename fails, and the temporary is removed.
  ASSERT_EQ(0, mkdir(Out("busy.raw").c_str(), 0755));
  EXPECT_EQ(2, Run("decode --frames " + frames + " " + Quote(Out("busy.raw"))));
  EXPECT_NE(std::string::npos, stderr_.find("busy.raw: cannot write")) << stderr_;
  // Only the directory is left; the temporary written beside it has been removed.
  EXPECT_EQ(std::vector<std::string>{"busy.raw"}, dir_.Names());
  rmdir(Out("busy.raw").c_str());

  // A failed run keeps an existing output as it was.
  ASSERT_TRUE(WriteBytes(Out("old.rec"), {1, 2, 3}));
  WavImage cut;
  cut.data.assign(640, 0);
  cut.declared_data_size = 6400;
  ASSERT_TRUE(WriteBytes(Out("cut.wav"), MakeWav(cut)));
  // The truncated WAV is refused, and old.rec must keep its three bytes.
  EXPECT_EQ(2, Run("encode " + Quote(Out("cut.wav")) + " " + Quote(Out("old.rec"))));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadBytes(Out("old.rec")));
}


// The content decides between WAV and raw PCM: a RIFF header is a WAV under
// any name, a name ending in .wav must hold one, and a WAV is never taken as
// line records.
TEST_F(Trvtool, TheContentDecidesTheFormat) {
  std::vector<int16_t> speech = ToSamples(TestData("gsm/speech.pcm"));
  // 10 frames of 160 samples, so encode gives exactly 10 records with no remainder.
  speech.resize(160 * 10);
  std::string error;
  // The same WAV under three names: .wav, another suffix and no suffix.
  for (const char* name : {"speech.wav", "speech.wave", "speech"}) {
    ASSERT_TRUE(WriteWavFile(Out(name), 1, speech.data(), speech.size(), &error)) << error;
  }
  std::vector<uint8_t> raw(speech.size() * 2);
  SamplesToLittleEndian(speech.data(), speech.size(), raw.data());
  ASSERT_TRUE(WriteBytes(Out("speech.pcm"), raw));
  // Raw PCM under a WAV name.
  ASSERT_TRUE(WriteBytes(Out("raw.wav"), raw));
  ASSERT_EQ(0, Run("encode " + Quote(Out("speech.pcm")) + " " + Quote(Out("speech.rec"))))
      << stderr_;
  const std::vector<uint8_t> records = ReadBytes(Out("speech.rec"));
  ASSERT_EQ(10u * 34, records.size());
  // Line records under a .wav name, for the last decode case.
  ASSERT_TRUE(WriteBytes(Out("records.wav"), records));

  struct Case {
    std::string args;
    int status;
    std::string text;  // in standard error; for status 0, the output must be the records
  };
  const std::string out = Quote(Out("result"));
  const Case cases[] = {
      {"encode " + Quote(Out("speech.wav")) + " " + out, 0, ""},
      {"encode " + Quote(Out("speech.wave")) + " " + out, 0, ""},
      {"encode " + Quote(Out("speech")) + " " + out, 0, ""},
      {"encode " + Quote(Out("raw.wav")) + " " + out, 2,
       "raw.wav: not a WAV file (no RIFF/WAVE header)"},
      {"encode - " + out + " <" + Quote(Out("speech.wav")), 2,
       "-: a WAV on standard input is not read"},
      {"encode " + Quote(Out("speech.pcm")) + " " + Quote(Out("result.wav")), 2,
       "result.wav: encode writes line records (--frames: bare GSM frames), not a WAV"},
      {"decode " + Quote(Out("speech.wav")) + " " + out, 2,
       "speech.wav: a WAV file; decode takes a line recording"},
      {"decode --frames " + Quote(Out("speech")) + " " + out, 2, "speech: a WAV file"},
      {"decode " + Quote(Out("records.wav")) + " " + out, 2,
       "records.wav: named .wav but not a WAV file"},
  };
  for (const Case& c : cases) {
    // Each case starts without result, so a success must have written it.
    std::remove(Out("result").c_str());
    EXPECT_EQ(c.status, Run(c.args)) << c.args << "\n" << stderr_;
    if (c.status == 0) {
      EXPECT_EQ(records, ReadBytes(Out("result"))) << c.args;
    } else {
      EXPECT_NE(std::string::npos, stderr_.find(c.text)) << c.args << "\n" << stderr_;
      EXPECT_FALSE(FileExists(Out("result"))) << c.args;
      // result.wav is checked too, because one case names it as the output.
      EXPECT_FALSE(FileExists(Out("result.wav"))) << c.args;
    }
  }
}

// Raw PCM from a pipe may end inside a sample: the lost byte is named.
TEST_F(Trvtool, AnOddByteAtTheEndOfAStreamIsReported) {
  // 641 bytes: two 160-sample frames of 320 bytes each, plus one odd byte.
  std::vector<uint8_t> raw(320 * 2 + 1, 0);
  ASSERT_TRUE(WriteBytes(Out("odd.raw"), raw));
  // Read through "-", trvtool's standard input.
  ASSERT_EQ(0, Run("encode - " + Quote(Out("x.rec")) + " <" + Quote(Out("odd.raw")))) << stderr_;
  EXPECT_NE(std::string::npos,
            stderr_.find("-: the input ends with an odd byte, half a sample, which is not encoded"))
      << stderr_;
  // Two whole frames, so two 34-byte records.
  EXPECT_EQ(2u * 34, ReadBytes(Out("x.rec")).size());
}

// Every command says how it is used, and the program its version, on
// standard output with status 0, before looking at any other argument.
TEST_F(Trvtool, HelpAndVersionOfEveryCommand) {
  struct Case {
    std::string args;
    std::string start;  // standard output begins with it
  };
  const Case cases[] = {
      {"--help", "usage: trvtool COMMAND"},
      {"encode --help", "usage: trvtool encode [--frames] IN OUT\n"},
      {"decode in out --help", "usage: trvtool decode [--frames] [--agc N] IN OUT\n"},
      {"analyze --help", "usage: trvtool analyze [--onhook]"},
      {"render -h", "usage: trvtool render SCENARIO OUT.wav\n"},
      {"--version", "trvtool "},
      {"encode --version", "trvtool "},
      {"render --version x", "trvtool "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, RunKeepingOutput(c.args)) << c.args << "\n" << stderr_;
    // rfind(start, 0) matches only at position 0, which makes it a starts-with test.
    EXPECT_EQ(0u, stdout_.rfind(c.start, 0)) << c.args << "\n" << stdout_;
    // Nothing may be written to standard error.
    EXPECT_EQ("", stderr_) << c.args;
    if (c.args.find("version") != std::string::npos) {
      // One line: the name and a dotted version number.
      const std::string word = stdout_.substr(c.start.size());
      // The first character that is not a digit or a dot must be the last one, the newline.
      EXPECT_EQ(word.find_first_not_of("0123456789."), word.size() - 1) << stdout_;
      EXPECT_EQ(word.back(), '\n');
      EXPECT_NE(word.find('.'), std::string::npos) << stdout_;
    }
  }
}

// Two names of one file are found whatever the spelling (./, a link, a hard
// link, a name not yet made): the run is refused and the input kept whole.
TEST_F(Trvtool, AnOutputThatIsTheInputIsRefused) {
  const std::vector<uint8_t> frames = TestData("gsm/speech.gsm");
  ASSERT_TRUE(WriteBytes(Out("rec.gsm"), frames));
  ASSERT_EQ(0, link(Out("rec.gsm").c_str(), Out("hard.gsm").c_str()));
  ASSERT_EQ(0, symlink(Out("rec.gsm").c_str(), Out("soft.gsm").c_str()));
  std::vector<int16_t> stereo(160 * 2 * 5, 0);
  std::string error;
  // 5 × 160 frames, interleaved as 1600 samples.
  ASSERT_TRUE(WriteWavFile(Out("box.wav"), 2, stereo.data(), 160 * 5, &error)) << error;
  // s.scn holds "1 end\n" and must stay so.
  ASSERT_TRUE(WriteBytes(Out("s.scn"), {'1', ' ', 'e', 'n', 'd', '\n'}));

  // A path through /./ that names the same directory another way.
  const std::string dotted = dir_.Path() + "/./";
  struct Case {
    std::string args;
    std::string text;
  };
  // Five files exist: rec.gsm, hard.gsm, soft.gsm, box.wav and s.scn. new.gsm is named twice but
  // never made.
  const Case cases[] = {
      {"decode --frames " + Quote(Out("rec.gsm")) + " " + Quote(Out("rec.gsm")), "is the input file"},
      {"decode --frames " + Quote(Out("rec.gsm")) + " " + Quote(dotted + "rec.gsm"),
       "is the input file"},
      {"decode --frames " + Quote(Out("hard.gsm")) + " " + Quote(Out("soft.gsm")),
       "is the input file"},
      {"encode " + Quote(Out("rec.gsm")) + " " + Quote(Out("hard.gsm")), "is the input file"},
      {"render " + Quote(Out("s.scn")) + " " + Quote(dotted + "s.scn"), "is the scenario file"},
      {"analyze --record0 " + Quote(Out("new.gsm")) + " --record1 " + Quote(dotted + "new.gsm") +
           " " + Quote(Out("box.wav")),
       "--record0 and --record1 name the same file"},
      {"analyze --record1 " + Quote(dotted + "box.wav") + " " + Quote(Out("box.wav")),
       "is the input file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(2, Run(c.args)) << c.args;
    EXPECT_NE(std::string::npos, stderr_.find(c.text)) << c.args << "\n" << stderr_;
    // The input must be unchanged after each refusal.
    EXPECT_EQ(frames, ReadBytes(Out("rec.gsm"))) << c.args;
    EXPECT_EQ(5u, dir_.Names().size()) << c.args;  // nothing new, nothing left behind
  }
  EXPECT_EQ(std::vector<uint8_t>({'1', ' ', 'e', 'n', 'd', '\n'}), ReadBytes(Out("s.scn")));
}

// Devices, FIFOs and "-" are written where they are; regular files are
// replaced keeping their mode, whatever the length of their name.
TEST_F(Trvtool, OutputsAreWrittenByTheirKind) {
  const std::string frames = Vector("speech.gsm");
  const std::vector<uint8_t> decoded = TestData("gsm/speech.decoded.pcm");
  ASSERT_EQ(0, mkfifo(Out("pipe").c_str(), 0644));
  ASSERT_TRUE(WriteBytes(Out("private.raw"), {1}));
  // The replacement must keep this 0600 mode.
  ASSERT_EQ(0, chmod(Out("private.raw").c_str(), 0600));
  // 250 bytes, close to the usual 255-byte limit for one path component.
  const std::string long_name(250, 'L');

  struct Case {
    std::string command;  // a shell command around trvtool's arguments
    std::string result;   // the file that must hold the decoded samples
    mode_t type;
    mode_t permissions;   // 0: not checked
  };
  const std::string decode = "decode --frames " + frames + " ";
  // A shell command's status is its last command's. In the FIFO case trvtool runs in the
  // background while cat reads the FIFO, and wait $! returns trvtool's status.
  const Case cases[] = {
      {decode + "/dev/null", "", S_IFCHR, 0},
      {decode + "- >" + Quote(Out("stdout.raw")), Out("stdout.raw"), S_IFREG, 0},
      {decode + "/dev/stdout >" + Quote(Out("devstdout.raw")), Out("devstdout.raw"), S_IFREG, 0},
      {decode + Quote(Out("pipe")) + " & cat " + Quote(Out("pipe")) + " >" +
           Quote(Out("fromfifo.raw")) + "; wait $!",
       Out("fromfifo.raw"), S_IFREG, 0},
      {decode + Quote(Out("private.raw")), Out("private.raw"), S_IFREG, 0600},
      {decode + Quote(Out(long_name)), Out(long_name), S_IFREG, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, Run(c.command)) << c.command << "\n" << stderr_;
    if (!c.result.empty()) {
      EXPECT_EQ(decoded, ReadBytes(c.result)) << c.command;
    }
    struct stat info;
    // /dev/null has no content to compare, only its type to check.
    const std::string target = c.result.empty() ? "/dev/null" : c.result;
    ASSERT_EQ(0, stat(target.c_str(), &info));
    // S_IFMT extracts the file type. A result must still be a regular file, and /dev/null must
    // still be a character device.
    EXPECT_EQ(c.type, info.st_mode & S_IFMT) << c.command;
    if (c.permissions != 0) {
      // 07777 keeps the permission bits with setuid, setgid and sticky.
      EXPECT_EQ(c.permissions, info.st_mode & 07777) << c.command;
    }
  }
  struct stat info;
  // lstat checks the name itself without following a link, so a name replaced by a regular file
  // would show.
  ASSERT_EQ(0, lstat(Out("pipe").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(0, lstat("/dev/stdout", &info));
  EXPECT_FALSE(S_ISREG(info.st_mode)) << "/dev/stdout was replaced by a file";
  // A WAV written where it cannot go back says "size unknown" and reads whole.
  ASSERT_EQ(0, mkfifo(Out("pipe.wav").c_str(), 0644));
  ASSERT_EQ(0, Run(decode + Quote(Out("pipe.wav")) + " & cat " + Quote(Out("pipe.wav")) + " >" +
                   Quote(Out("got.wav")) + "; wait $!"));
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(ReadWavFile(Out("got.wav"), &audio, &error)) << error;
  EXPECT_EQ(ToSamples(decoded), audio.samples);
  const std::vector<uint8_t> header = ReadBytes(Out("got.wav"));
  // Byte 40 is the first byte of the data size in a 44-byte header.
  EXPECT_EQ(0xFF, header.at(40));  // the data size is the unknown-size marker
}


// Starts trvtool with `args`; its standard input is a pipe whose writing end
// goes to *feed, its standard error to `log`.
pid_t StartTrvtool(const std::vector<std::string>& args, const std::string& log, int* feed) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const std::string program = std::string(TRV_BINARY_DIR) + "/trvtool";
  std::vector<char*> argv;
  // The argv pointers point into program and args, which outlive the execv in the child.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child, the pipe's read end becomes standard input.
    dup2(pipe_ends[0], STDIN_FILENO);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    // Both pipe ends are closed in the child after dup2. The parent's write end is then the only
    // writer, so closing it gives trvtool end of file.
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execv(program.c_str(), argv.data());
    // _exit after a failed execv, with status 127, so the child runs no atexit handlers or
    // destructors copied from the test.
    _exit(127);
  }
  // The parent keeps only the write end.
  close(pipe_ends[0]);
  *feed = pipe_ends[1];
  return pid;
}

// A signal in the middle of a run takes the temporary output away: encode
// and decode wait on their standard input, render and analyze are busy with
// a long piece of work when it comes.
TEST_F(Trvtool, ASignalLeavesNoTemporaryBehind) {
  // "600 end": a ten-minute scenario that keeps render busy.
  ASSERT_TRUE(WriteBytes(Out("long.scn"), {'6', '0', '0', ' ', 'e', 'n', 'd', '\n'}));
  std::string error;
  // A stereo WAV with no frames, just a header whose sizes are patched below.
  ASSERT_TRUE(WriteWavFile(Out("long.wav"), 2, nullptr, 0, &error)) << error;
  // Ten minutes of silence, holey: the header's sizes are set to match.
  const uint32_t bytes = 600 * 8000 * 4;
  std::vector<uint8_t> wav = ReadBytes(Out("long.wav"));
  for (int i = 0; i < 4; ++i) {
    // RIFF size = data size + 36, the 44-byte header less the 8 bytes of "RIFF" and the size.
    wav[4 + i] = static_cast<uint8_t>((bytes + 36) >> (8 * i));
    wav[40 + i] = static_cast<uint8_t>(bytes >> (8 * i));
  }
  ASSERT_TRUE(WriteBytes(Out("long.wav"), wav));
  // truncate extends the file with zero bytes, so the silence needs no writing.
  ASSERT_EQ(0, truncate(Out("long.wav").c_str(), 44 + bytes));
  // 640 bytes: two 160-sample frames of raw PCM.
  const std::vector<uint8_t> pcm(640, 0);
  const std::vector<uint8_t> frames = TestData("gsm/speech.gsm");

  struct Case {
    std::vector<std::string> args;
    const std::vector<uint8_t>* feed;
    int signal;
    int status;
  };
  const std::string out = Out("OUT");
  // Encode, decode and render are expected to exit with 128 plus the signal number rather than die
  // by the signal. Analyze exits with 2.
  const Case cases[] = {
      {{"encode", "-", out}, &pcm, SIGTERM, 128 + SIGTERM},
      {{"encode", "-", out}, &pcm, SIGINT, 128 + SIGINT},
      {{"decode", "--frames", "-", out}, &frames, SIGHUP, 128 + SIGHUP},
      {{"decode", "--frames", "-", out + ".wav"}, &frames, SIGTERM, 128 + SIGTERM},
      {{"render", Out("long.scn"), out}, nullptr, SIGHUP, 128 + SIGHUP},
      {{"render", Out("long.scn"), out}, nullptr, SIGINT, 128 + SIGINT},
      {{"analyze", "--record0", out, Out("long.wav")}, nullptr, SIGHUP, 2},
      {{"analyze", "--record0", out, Out("long.wav")}, nullptr, SIGTERM, 2},
  };
  auto names = [this] {
    std::vector<std::string> names = dir_.Names();
    std::sort(names.begin(), names.end());
    return names;
  };
  // before includes long.scn and long.wav, so a run's temporary is the first new name.
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    int feed = -1;
    const pid_t pid = StartTrvtool(c.args, logs_.File("stderr.txt"), &feed);
    ASSERT_GT(pid, 0);
    if (c.feed != nullptr) {
      // The feed stays open, so encode and decode block on standard input for more after these
      // bytes.
      ASSERT_EQ(static_cast<ssize_t>(c.feed->size()), write(feed, c.feed->data(), c.feed->size()));
    }
    // The run is under way once its temporary is there.
    bool started = false;
    // Polls every 1 ms, up to 20000 times (about 20 s), for a new entry in dir_.
    for (int wait = 0; wait < 20000 && !started; ++wait) {
      started = dir_.Names().size() > before.size();
      if (!started) usleep(1000);
    }
    EXPECT_TRUE(started) << c.args[0];
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // The write end is closed only once the child has ended.
    close(feed);
    const std::vector<uint8_t> log = ReadBytes(logs_.File("stderr.txt"));
    // A normal exit means the tool caught the signal and exited rather than being killed by it.
    EXPECT_TRUE(WIFEXITED(status)) << c.args[0] << " " << c.signal;
    EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.args[0] << " " << c.signal << "\n"
                                             << std::string(log.begin(), log.end());
    // The sorted names must match: the temporary is gone and no OUT was made.
    EXPECT_EQ(before, names()) << c.args[0] << " " << c.signal;
  }
}

}  // namespace

}  // namespace trv
