// The real trv2test on the virtual box, driven as an operator drives it:
// keys typed at set moments into its standard input, its output read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wav_file.h"
#include "../support/scratch_folder.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  int at_ms;                        // after the program started
  std::string keys;
  std::function<void()> before = nullptr;  // runs just before the keys are typed
};

struct Session {
  std::string output;
  int exit_status = -1;
};

// Runs trv2test in the current folder with the scenario `scenario_text`,
// typing each step's keys at its moment, then closing its input.
Session RunOnVirtualBox(const std::string& scenario_text, const std::vector<Step>& steps) {
  Session session;
  { std::ofstream("test.scn") << scenario_text; }
  int input[2];
  if (pipe(input) != 0) return session;
  // A program that ended early must fail the test, not kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    int out = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    close(input[0]);
    close(input[1]);
    setenv("TRV_BOX", "sim", 1);
    setenv("TRV_SIM_SCENARIO", "test.scn", 1);
    setenv("TRV_SPEAKER", "out.wav", 1);
    execl(TRV_BINARY_DIR "/trv2test", "trv2test", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  Clock::time_point start = Clock::now();
  for (const Step& step : steps) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(step.at_ms));
    if (step.before) step.before();
    if (write(input[1], step.keys.data(), step.keys.size()) < 0) break;
  }
  close(input[1]);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited > 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in("console.out");
  std::stringstream text;
  text << in.rdbuf();
  session.output = text.str();
  return session;
}

size_t Find(const std::string& text, const std::string& part, size_t from = 0) { return text.find(part, from); }

class ConsoleOnVirtualBox : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  ScratchFolder folder_;
};

TEST_F(ConsoleOnVirtualBox, ABadScenarioKeepsTheCardFromStartingAndSaysWhere) {
  Session s = RunOnVirtualBox("1.0 0 offhook\n0.5 0 onhook\n", {});
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_NE(Find(s.output, "\nBeginCard ERROR:\n can't find TRV8100 BOX\ntest.scn:2: "), std::string::npos)
      << s.output;
}

TEST_F(ConsoleOnVirtualBox, HookKeysAndEnergies) {
  Session s = RunOnVirtualBox(
      "0.4 0 offhook\n0.4 1 offhook\n0.6 1 dtmf 9*\n0.7 0 dtmf 47\n1.3 0 speech 1.6\n3.2 0 onhook\n",
      {{0, "1"}, {1800, "\x1b"}, {1850, "E"}, {2800, "\x1b"}, {2850, "4"}, {3200, "\x1b"}, {3300, "0"}});
  EXPECT_EQ(s.exit_status, 0) << s.output;
  // Key 1: line 0 going off hook, then the keys of both lines as they come.
  size_t on = Find(s.output, "hook= 1, 1,hook_state[0]=");
  size_t off = Find(s.output, "hook= 0, 0,hook_state[0]=00000000,hook_state[1]=00000000", on);
  EXPECT_NE(on, std::string::npos) << s.output;
  EXPECT_NE(off, std::string::npos) << s.output;
  size_t four = Find(s.output, "4, ", off);
  EXPECT_NE(four, std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "9, ", off), std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "7, ", four), std::string::npos) << s.output;
  // Key E during speech: line 0's value well above silence; key 4: energy lines.
  size_t values = Find(s.output, "\nVoiceActieValue test");
  ASSERT_NE(values, std::string::npos) << s.output;
  int loudest = 0;
  for (size_t at = Find(s.output, "\nvav0=", values); at != std::string::npos; at = Find(s.output, "\nvav0=", at + 1)) {
    loudest = std::max(loudest, std::atoi(s.output.c_str() + at + 6));
  }
  EXPECT_GT(loudest, 50) << s.output.substr(values, 400);
  size_t vad = Find(s.output, "\nTestVAD,ESC for exit\n");
  ASSERT_NE(vad, std::string::npos);
  EXPECT_NE(Find(s.output, "B,", vad), std::string::npos);
  EXPECT_NE(Find(s.output, "\n00000", vad), std::string::npos);
}

TEST_F(ConsoleOnVirtualBox, DtmfTestPrintsTheKeysOfTheScenario) {
  Session s = RunOnVirtualBox("0.3 1 offhook\n0.5 1 dtmf 5#0\n",
                              {{0, "2"}, {2000, "\x1b"}, {2050, "0"}});
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_NE(Find(s.output, "\nReceive Dtmf\n5, \nf, 0, "), std::string::npos) << s.output;
}

TEST_F(ConsoleOnVirtualBox, RingLatchAndCallerIdsOfEveryKind) {
  Session s = RunOnVirtualBox(
      "2.0 0 ring 1.0\n"
      "3.4 0 cid mdmf 12151030 5551234567 ALICE SMITH\n"
      "5.0 0 cid sdmf 03091545 8005550199\n"
      "7.0 1 cid dtmf 5551234\n",
      {{0, "5"}, {3200, "\x1b"}, {3300, "6"}, {6600, "\x1b"}, {6700, "B6"}, {10600, "\x1b"}, {10700, "0"}});
  EXPECT_EQ(s.exit_status, 0);
  size_t ring_test = Find(s.output, "\nTest Ring");
  ASSERT_NE(ring_test, std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "\rring=1, 0,rsignal[0]=", ring_test), std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "cidTime=12151030,cidNo=5551234567,cidName=ALICE SMITH,cidcnt=0"), std::string::npos)
      << s.output;
  EXPECT_NE(Find(s.output, "cidTime=03091545,cidNo=8005550199,cidName=,cidcnt=1"), std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "CID(chennal 1) = cidTime=,cidNo=5551234,cidName=,cidcnt=0"), std::string::npos)
      << s.output;
}

TEST_F(ConsoleOnVirtualBox, LineDetectRecordAndPlayBack) {
  Session s = RunOnVirtualBox(
      "0.2 1 offhook\n0.3 1 unplug\n1.0 1 plug\n1.4 0 offhook\n1.5 0 speech 2.5\n",
      {{0, "D"}, {1700, "\x1b"},
       {1800, "7"}, {2900, "\x1b"},
       {3100, "8", [] { std::rename("g01.gsm", "t10000.gsm"); }},
       {4900, "0"}});
  EXPECT_EQ(s.exit_status, 0);
  size_t open = Find(s.output, "\nLine0 is EXIST;  Line1 is OPEN;");
  EXPECT_NE(open, std::string::npos) << s.output;
  EXPECT_NE(Find(s.output, "\nLine0 is EXIST;  Line1 is EXIST;", open), std::string::npos) << s.output;

  // About a second was recorded, one 34-byte record per 20 ms, and it played
  // back by itself to its end into the speaker file.
  EXPECT_NE(Find(s.output, "\nRecording file, esc for end"), std::string::npos);
  std::ifstream played("t10000.gsm", std::ios::binary | std::ios::ate);
  long bytes = static_cast<long>(played.tellg());
  EXPECT_EQ(bytes % 34, 0);
  EXPECT_GE(bytes / 34, 40);
  EXPECT_LE(bytes / 34, 70);
  WavReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open("out.wav", &error)) << error;
  std::vector<int16_t> samples(reader.FrameCount() * reader.Channels());
  size_t frames_read = 0;
  ASSERT_TRUE(reader.Read(samples.data(), reader.FrameCount(), &frames_read, &error)) << error;
  EXPECT_GE(frames_read, static_cast<size_t>(bytes / 34) * 160);
  int peak = 0;
  for (size_t i = 0; i < samples.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  EXPECT_GT(peak, 1000);  // the recorded speech, on the first channel
}

TEST_F(ConsoleOnVirtualBox, MonitorRawSamplesAndNetworkMonitor) {
  Session s = RunOnVirtualBox("0.1 0 offhook\n0.2 0 speech 3\n",
                              {{0, "3"}, {900, "\x1b"}, {1000, "C"}, {1700, "\x1b"}, {1900, "J"}, {2400, "K"},
                               {2500, "0"}});
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_NE(Find(s.output, "\nmonitor On,ESC for exit\n\nmonitor channel= 0"), std::string::npos) << s.output;
  // Raw samples: 160 per 20 ms frame of the tested line, for about 0.7 s.
  std::ifstream dump("t01.pcm", std::ios::binary | std::ios::ate);
  long bytes = static_cast<long>(dump.tellg());
  EXPECT_EQ(bytes % 320, 0);
  EXPECT_GE(bytes / 320, 25);
  // Network monitor: a packet every 80 ms while it is on.
  size_t packets = 0;
  for (size_t at = Find(s.output, "\n The 4*34 Monitor Data:\n"); at != std::string::npos;
       at = Find(s.output, "\n The 4*34 Monitor Data:\n", at + 1)) {
    ++packets;
  }
  EXPECT_GE(packets, 3u);
  EXPECT_LE(packets, 8u);
  // The monitored line reached the speaker file.
  WavReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open("out.wav", &error)) << error;
  std::vector<int16_t> samples(reader.FrameCount() * reader.Channels());
  size_t frames_read = 0;
  ASSERT_TRUE(reader.Read(samples.data(), reader.FrameCount(), &frames_read, &error)) << error;
  int peak = 0;
  for (size_t i = 0; i < samples.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  EXPECT_GT(peak, 1000);
}

}  // namespace

}  // namespace trv
