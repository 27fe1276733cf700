// trvtool analyze, run as the built program over stereo WAV files made from
// the shared vectors and simple signals; its record files against the card's
// capture pipeline run directly; its refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/demo_scenario.h"
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "audio/capture_pipeline.h"
#include "card/card.h"
#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/wav_file.h"
#include "tests/tools/tool_test_files.h"
#include "tools/analyze_session.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

constexpr double kSecondsPerFrame = 0.02;
constexpr size_t kSamplesPerFrame = 160;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// One event line of the tool's output.
struct Event {
  double seconds = 0;
  uint32_t line = 0;
  std::string what;  // "dtmf 5", "ring", "cid time=... number=... name=..."
};

// The end of buffer `frame` (counted from 0), where the tool puts its events.
double EndOfFrame(size_t frame) { return static_cast<double>(frame + 1) * kSecondsPerFrame; }

// Parses "<seconds> line<N> <what>"; a line that does not parse fails the test.
std::vector<Event> ParseEvents(const std::string& text) {
  std::vector<Event> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Event event;
    char* end = nullptr;
    event.seconds = std::strtod(line.c_str(), &end);
    unsigned channel = 9;
    int used = 0;
    if (end == line.c_str() || std::sscanf(end, " line%u %n", &channel, &used) != 1 || used == 0 ||
        channel > 1) {
      ADD_FAILURE() << "not an event line: '" << line << "'";
      continue;
    }
    event.line = channel;
    event.what = std::string(end + used);
    events.push_back(event);
  }
  return events;
}

std::vector<int16_t> Vector(const std::string& name) { return ToSamples(TestData(name)); }

std::vector<int16_t> Silence(size_t samples) { return std::vector<int16_t>(samples, 0); }

std::vector<int16_t> Joined(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The box's stereo layout: line 1 first in each frame, line 0 second; the
// shorter line is padded with silence.
std::vector<int16_t> BoxStream(const std::vector<int16_t>& line0, const std::vector<int16_t>& line1) {
  size_t frames = std::max(line0.size(), line1.size());
  std::vector<int16_t> stereo(2 * frames, 0);
  for (size_t k = 0; k < frames; ++k) {
    if (k < line1.size()) stereo[2 * k] = line1[k];
    if (k < line0.size()) stereo[2 * k + 1] = line0[k];
  }
  return stereo;
}

std::vector<int16_t> OnLine(uint32_t line, const std::vector<int16_t>& samples) {
  return line == 0 ? BoxStream(samples, {}) : BoxStream({}, samples);
}

class Analyze : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(std::string(TRV_BINARY_DIR) + "/trvtool"))
        << "the trvtool target is not built in " << TRV_BINARY_DIR;
  }

  // Writes the box's stereo stream as `name` in the scratch folder.
  std::string WriteStream(const std::string& name, const std::vector<int16_t>& stereo) {
    std::string path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(WriteWavFile(path, 2, stereo.data(), stereo.size() / 2, &error)) << error;
    return path;
  }

  // Runs "trvtool analyze" with `args` (already quoted); keeps its standard
  // output, parsed into events unless it holds several files' blocks, and its
  // standard error.
  int Run(const std::string& args, bool blocks = false) {
    std::string out = logs_.File("stdout.txt");
    std::string err = logs_.File("stderr.txt");
    std::string command = Quote(std::string(TRV_BINARY_DIR) + "/trvtool") + " analyze " + args +
                          " >" + Quote(out) + " 2>" + Quote(err);
    int status = std::system(command.c_str());
    std::vector<uint8_t> text = ReadBytes(out);
    stdout_.assign(text.begin(), text.end());
    text = ReadBytes(err);
    stderr_.assign(text.begin(), text.end());
    events_ = blocks ? std::vector<Event>{} : ParseEvents(stdout_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The events of the last run whose text starts with `kind`.
  std::vector<Event> EventsOf(const std::string& kind) const {
    std::vector<Event> chosen;
    for (const Event& event : events_) {
      if (event.what.compare(0, kind.size(), kind) == 0) chosen.push_back(event);
    }
    return chosen;
  }

  std::string Out(const std::string& name) const { return dir_.File(name); }

  ScratchDir dir_;
  ScratchDir logs_;
  std::string stdout_;
  std::string stderr_;
  std::vector<Event> events_;
};

// Same lines, same texts, in the same order, each time within `frames`
// buffers of the expected one.
void ExpectEvents(const std::vector<Event>& want, const std::vector<Event>& got, int frames,
                  const std::string& context) {
  ASSERT_EQ(want.size(), got.size()) << context;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].line, got[i].line) << context << ", event " << i;
    EXPECT_EQ(want[i].what, got[i].what) << context << ", event " << i;
    EXPECT_NEAR(want[i].seconds, got[i].seconds, frames * kSecondsPerFrame + 1e-9)
        << context << ", event " << i << " (" << got[i].what << ")";
  }
}

// The DTMF detector evaluates block k on sample 161k + 160 after its reset.
// Off hook the partly filled block at a tone's start never passes, so a key
// is reported when the second block lying wholly inside its tone is
// evaluated: this is the buffer in which that happens.
size_t FrameOfSecondWholeBlock(size_t tone_start) {
  const size_t first = (tone_start + 160) / 161;
  return (161 * (first + 1) + 160) / 160;
}

// all-keys.pcm: 1234567890*#ABCD, 100 ms on and 100 ms off after 300 ms of
// silence; key i starts on sample 2400 + 1600i. Off hook every key is queued
// (each frame that reports one lies wholly inside the tone, well above the
// energy floor) and reported in its second whole block; the digit query
// consumes A to D silently. The last key (D) arms the DTMF caller-ID timer
// in its frame; that frame's tick raises it to 2, and 19 ticks later it
// passes 20, so GetCallerId gives the queued digits as a caller ID.
std::vector<Event> AllKeysOffHook(uint32_t line) {
  const char kKeys[] = "1234567890*#ABCD";
  std::vector<Event> want;
  size_t last = 0;
  for (size_t i = 0; i < 16; ++i) {
    last = FrameOfSecondWholeBlock(2400 + 1600 * i);
    if (i < 12) want.push_back({EndOfFrame(last), line, std::string("dtmf ") + kKeys[i]});
  }
  want.push_back({EndOfFrame(last + 19), line, "cid time= number=1234567890 name="});
  return want;
}

TEST_F(Analyze, DtmfVectorsOnEitherLineOffHook) {
  for (uint32_t line : {0u, 1u}) {
    std::string wav = WriteStream("keys.wav", OnLine(line, Vector("dtmf/all-keys.pcm")));
    ASSERT_EQ(0, Run(Quote(wav))) << stderr_;
    ExpectEvents(AllKeysOffHook(line), events_, 1, "all-keys on line " + std::to_string(line));

    // short-quiet.pcm: 159#, 50 ms on and off at -25 dBm0. The detector
    // reports each key, but in the frame where its tone stops half way, whose
    // energy (about 160) is not above the floor of 250: nothing is queued.
    wav = WriteStream("quiet.wav", OnLine(line, Vector("dtmf/short-quiet.pcm")));
    ASSERT_EQ(0, Run(Quote(wav))) << stderr_;
    EXPECT_EQ("", stdout_) << "short-quiet on line " << line;
  }
}

// Each caller-ID vector holds 300 ms of silence, the burst, then 500 ms of
// silence; the message is complete with its checksum at the burst's end, so
// the caller ID appears in the buffer holding that end, or the next. Only the
// caller-ID events are compared: on hook the DTMF receiver skips its twist
// and purity tests and may take part of a Bell 202 burst for a key.
TEST_F(Analyze, CallerIdVectorsOnEitherLineOnHook) {
  const struct {
    const char* file;
    const char* what;
  } kCases[] = {
      {"callerid/bell202-mdmf.pcm", "cid time=12151030 number=5551234567 name=ALICE SMITH"},
      {"callerid/bell202-sdmf.pcm", "cid time=03091545 number=8005550199 name="},
      {"callerid/v23-mdmf.pcm", "cid time=07041200 number=01234567890 name=BOB"},
  };
  for (const auto& c : kCases) {
    const std::vector<int16_t> burst = Vector(c.file);
    ASSERT_GT(burst.size(), 4000u) << c.file;
    const size_t burst_end = burst.size() - 4000;  // one past the last burst sample
    for (uint32_t line : {0u, 1u}) {
      std::string context = std::string(c.file) + " on line " + std::to_string(line);
      std::string wav = WriteStream("cid.wav", OnLine(line, burst));
      ASSERT_EQ(0, Run("--onhook " + Quote(wav))) << stderr_;
      ExpectEvents({{EndOfFrame((burst_end - 1) / kSamplesPerFrame), line, c.what}},
                   EventsOf("cid"), 1, context);
      for (const Event& event : events_) EXPECT_EQ(line, event.line) << context;
    }
  }
}

// A loud 25 Hz ring signal on a line resting on hook. Ring sampling starts
// 80 ticks after the first tick takes the line on hook; a burst starting on
// buffer F is latched in the tick of buffer F + 15 (16 loud samples in a
// row). The tick latches it again on every further tick of the burst; the
// tool reports each burst once.
TEST_F(Analyze, RingBurstsAreReportedOncePerBurstOnHookOnly) {
  auto ring = [](double seconds) {
    std::vector<int16_t> tone(static_cast<size_t>(seconds * 8000));
    for (size_t k = 0; k < tone.size(); ++k) {
      tone[k] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 25 * k / 8000.0)));
    }
    return tone;
  };
  const std::vector<int16_t> line = Joined({Silence(16000), ring(1.0), Silence(8000), ring(1.0),
                                            Silence(8000)});
  for (uint32_t n : {0u, 1u}) {
    std::string wav = WriteStream("ring.wav", OnLine(n, line));
    ASSERT_EQ(0, Run("--onhook " + Quote(wav))) << stderr_;
    ExpectEvents({{EndOfFrame(100 + 15), n, "ring"}, {EndOfFrame(200 + 15), n, "ring"}}, events_, 0,
                 "ring on line " + std::to_string(n));
    ASSERT_EQ(0, Run(Quote(wav))) << stderr_;
    EXPECT_EQ("", stdout_) << "off hook, line " << n;
  }
}

TEST_F(Analyze, EventsOfBothLinesComeInTimeOrder) {
  // Keys on line 1, the caller ID on line 0 during the keys.
  std::vector<int16_t> line0 = Joined({Silence(8000), Vector("callerid/bell202-sdmf.pcm")});
  std::string wav = WriteStream("both.wav", BoxStream(line0, Vector("dtmf/all-keys.pcm")));
  ASSERT_EQ(0, Run(Quote(wav))) << stderr_;
  ASSERT_EQ(14u, events_.size()) << stdout_;
  for (size_t i = 1; i < events_.size(); ++i) {
    EXPECT_LE(events_[i - 1].seconds, events_[i].seconds) << stdout_;
  }
  std::vector<Event> cid = EventsOf("cid time=03091545");
  ASSERT_EQ(1u, cid.size()) << stdout_;
  EXPECT_EQ(0u, cid[0].line);
  EXPECT_NE(std::string::npos, stderr_.find(": 200 frames of 20 ms, 14 events, 4.00 s of audio"))
      << stderr_;
}

// What the card writes when it records the same audio: card start state,
// the capture pipeline run buffer by buffer with the line's record file open,
// and the hook bit that the first tick sets after the first buffer.
std::vector<uint8_t> CardRecording(const std::vector<int16_t>& stereo, uint32_t line, bool on_hook,
                                   const std::string& path) {
  CardReset card_reset;
  for (ChannelState& ch : Card.Channel) {
    ch.hook_state = kSettledOnHook;
    ch.LineEnergyThreshold = 2;
    DtmfDetectorReset(&ch.DtmfDetector);
  }
  FskDemodReset(0);
  FskDemodReset(1);
  EXPECT_EQ(1, OpenRecordFile(line, path.c_str()));
  CaptureState state;
  CaptureStateInit(&state);
  WaveBuffer buffer;
  buffer.Header = WaveHeader{};
  buffer.Header.lpData = buffer.Data;
  buffer.Header.dwBufferLength = kBufferBytes;
  buffer.Header.dwBytesRecorded = kBufferBytes;
  for (size_t f = 0; f < stereo.size() / (2 * kSamplesPerFrame); ++f) {
    SamplesToLittleEndian(&stereo[f * 2 * kSamplesPerFrame], 2 * kSamplesPerFrame, buffer.Data);
    ProcessCaptureBuffer(state, buffer.Header);
    if (f == 0 && !on_hook) {
      for (ChannelState& ch : Card.Channel) ch.hook_state = 0;
    }
  }
  CloseRecordFile(line);
  return ReadBytes(path);
}

TEST_F(Analyze, RecordFilesHoldTheCardsRecordsOfEachLine) {
  // 6 s of speech on line 0, the keys and silence on line 1; the 155 samples
  // of speech past the last whole buffer are not analysed.
  const std::vector<int16_t> stereo = BoxStream(Vector("gsm/speech.pcm"), Vector("dtmf/all-keys.pcm"));
  const size_t frames = stereo.size() / 2 / kSamplesPerFrame;
  std::string wav = WriteStream("speech.wav", stereo);
  for (bool on_hook : {false, true}) {
    std::string args = std::string(on_hook ? "--onhook " : "") + "--record0 " + Quote(Out("l0.rec")) +
                       " --record1 " + Quote(Out("l1.rec")) + " " + Quote(wav);
    ASSERT_EQ(0, Run(args)) << stderr_;
    for (uint32_t line : {0u, 1u}) {
      std::vector<uint8_t> got = ReadBytes(Out(line == 0 ? "l0.rec" : "l1.rec"));
      ASSERT_EQ(frames * kLineRecordBytes, got.size()) << "line " << line;
      EXPECT_EQ(CardRecording(stereo, line, on_hook, logs_.File("card.rec")), got)
          << "line " << line << (on_hook ? ", on hook" : ", off hook");
      // The status byte: on hook in the first record (before the first tick),
      // then the hook state the run was given.
      EXPECT_EQ(0xFF, got[33]);
      EXPECT_EQ(on_hook ? 0xFF : 0x00, got[2 * kLineRecordBytes - 1]);
    }
  }
  std::vector<std::string> names = dir_.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"l0.rec", "l1.rec", "speech.wav"}), names);
}

TEST_F(Analyze, TruncatedDataIsAnalysedUpToTheLastWholeBuffer) {
  // The keys on line 0, cut off after 1.5 s and 2 bytes; the header still
  // declares the whole 4 s.
  std::vector<int16_t> stereo = OnLine(0, Vector("dtmf/all-keys.pcm"));
  std::vector<uint8_t> data(stereo.size() * 2);
  SamplesToLittleEndian(stereo.data(), stereo.size(), data.data());
  WavImage image;
  image.channels = 2;
  image.declared_data_size = static_cast<int64_t>(data.size());
  image.data.assign(data.begin(), data.begin() + 12000 * 4 + 2);
  ASSERT_TRUE(WriteBytes(Out("cut.wav"), MakeWav(image)));

  ASSERT_EQ(0, Run("--record0 " + Quote(Out("cut.rec")) + " " + Quote(Out("cut.wav")))) << stderr_;
  EXPECT_NE(std::string::npos,
            stderr_.find("cut.wav: truncated: the data chunk declares 128000 bytes but 48002 follow; "
                         "analysed up to the last whole 20 ms buffer"))
      << stderr_;
  std::vector<Event> want = AllKeysOffHook(0);
  want.resize(6);  // keys 1 to 6 are reported within the first 75 buffers
  ExpectEvents(want, events_, 1, "cut keys");
  EXPECT_EQ(75u * kLineRecordBytes, ReadBytes(Out("cut.rec")).size());
}

TEST_F(Analyze, ReaderKeepsTheWholeFramesOfACutDataChunkOnlyWhenAsked) {
  WavImage image;
  image.channels = 2;
  image.data = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};  // two frames and three bytes
  ASSERT_TRUE(WriteBytes(Out("odd.wav"), MakeWav(image)));
  WavReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open(Out("odd.wav"), &error));
  std::string truncation = "left over";
  ASSERT_TRUE(reader.Open(Out("odd.wav"), &error, &truncation)) << error;
  EXPECT_EQ("truncated: the data chunk ends inside a sample frame", truncation);
  EXPECT_EQ(2u, reader.FrameCount());
  int16_t samples[4];
  size_t got = 0;
  ASSERT_TRUE(reader.Read(samples, 4, &got, &error)) << error;
  EXPECT_EQ(2u, got);
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), std::vector<int16_t>(samples, samples + 4));

  image.data.resize(8);
  ASSERT_TRUE(WriteBytes(Out("whole.wav"), MakeWav(image)));
  ASSERT_TRUE(reader.Open(Out("whole.wav"), &error, &truncation)) << error;
  EXPECT_EQ("", truncation);
}

// Refusals: exit status 2, a line naming the file and the problem, and no
// file under the output's name (nor any temporary beside it).
TEST_F(Analyze, BadInputIsRefused) {
  WavImage mono;
  mono.data.assign(1280, 0);
  ASSERT_TRUE(WriteBytes(Out("mono.wav"), MakeWav(mono)));
  WavImage fast;
  fast.channels = 2;
  fast.rate = 16000;
  fast.data.assign(1280, 0);
  ASSERT_TRUE(WriteBytes(Out("fast.wav"), MakeWav(fast)));
  WavImage wide;
  wide.channels = 2;
  wide.bits = 24;
  wide.data.assign(1920, 0);
  ASSERT_TRUE(WriteBytes(Out("wide.wav"), MakeWav(wide)));
  ASSERT_TRUE(WriteBytes(Out("junk.wav"), {'J', 'U', 'N', 'K'}));
  std::string good = WriteStream("good.wav", BoxStream(Silence(1600), {}));

  struct Case {
    std::string args;
    std::string text;
  };
  const std::string out = Quote(Out("result.rec"));
  const Case cases[] = {
      {Quote(Out("mono.wav")), "mono.wav: mono WAV; analyze takes the box's stereo stream"},
      {"--record0 " + out + " " + Quote(Out("fast.wav")), "fast.wav: sample rate 16000 Hz"},
      {"--record1 " + out + " " + Quote(Out("wide.wav")), "wide.wav: 24-bit samples"},
      {"--record0 " + out + " " + Quote(Out("junk.wav")), "junk.wav: not a WAV file"},
      {"--record0 " + out + " " + Quote(Out("missing.wav")), "missing.wav: cannot open"},
      {"--fast " + Quote(good), "analyze: unknown option '--fast'"},
      {"", "analyze: needs one input file"},
      {"--record0 " + out + " " + Quote(good) + " " + Quote(good), "take one input file"},
      {"-j 0 " + Quote(good) + " " + Quote(good), "-j needs a number of files"},
      {"-jx " + Quote(good), "-j needs a number of files"},
      {"-j -2 " + Quote(good), "-j needs a number of files"},
      {Quote(good) + " -j", "-j needs a number of files"},
      {Quote(good) + " --record0", "analyze: --record0 needs a file name"},
      {"--record1 " + out + " --record1 " + out + " " + Quote(good), "--record1 is given twice"},
      {"--record0 " + out + " --record1 " + out + " " + Quote(good), "name the same file"},
      {"--record0 " + Quote(good) + " " + Quote(good), "good.wav: is the input file"},
  };
  const std::vector<std::string> inputs = {"fast.wav", "good.wav", "junk.wav", "mono.wav",
                                           "wide.wav"};
  for (const Case& c : cases) {
    EXPECT_EQ(2, Run(c.args)) << c.args;
    EXPECT_NE(std::string::npos, stderr_.find(c.text)) << c.args << "\n" << stderr_;
    std::vector<std::string> names = dir_.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(inputs, names) << c.args;
  }
}

TEST_F(Analyze, UnwritableRecordFileLeavesNothingBehind) {
  std::string wav = WriteStream("keys.wav", OnLine(0, Vector("dtmf/all-keys.pcm")));
  EXPECT_EQ(2, Run("--record0 " + Quote(Out("none/x.rec")) + " " + Quote(wav)));
  EXPECT_NE(std::string::npos, stderr_.find("none/x.rec: cannot create")) << stderr_;
  EXPECT_EQ("", stdout_);

  // A directory where line 1's file should go: refused before the analysis,
  // no temporary is left, and an existing file of line 0 keeps its contents.
  ASSERT_TRUE(WriteBytes(Out("old.rec"), {1, 2, 3}));
  ASSERT_EQ(0, mkdir(Out("busy.rec").c_str(), 0755));
  EXPECT_EQ(2, Run("--record0 " + Quote(Out("old.rec")) + " --record1 " + Quote(Out("busy.rec")) +
                   " " + Quote(wav)));
  EXPECT_NE(std::string::npos, stderr_.find("busy.rec: cannot create: Is a directory")) << stderr_;
  EXPECT_EQ("", stdout_);
  std::vector<std::string> names = dir_.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"busy.rec", "keys.wav", "old.rec"}), names);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadBytes(Out("old.rec")));
  rmdir(Out("busy.rec").c_str());
}

// Render then analyze: what the virtual box puts on the lines comes back
// from the card's own signal path at the times the scenario implies.
class RenderThenAnalyze : public Analyze {
 protected:
  // Renders `scenario_text` with trvtool render and analyzes the result.
  void RenderAndAnalyze(const std::string& scenario_text, const std::string& options) {
    std::string scenario = Out("test.scn");
    { std::ofstream(scenario) << scenario_text; }
    std::string wav = Out("rendered.wav");
    std::string command = Quote(std::string(TRV_BINARY_DIR) + "/trvtool") + " render " + Quote(scenario) + " " +
                          Quote(wav) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(Run(options + " " + Quote(wav)), 0) << stderr_;
  }

  // Expects an event of `line` whose text is `what`, between `from` and `to` seconds.
  void ExpectEventBetween(uint32_t line, const std::string& what, double from, double to) {
    for (const Event& event : events_) {
      if (event.line == line && event.what == what && event.seconds >= from - 1e-9 && event.seconds <= to + 1e-9) {
        return;
      }
    }
    ADD_FAILURE() << "no line" << line << " " << what << " between " << from << " and " << to << " s in:\n"
                  << stdout_;
  }
};

TEST_F(RenderThenAnalyze, KeysComeBackWhileTheirTonesSound) {
  RenderAndAnalyze("0.5 0 dtmf 1*9D\n0.5 1 dtmf 7#\n2 end\n", "");
  const char* line0[] = {"dtmf 1", "dtmf *", "dtmf 9"};
  for (int k = 0; k < 3; ++k) ExpectEventBetween(0, line0[k], 0.5 + 0.2 * k, 0.6 + 0.2 * k);
  ExpectEventBetween(1, "dtmf 7", 0.5, 0.6);
  ExpectEventBetween(1, "dtmf #", 0.7, 0.8);
  EXPECT_EQ(EventsOf("dtmf").size(), 5u) << stdout_;  // D is consumed unreported
}

TEST_F(RenderThenAnalyze, RingsAndCallerIdsOfEveryKindComeBackOnHook) {
  RenderAndAnalyze(
      "2.0 0 ring 1.0\n"
      "2.0 1 cid sdmf 03091545 8005550199\n"
      "4.0 0 cid mdmf 12151030 5551234567 ALICE SMITH\n"
      "4.0 1 cid dtmf 5551234\n"
      "7 end\n",
      "--onhook");
  // A ring latches after 16 loud 20 ms ticks.
  ExpectEventBetween(0, "ring", 2.30, 2.38);
  // A burst is read once its checksum has arrived: 480 bits of seizure and
  // marks, then 10 bits a byte at 1200 bit/s (21 bytes SDMF, 32 bytes MDMF).
  ExpectEventBetween(1, "cid time=03091545 number=8005550199 name=", 2.55, 2.64);
  ExpectEventBetween(0, "cid time=12151030 number=5551234567 name=ALICE SMITH", 4.64, 4.72);
  // DTMF caller ID: read once no key has come for more than 20 ticks after the last one.
  ExpectEventBetween(1, "cid time= number=5551234 name=", 5.6, 5.75);
  EXPECT_EQ(EventsOf("ring").size(), 1u) << stdout_;
}

TEST_F(RenderThenAnalyze, FindsEveryRingKeyAndCallerIdOfTheDemo) {
  RenderAndAnalyze(std::string(DemoScenarioText()), "--onhook");
  ExpectEventBetween(0, "ring", 2.3, 2.4);
  ExpectEventBetween(0, "cid time=03151230 number=5551234 name=VIRTUAL BOX", 4.5, 4.8);
  ExpectEventBetween(0, "ring", 5.8, 5.9);
  const char* keys[] = {"dtmf 1", "dtmf 2", "dtmf 3", "dtmf #"};
  for (int k = 0; k < 4; ++k) ExpectEventBetween(0, keys[k], 8.5 + 0.2 * k, 8.6 + 0.2 * k);
  ExpectEventBetween(1, "cid time= number=5551234 name=", 10.9, 11.1);
  ExpectEventBetween(1, "ring", 11.8, 11.9);
}

// Several recordings in one run: each one's events in a block of its own, in
// the order given, exactly as a run over that file alone prints them; a file
// that cannot be analysed fails in its own block and the others go on.
TEST_F(RenderThenAnalyze, SeveralFilesGiveEachFilesEventsInItsOwnBlockInOrder) {
  RenderAndAnalyze(std::string(DemoScenarioText()), "--onhook");
  const std::string demo = Out("demo.wav");
  ASSERT_EQ(0, std::rename(Out("rendered.wav").c_str(), demo.c_str()));
  RenderAndAnalyze("0.5 0 dtmf 1*9D\n0.5 1 dtmf 7#\n2.0 1 cid dtmf 5551234\n4 end\n", "--onhook");
  const std::string keys = Out("keys.wav");
  ASSERT_EQ(0, std::rename(Out("rendered.wav").c_str(), keys.c_str()));
  ASSERT_TRUE(WriteBytes(Out("junk.wav"), {'J', 'U', 'N', 'K'}));

  std::string alone_demo, alone_keys;
  ASSERT_EQ(0, Run("--onhook " + Quote(demo)));
  alone_demo = stdout_;
  ASSERT_EQ(0, Run("--onhook " + Quote(keys)));
  alone_keys = stdout_;
  ASSERT_GT(ParseEvents(alone_demo).size(), 8u);
  ASSERT_GT(ParseEvents(alone_keys).size(), 4u);

  const std::string all = Quote(demo) + " " + Quote(keys) + " " + Quote(demo);
  const std::string blocks = "==> " + demo + " <==\n" + alone_demo + "\n==> " + keys + " <==\n" +
                             alone_keys + "\n==> " + demo + " <==\n" + alone_demo;
  for (const std::string jobs : {"-j 1", "-j 2", "-j3", "--jobs 8", ""}) {
    EXPECT_EQ(0, Run("--onhook " + jobs + " " + all, true)) << jobs << "\n" << stderr_;
    EXPECT_EQ(blocks, stdout_) << jobs;
    EXPECT_NE(std::string::npos, stderr_.find("analyze: 3 files, ")) << stderr_;
  }

  EXPECT_EQ(2, Run("--onhook -j 2 " + Quote(keys) + " " + Quote(Out("junk.wav")) + " " + Quote(keys),
                   true));
  EXPECT_EQ("==> " + keys + " <==\n" + alone_keys + "\n==> " + Out("junk.wav") + " <==\n\n==> " +
                keys + " <==\n" + alone_keys,
            stdout_);
  EXPECT_NE(std::string::npos, stderr_.find("junk.wav: not a WAV file")) << stderr_;
}

// Two sessions, each with a card of its own, on two threads at once: each
// finds what it finds alone (and ThreadSanitizer sees nothing shared).
TEST(AnalysisSessions, TwoRunAtOnceOnTwoThreadsAsEachRunsAlone) {
  const std::vector<int16_t> streams[2] = {
      BoxStream(Vector("dtmf/all-keys.pcm"), Silence(16000)),
      BoxStream(Silence(8000), Joined({Silence(8000), Vector("callerid/bell202-mdmf.pcm")}))};
  auto analyze = [&](int which, bool on_hook, std::vector<std::string>* lines) {
    AnalysisSession session(on_hook);
    std::vector<AnalysisEvent> events;
    const std::vector<int16_t>& stereo = streams[which];
    for (size_t at = 0; at + kAnalysisBufferSamples <= stereo.size(); at += kAnalysisBufferSamples) {
      events.clear();
      session.Analyze(&stereo[at], &events);
      for (const AnalysisEvent& event : events) lines->push_back(FormatAnalysisEvent(event));
    }
  };
  std::vector<std::string> alone[2], together[2];
  analyze(0, false, &alone[0]);
  analyze(1, true, &alone[1]);
  ASSERT_GE(alone[0].size(), 12u);
  ASSERT_GE(alone[1].size(), 1u);
  std::thread first([&] { analyze(0, false, &together[0]); });
  std::thread second([&] { analyze(1, true, &together[1]); });
  first.join();
  second.join();
  EXPECT_EQ(alone[0], together[0]);
  EXPECT_EQ(alone[1], together[1]);
}

TEST(AnalysisEventText, HasTheFormatOfEachKindAndKeepsCallerIdBytesOnOneLine) {
  AnalysisEvent key;
  key.frame = 17;
  key.key = '#';
  AnalysisEvent ring;
  ring.frame = 49;
  ring.line = 1;
  ring.kind = AnalysisEvent::Kind::kRing;
  AnalysisEvent cid;
  cid.frame = 180049;
  cid.kind = AnalysisEvent::Kind::kCallerId;
  cid.time = "0309\n1545";
  cid.number = "80\\05";
  cid.name = std::string("A B\x01\x7F\xC4", 6);
  EXPECT_EQ("0.36 line0 dtmf #", FormatAnalysisEvent(key));
  EXPECT_EQ("1.00 line1 ring", FormatAnalysisEvent(ring));
  EXPECT_EQ("3601.00 line0 cid time=0309\\x0A1545 number=80\\x5C05 name=A B\\x01\\x7F\\xC4",
            FormatAnalysisEvent(cid));
}

}  // namespace

}  // namespace trv
