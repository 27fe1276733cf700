// Sound devices named by TRV_CAPTURE_DEVICE and TRV_OUTPUT_DEVICE: the named
// PCM is the one opened, and a name that is empty or unusable fails at once
// with one console line, never silently. Private ALSA configurations stand in
// for sound cards; the host's own services are run against ALSA's "null" PCM
// and against a name no configuration has.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/alsa_device_choice.h"
#include "platform/linux/host_services.h"
#include "platform/speaker_output.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "tests/platform/wave_test_support.h"
#include "tests/support/capture_console.h"

namespace trv {

namespace {

constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kBlockFrames = 160;
constexpr uint32_t kInputFrames = 16 * kBlockFrames;
constexpr char kUnknownPcm[] = "trv_no_such_pcm";

// Sets environment variables for the life of the object (null: unset), then
// puts back what was there.
class EnvironmentGuard {
 public:
  EnvironmentGuard(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
    }
  }
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value.has_value()) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Two capture PCMs reading two different raw files, two playback PCMs
// writing two different files, all through the plug layer as a real card's;
// and one that refuses the streams' format.
class NamedDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    WriteBytes(scratch_.File("a.raw"), CountingFrames(0, kInputFrames));
    WriteBytes(scratch_.File("b.raw"), CountingFrames(5000, kInputFrames));
    std::string text;
    for (const char* side : {"a", "b"}) {
      text += std::string("pcm.trv_capture_") + side +
              " { type plug slave.pcm { type file slave.pcm { type null }\n  file \"" +
              scratch_.File(std::string("unused_") + side + ".raw") + "\" infile \"" +
              scratch_.File(std::string(side) + ".raw") + "\" format raw } }\n";
      text += std::string("pcm.trv_playback_") + side +
              " { type plug slave.pcm { type file slave.pcm { type null }\n  file \"" +
              scratch_.File(std::string("played_") + side + ".raw") + "\" format raw } }\n";
    }
    // Its clients must speak mu-law: 16-bit linear samples are refused.
    text += "pcm.trv_mulaw_only { type mulaw slave { pcm { type null } format S16_LE } }\n";
    snd_input_t* input = nullptr;
    ASSERT_EQ(snd_config_top(&config_), 0);
    ASSERT_EQ(snd_input_buffer_open(&input, text.c_str(), static_cast<ssize_t>(text.size())), 0);
    const int loaded = snd_config_load(config_, input);
    snd_input_close(input);
    ASSERT_EQ(loaded, 0);
  }
  void TearDown() override {
    if (config_ != nullptr) snd_config_delete(config_);
  }

  ScratchDir scratch_;
  snd_config_t* config_ = nullptr;
  MessageQueue queue_;
  CaptureConsole console_;
};

TEST_F(NamedDeviceTest, TheNamedCaptureDeviceIsTheOneRead) {
  const struct {
    const char* name;
    uint32_t first_frame;
  } cases[] = {{"trv_capture_a", 0}, {"trv_capture_b", 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaveInStream* stream = OpenNamedCaptureDevice(c.name, config_, &queue_);
    ASSERT_NE(stream, nullptr);
    WaveBuffers buffers(1, kBlockBytes);
    ASSERT_TRUE(stream->AddBuffer(&buffers.headers[0]));
    ASSERT_TRUE(stream->Start());
    const std::vector<ThreadMessage> messages = TakeMessages(queue_, 1);
    stream->Close();
    EXPECT_EQ(messages[0].lParam, buffers.Address(0));
    EXPECT_EQ(buffers.data[0], CountingFrames(c.first_frame, kBlockFrames));
    EXPECT_EQ(console_.Output(), "");
    DrainMessages(queue_);
  }
}

TEST_F(NamedDeviceTest, TheNamedOutputDeviceIsTheOneOpened) {
  WaveOutStream* stream = OpenNamedOutputDevice("trv_playback_b", config_, &queue_);
  ASSERT_NE(stream, nullptr);
  stream->Close();
  EXPECT_EQ(access(scratch_.File("played_b.raw").c_str(), F_OK), 0);
  EXPECT_NE(access(scratch_.File("played_a.raw").c_str(), F_OK), 0);
  EXPECT_EQ(console_.Output(), "");
}

// Each failure is null at once and one line that names the variable, the
// device and the reason; an empty name never reaches ALSA.
TEST_F(NamedDeviceTest, AnEmptyOrUnknownNameFailsWithOneLine) {
  const struct {
    bool capture;
    const char* name;
    std::string line;
  } cases[] = {
      {true, "", "\nTRV_CAPTURE_DEVICE is empty: name an ALSA PCM (arecord -L lists them) or unset it"},
      {false, "", "\nTRV_OUTPUT_DEVICE is empty: name an ALSA PCM (aplay -L lists them) or unset it"},
      {true, kUnknownPcm, "\nTRV_CAPTURE_DEVICE trv_no_such_pcm: cannot open: No such file or directory"},
      {false, kUnknownPcm, "\nTRV_OUTPUT_DEVICE trv_no_such_pcm: cannot open: No such file or directory"},
      // A device that opens but cannot carry the box's stream.
      {true, "trv_mulaw_only", "\nTRV_CAPTURE_DEVICE trv_mulaw_only: cannot take 8000 Hz stereo 16-bit: "},
      {false, "trv_mulaw_only", "\nTRV_OUTPUT_DEVICE trv_mulaw_only: cannot take 8000 Hz stereo 16-bit: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.capture ? "capture " : "output ") + c.name);
    console_.ClearOutput();
    if (c.capture) {
      EXPECT_EQ(OpenNamedCaptureDevice(c.name, config_, &queue_), nullptr);
    } else {
      EXPECT_EQ(OpenNamedOutputDevice(c.name, config_, &queue_), nullptr);
    }
    const std::string output = console_.Output();
    EXPECT_TRUE(output.starts_with(c.line)) << output;
    // A line that ends in ": " goes on with ALSA's reason.
    if (c.line.ends_with(": ")) {
      EXPECT_GT(output.size(), c.line.size()) << output;
    }
    EXPECT_EQ(output.find('\n', 1), std::string::npos) << output;
    EXPECT_EQ(queue_.Size(), 0u);
  }
}

// The host's services read the variables: ALSA's own "null" PCM opens when
// named, an unknown name fails with its line, and unset leaves the usual
// choice alone (no line, whatever the machine's sound cards).
TEST(HostSoundDevices, TheVariablesChooseTheDevicesTheHostOpens) {
  const struct {
    const char* capture;  // TRV_CAPTURE_DEVICE, null: unset
    const char* output;   // TRV_OUTPUT_DEVICE, null: unset
    bool capture_opens;
    bool output_opens;
    const char* line;  // the console's output starts with it
  } cases[] = {
      {"null", "null", true, true, ""},
      {kUnknownPcm, "null", false, true, "\nTRV_CAPTURE_DEVICE trv_no_such_pcm: cannot open: "},
      {"null", kUnknownPcm, true, false, "\nTRV_OUTPUT_DEVICE trv_no_such_pcm: cannot open: "},
      {"", "null", false, true, "\nTRV_CAPTURE_DEVICE is empty: "},
      {"null", "", true, false, "\nTRV_OUTPUT_DEVICE is empty: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.capture) + " / " + c.output);
    EnvironmentGuard environment{
        {"TRV_CAPTURE_DEVICE", c.capture}, {"TRV_OUTPUT_DEVICE", c.output}, {"TRV_SPEAKER", nullptr}};
    CaptureConsole console;
    MessageQueue queue;
    // The device number is the card's pick from the list; a named device
    // replaces whichever it is, even one past the list.
    for (int32_t device : {-1, 0, 99}) {
      WaveInStream* capture = HostWave().OpenWaveIn(device, &queue);
      EXPECT_EQ(capture != nullptr, c.capture_opens) << device;
      if (capture != nullptr) capture->Close();
    }
    WaveOutStream* output = HostWave().OpenWaveOut(&queue);
    EXPECT_EQ(output != nullptr, c.output_opens);
    if (output != nullptr) output->Close();
    const std::string text = console.Output();
    EXPECT_TRUE(text.starts_with(c.line)) << text;
    if (*c.line == '\0') {
      EXPECT_EQ(text, "");
    }
  }
}

// TRV_SPEAKER's file wins over TRV_OUTPUT_DEVICE, which is then named as
// not used rather than passed over in silence.
TEST(HostSoundDevices, TheSpeakerFileWinsOverTheOutputDeviceWithANote) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string path = scratch.File("speaker.wav");
  EnvironmentGuard environment{{"TRV_SPEAKER", path.c_str()}, {"TRV_OUTPUT_DEVICE", kUnknownPcm}};
  CaptureConsole console;
  MessageQueue queue;
  WaveOutStream* output = OpenSpeaker(&queue);
  ASSERT_NE(output, nullptr);
  output->Close();
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(console.Output(), "\nTRV_OUTPUT_DEVICE is not used: TRV_SPEAKER sends the sound to " + path);
}

}  // namespace

}  // namespace trv
