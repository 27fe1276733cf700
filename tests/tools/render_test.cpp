// trvtool render, run as the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/sim/scenario.h"
#include "platform/sim/scenario_synth.h"
#include "platform/wav_file.h"
#include "tests/tools/tool_test_files.h"

namespace trv {

namespace {

// Wraps text in single quotes so the shell that std::system runs takes a path with spaces or other
// special characters as one word, unexpanded.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian 32-bit read at byte `at`. The top byte is widened to uint32_t before its shift
  // by 24, so a byte of 0x80 or more does not shift into an int's sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian 16-bit read, e.g. bytes {0x10, 0x00} give 16.
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

class TrvtoolRender : public ::testing::Test {
 protected:
  // Runs "trvtool render" with `args` (already quoted); keeps its standard error.
  int Render(const std::string& args) {
    // The log lives in logs_, not dir_, so it never counts among the files the refusal test
    // requires dir_ to hold.
    const std::string log = logs_.File("stderr.txt");
    // Standard input is /dev/null and standard error a file, so trvtool sees no terminal on
    // either. The first test relies on that to rule out a carriage-return progress line.
    const std::string command = Quote(std::string(TRV_BINARY_DIR) + "/trvtool") + " render " +
                                args + " 2>" + Quote(log) + " </dev/null";
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> text = ReadBytes(log);
    stderr_.assign(text.begin(), text.end());
    // The exit status, or -1 when the process did not exit normally, e.g. when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string WriteScenario(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    // The unnamed ofstream is destroyed at the end of the statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  ScratchDir dir_;
  ScratchDir logs_;
  std::string stderr_;
};

TEST_F(TrvtoolRender, WritesTheSynthesisedStreamAsStereoWav) {
  struct Case {
    const char* text;
    // Frames out.wav must hold. In the first case, "1.5 end" at 8000 frames a second gives 1.5 ×
    // 8000 = 12000.
    uint32_t frames;
  } cases[] = {
      {"0.2 1 ring 0.3\n0.5 0 tone 1000 0.5\n0.6 0 dtmf 1#\n1.5 end\n", 12000},
      {"0.1 1 cid mdmf 03151230 5551234 NAME\n0.5 0 dtmf 12\n", 4000 + 3200 + 8000},
  };
  // Every case overwrites in.scn and out.wav in the same dir_.
  for (const Case& c : cases) {
    const std::string scenario_path = WriteScenario("in.scn", c.text);
    const std::string out = dir_.File("out.wav");
    ASSERT_EQ(0, Render(Quote(scenario_path) + " " + Quote(out))) << stderr_;

    const std::vector<uint8_t> file = ReadBytes(out);
    // A 44-byte header, then 4 bytes a frame for two channels of 16-bit samples. For 12000 frames
    // that is 48044 bytes.
    ASSERT_EQ(file.size(), 44u + 4u * c.frames) << c.text;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes of tag and size.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le16(file, 20), 1);      // PCM
    EXPECT_EQ(Le16(file, 22), 2);      // channels
    EXPECT_EQ(Le32(file, 24), 8000u);  // frames a second
    // Bytes a second: 8000 frames × 2 channels × 2 bytes = 32000.
    EXPECT_EQ(Le32(file, 28), 32000u);
    // Block align: 2 channels × 2 bytes per frame.
    EXPECT_EQ(Le16(file, 32), 4);
    EXPECT_EQ(Le16(file, 34), 16);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Le32(file, 40), 4u * c.frames);

    // The samples are the synthesiser's, in the box's layout.
    Scenario scenario;
    std::string error;
    // The scenario is parsed again in this process and rendered with ScenarioSynth. The file's
    // samples are compared with that render of the same text, not with stored data.
    ASSERT_TRUE(LoadScenarioFile(scenario_path, &scenario, &error)) << error;
    ScenarioSynth synth;
    ASSERT_TRUE(synth.Load(scenario, &error)) << error;
    // Interleaved, so two int16_t samples per frame.
    std::vector<int16_t> expected(2 * c.frames);
    synth.Render(expected.data(), c.frames);
    WavAudio audio;
    ASSERT_TRUE(ReadWavFile(out, &audio, &error)) << error;
    EXPECT_EQ(audio.channels, 2);
    EXPECT_TRUE(audio.samples == expected) << c.text;

    // Even on success, trvtool reports the frame count, the length and the speed on standard
    // error.
    EXPECT_NE(stderr_.find(std::to_string(c.frames) + " frames"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("s of audio"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("times real time"), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find('\r'), std::string::npos) << "no progress line off a terminal";
  }
}

TEST_F(TrvtoolRender, RefusesBadInputWithoutLeavingAnOutput) {
  // A valid scenario, used to reach the output and argument errors.
  const std::string good = WriteScenario("good.scn", "0 0 tone 440 0.1\n");
  const std::string bad = WriteScenario("bad.scn", "0 0 offhook\n1 2 ring 1\n");
  const std::string no_wav = WriteScenario("nowav.scn", "0 0 wav missing.wav\n");
  // Either would write until the disk is full, or gigabytes before failing.
  const std::string far = WriteScenario("far.scn", "1e300 0 offhook\n");
  // Each start time stays under the 86400 s limit, yet the tone from 86000 s lasting 86400 s makes
  // the whole run too long for a 32-bit WAV data size: 4294967295 bytes / 32000 bytes a second is
  // about 134217 s.
  const std::string too_long = WriteScenario("long.scn", "86000 0 tone 400 86400\n86000 1 ring 1\n");
  // out.wav must never appear: after each case dir_ may hold only the five scenarios.
  const std::string out = dir_.File("out.wav");
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {Quote(dir_.File("none.scn")) + " " + Quote(out),
       dir_.File("none.scn") + ": cannot open the scenario file"},
      {Quote(bad) + " " + Quote(out), bad + ":2: bad line \"2\""},
      {Quote(no_wav) + " " + Quote(out),
       no_wav + ":1: wav \"" + dir_.File("missing.wav") + "\": cannot open"},
      {Quote(far) + " " + Quote(out), far + ":1: time \"1e300\" is over the limit of 86400 s"},
      {Quote(too_long) + " " + Quote(out),
       too_long + ": lasts 172401 s, longer than one WAV file holds (134217 s)"},
      {Quote(good) + " " + Quote(dir_.File("no/such/dir/out.wav")), "cannot create"},
      {Quote(good), "needs a scenario file and an output WAV"},
      {"--loop " + Quote(good) + " " + Quote(out), "unknown option '--loop'"},
  };
  // Every case is a refusal, from a missing file to an unknown option.
  for (const Case& c : cases) {
    // Every refusal exits with status 2.
    EXPECT_EQ(2, Render(c.args)) << c.args;
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    // The first newline must be the last character, so the message is exactly one line.
    EXPECT_EQ(stderr_.find('\n'), stderr_.size() - 1) << "one line: " << stderr_;
    EXPECT_EQ(dir_.Names().size(), 5u) << c.args;  // the five scenarios only
  }
}

}  // namespace

}  // namespace trv
