/*
 * Tests the scenario text format, checking how ParseScenario turns text into a Scenario and how
 * StatusByteAt reads the hook status byte from it at a given time. A Scenario holds timed events
 * plus an ending, either end or loop. One test checks every event form and its arguments, and a
 * table of malformed texts checks each exact "file:line: problem" message. Further tests check the
 * status byte under hook, end, loop and unplug events, including a comparison with a plain walk
 * over twenty thousand events. The last tests compare the built-in demo with the repository file
 * and check which files LoadScenarioFile refuses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/demo_scenario.h"
#include "platform/sim/scenario.h"

namespace trv {

namespace {

// Records a non-fatal failure that carries the parser's message, but still returns the Scenario so
// the caller's own checks run.
Scenario ParseOk(const std::string& text) {
  Scenario s;
  std::string error;
  EXPECT_TRUE(ParseScenario(text, "test.scn", &s, &error)) << error;
  return s;
}

TEST(Scenario, ReadsEveryEventWithItsArguments) {
  Scenario s = ParseOk(
      "# a comment line\n"
      "\n"
      "0     0 offhook\n"
      "0.5   1 onhook   # trailing comment\n"
      "1     0 ring 2.5\n"
      "1     1 cid sdmf 03151230 5551234\n"
      "2     0 cid mdmf 12312359 017 JOHN  Q  PUBLIC\n"
      "2     1 cid dtmf 12*#\n"
      "3     0 dtmf #0A 70 30\n"
      "3.25  1 dtmf 9\n"
      "4     0 speech 1.5\n"
      "5     1 tone 440 0.5 8000\n"
      "5     0 tone 1000 1\n"
      "6     1 wav hello.wav 2\n"
      "6     0 wav other.wav\n"
      "7     1 unplug\n"
      "8\t1\tplug\r\n"
      "9 end\n");
  // The 16 data lines give 15 events, because the final "9 end" sets the ending instead of adding
  // an event.
  ASSERT_EQ(s.events.size(), 15u);
  EXPECT_EQ(s.ending, ScenarioEnding::kEnd);
  EXPECT_EQ(s.ending_seconds, 9.0);

  const ScenarioEvent* e = s.events.data();
  EXPECT_EQ(e[0].kind, ScenarioEventKind::kOffHook);
  EXPECT_EQ(e[0].source_line, 3u);
  EXPECT_EQ(e[1].kind, ScenarioEventKind::kOnHook);
  EXPECT_EQ(e[1].line, 1u);
  EXPECT_EQ(e[1].seconds, 0.5);
  EXPECT_EQ(e[2].kind, ScenarioEventKind::kRing);
  EXPECT_EQ(e[2].duration, 2.5);
  EXPECT_EQ(e[3].kind, ScenarioEventKind::kCidSdmf);
  EXPECT_EQ(e[3].date_time, "03151230");
  EXPECT_EQ(e[3].number, "5551234");
  EXPECT_EQ(e[4].kind, ScenarioEventKind::kCidMdmf);
  EXPECT_EQ(e[4].number, "017");
  // The name is rebuilt from the remaining words joined by single spaces, so "JOHN  Q  PUBLIC"
  // comes back with its doubled spaces collapsed.
  EXPECT_EQ(e[4].name, "JOHN Q PUBLIC");
  EXPECT_EQ(e[5].kind, ScenarioEventKind::kCidDtmf);
  EXPECT_EQ(e[5].keys, "12*#");
  EXPECT_EQ(e[6].kind, ScenarioEventKind::kDtmf);
  EXPECT_EQ(e[6].keys, "#0A");  // a leading '#' in keys is the hash key
  EXPECT_EQ(e[6].on_ms, 70u);
  EXPECT_EQ(e[6].off_ms, 30u);
  // Event 7 ("3.25 1 dtmf 9") gives no times, so it gets 100 ms on and 100 ms off.
  EXPECT_EQ(e[7].on_ms, 100u);
  EXPECT_EQ(e[7].off_ms, 100u);
  EXPECT_EQ(e[8].kind, ScenarioEventKind::kSpeech);
  EXPECT_EQ(e[8].duration, 1.5);
  EXPECT_EQ(e[9].kind, ScenarioEventKind::kTone);
  EXPECT_EQ(e[9].frequency_hz, 440.0);
  EXPECT_EQ(e[9].peak, 8000);
  // A tone given without a peak keeps peak 0, and a wav given without a duration (event 12) keeps
  // duration 0.0.
  EXPECT_EQ(e[10].peak, 0);
  EXPECT_EQ(e[11].kind, ScenarioEventKind::kWav);
  EXPECT_EQ(e[11].file, "hello.wav");
  EXPECT_EQ(e[11].duration, 2.0);
  EXPECT_EQ(e[12].duration, 0.0);
  EXPECT_EQ(e[13].kind, ScenarioEventKind::kUnplug);
  // The plug line is separated by tabs and ends in CRLF, and it still parses.
  EXPECT_EQ(e[14].kind, ScenarioEventKind::kPlug);
}

struct BadScenario {
  const char* text;
  const char* error;  // the whole message
};

// Lets gtest print the scenario text of a failing parameter instead of the struct's raw bytes.
void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.text; }

class BadScenarios : public testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarios, NameFileLineAndProblem) {
  Scenario s;
  // Preset so the test can see that a failed parse leaves the Scenario's source as it was.
  s.source = "untouched";
  std::string error;
  EXPECT_FALSE(ParseScenario(GetParam().text, "test.scn", &s, &error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(s.source, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, BadScenarios,
    testing::Values(
        BadScenario{"0 0 offhook\n1 0 ofhook\n", "test.scn:2: unknown event \"ofhook\""},
        BadScenario{"x 0 offhook", "test.scn:1: bad time \"x\" (seconds, 0 or more, expected)"},
        BadScenario{"-1 0 offhook", "test.scn:1: bad time \"-1\" (seconds, 0 or more, expected)"},
        BadScenario{"inf 0 offhook", "test.scn:1: bad time \"inf\" (seconds, 0 or more, expected)"},
        BadScenario{"3 0 offhook\n# note\n2.5 0 onhook", "test.scn:3: time 2.5 goes back before 3"},
        BadScenario{"1 2 offhook", "test.scn:1: bad line \"2\" (0 or 1 expected)"},
        BadScenario{"1", "test.scn:1: missing line number or end/loop after the time"},
        BadScenario{"1 0", "test.scn:1: missing event after the line number"},
        BadScenario{"1 0 offhook now", "test.scn:1: unexpected \"now\""},
        BadScenario{"1 0 ring", "test.scn:1: ring needs <seconds>"},
        BadScenario{"1 0 ring 0", "test.scn:1: ring: bad duration \"0\" (seconds above 0 expected)"},
        BadScenario{"1 0 speech 2s", "test.scn:1: speech: bad duration \"2s\" (seconds above 0 expected)"},
        BadScenario{"1 0 dtmf 12E", "test.scn:1: dtmf: bad key 'E' in \"12E\" (keys are 0-9 * # A-D)"},
        BadScenario{"1 0 dtmf 1 50", "test.scn:1: dtmf: <on ms> needs <off ms> after it"},
        BadScenario{"1 0 dtmf 1 50 0", "test.scn:1: dtmf: bad off time \"0\" (1 to 10000 ms expected)"},
        BadScenario{"1 0 cid", "test.scn:1: cid needs sdmf, mdmf or dtmf"},
        BadScenario{"1 0 cid fsk 1 2", "test.scn:1: unknown caller-ID form \"fsk\" (sdmf, mdmf or dtmf expected)"},
        BadScenario{"1 0 cid sdmf 0315123 555",
                    "test.scn:1: cid sdmf: bad date and time \"0315123\" (8 digits MMDDHHMM expected)"},
        BadScenario{"1 0 cid sdmf 03151230", "test.scn:1: cid sdmf needs <number>"},
        BadScenario{"1 0 cid sdmf 03151230 555 NAME", "test.scn:1: unexpected \"NAME\""},
        BadScenario{"1 0 cid mdmf 03151230 01234567890123456789012345678901",
                    "test.scn:1: cid mdmf: number \"01234567890123456789012345678901\" is longer than 31 characters"},
        BadScenario{"1 0 cid mdmf 03151230 5 AAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBB",
                    "test.scn:1: cid mdmf: name \"AAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBB\" is longer than 31 characters"},
        BadScenario{"1 0 tone 4000 1", "test.scn:1: tone: bad frequency \"4000\" (above 0 and below 4000 Hz expected)"},
        BadScenario{"1 0 tone 400 1 40000", "test.scn:1: tone: bad peak \"40000\" (1 to 32767 expected)"},
        BadScenario{"1 0 wav", "test.scn:1: wav needs <file.wav>"},
        BadScenario{"5 end\n6 0 offhook", "test.scn:2: nothing may follow end or loop"},
        BadScenario{"5 loop extra", "test.scn:1: unexpected \"extra\""},
        BadScenario{"1e300 0 offhook", "test.scn:1: time \"1e300\" is over the limit of 86400 s"},
        BadScenario{"86400.5 end", "test.scn:1: time \"86400.5\" is over the limit of 86400 s"},
        BadScenario{"1 0 ring 1e300", "test.scn:1: ring: duration \"1e300\" is over the limit of 86400 s"},
        BadScenario{"1 1 speech 90000", "test.scn:1: speech: duration \"90000\" is over the limit of 86400 s"},
        BadScenario{"1 0 tone 400 86401", "test.scn:1: tone: duration \"86401\" is over the limit of 86400 s"},
        BadScenario{"1 0 wav a.wav 1e9", "test.scn:1: wav: duration \"1e9\" is over the limit of 86400 s"},
        BadScenario{"0 0 offhook\n\xEF\xBB\xBF" "1 0 onhook",
                    "test.scn:2: bad time \"\xEF\xBB\xBF" "1\" (seconds, 0 or more, expected)"},
        BadScenario{"0 loop", "test.scn:1: loop needs a time of at least 1/8000 s"},
        BadScenario{"0.0001 loop", "test.scn:1: loop needs a time of at least 1/8000 s"}));

struct StatusAt {
  double seconds;
  uint8_t status;
};

TEST(Scenario, HookEventsDriveTheStatusByte) {
  Scenario s = ParseOk(
      "1 0 offhook\n"
      "2 1 offhook\n"
      "2 0 ring 1\n"   // not a hook event
      "3 0 onhook\n"
      "4 1 onhook\n"
      "5 end\n");
  const StatusAt table[] = {{0, 0x00},   {0.99, 0x00}, {1, 0x04},  {1.5, 0x04}, {2, 0x06},
                            {3, 0x02},   {4, 0x00},    {4.9, 0x00}, {100, 0x00}};
  for (const StatusAt& t : table) EXPECT_EQ(StatusByteAt(s, t.seconds), t.status) << t.seconds;
}

TEST(Scenario, AfterEndTheLinesStayAsTheyAre) {
  Scenario s = ParseOk("1 1 offhook\n2 end\n");
  EXPECT_EQ(StatusByteAt(s, 0.5), 0x00);
  EXPECT_EQ(StatusByteAt(s, 2.5), 0x02);
  EXPECT_EQ(StatusByteAt(s, 1000), 0x02);
}

TEST(Scenario, LoopStartsAgainFromTimeZeroOnHook) {
  Scenario s = ParseOk("1 0 offhook\n3 loop\n");
  const StatusAt table[] = {{0.5, 0x00}, {1.5, 0x04}, {2.9, 0x04}, {3.0, 0x00},
                            {3.5, 0x00}, {4.0, 0x04}, {60.5, 0x00}, {61.5, 0x04}};
  for (const StatusAt& t : table) EXPECT_EQ(StatusByteAt(s, t.seconds), t.status) << t.seconds;
}

TEST(Scenario, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  // The mark is skipped only at the very start of the text, even when a comment line follows it.
  const std::string texts[] = {"\xEF\xBB\xBF" "0.5 0 offhook\n1 end\n",
                               "\xEF\xBB\xBF# note\n0.5 0 offhook\n1 end\n"};
  for (const std::string& text : texts) {
    Scenario s = ParseOk(text);
    ASSERT_EQ(s.events.size(), 1u) << text;
    EXPECT_EQ(s.events[0].kind, ScenarioEventKind::kOffHook);
    EXPECT_EQ(s.events[0].seconds, 0.5);
    EXPECT_EQ(s.ending, ScenarioEnding::kEnd);
  }
  // Only the mark: an empty scenario.
  EXPECT_TRUE(ParseOk("\xEF\xBB\xBF").events.empty());
}

// An unplugged line has no line voltage, which the box's hook detector reads
// as off hook: its bit is set whatever its hook state, and its hook state
// shows again once it is plugged.
TEST(Scenario, UnpluggedLineReadsOffHookWhateverItsHookState) {
  struct Case {
    const char* text;
    StatusAt at[4];  // before, unplugged, unplugged after a hook change, plugged
  } cases[] = {
      {"1 1 unplug\n3 1 plug\n4 end\n", {{0.5, 0x00}, {1.5, 0x02}, {2.5, 0x02}, {3.5, 0x00}}},
      {"0 1 offhook\n1 1 unplug\n2 1 onhook\n3 1 plug\n4 end\n",
       {{0.5, 0x02}, {1.5, 0x02}, {2.5, 0x02}, {3.5, 0x00}}},
      {"1 0 unplug\n2 0 offhook\n3 0 plug\n4 end\n", {{0.5, 0x00}, {1.5, 0x04}, {2.5, 0x04}, {3.5, 0x04}}},
      {"1 0 unplug\n1 1 offhook\n3 0 plug\n4 end\n", {{0.5, 0x00}, {1.5, 0x06}, {2.5, 0x06}, {3.5, 0x02}}},
  };
  for (const Case& c : cases) {
    Scenario s = ParseOk(c.text);
    for (const StatusAt& t : c.at) EXPECT_EQ(StatusByteAt(s, t.seconds), t.status) << c.text << " at " << t.seconds;
  }
}

// The byte walked from the events, as a reference for the lookup.
uint8_t StatusByWalking(const Scenario& s, double t) {
  // Applies every event up to and including t, in order, and ignores the ending, so it only
  // matches within the first pass.
  bool off_hook[2] = {}, unplugged[2] = {};
  for (const ScenarioEvent& ev : s.events) {
    // Events are in time order (a time going back is refused), so the first later event ends the
    // walk.
    if (ev.seconds > t) break;
    if (ev.kind == ScenarioEventKind::kOffHook) off_hook[ev.line] = true;
    if (ev.kind == ScenarioEventKind::kOnHook) off_hook[ev.line] = false;
    if (ev.kind == ScenarioEventKind::kUnplug) unplugged[ev.line] = true;
    if (ev.kind == ScenarioEventKind::kPlug) unplugged[ev.line] = false;
  }
  return static_cast<uint8_t>(((off_hook[0] || unplugged[0]) ? 0x04 : 0) | ((off_hook[1] || unplugged[1]) ? 0x02 : 0));
}

TEST(Scenario, StatusOfManyHookEventsIsLookedUpAtEveryMoment) {
  // Many events, several at the same moment, some changing nothing.
  const char* kinds[] = {"offhook", "onhook", "unplug", "plug", "ring 0.1", "offhook", "onhook"};
  std::string text;
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A fixed seed makes the generated text the same on every run, with bit 16 choosing the line
    // and the bits from bit 8 up choosing the kind.
    state = state * 1103515245u + 12345u;
    const int tenths = i / 3;  // three events a tenth of a second
    // tenths 37 becomes "3.7"; the 20000 events reach 666.6 s, well before the loop at 700.
    text += std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
            std::to_string((state >> 16) & 1) + " " + kinds[(state >> 8) % std::size(kinds)] + "\n";
  }
  text += "700 loop\n";
  Scenario s = ParseOk(text);
  ASSERT_EQ(s.events.size(), 20000u);
  // Requires fewer status steps than events; the ring events and repeated hook states in the input
  // allow that.
  EXPECT_LT(s.status_steps.size(), s.events.size());
  // t runs from 0 to 699.95 in steps of 0.05, so it lands on every tenth-of-a-second event time
  // and halfway between them.
  for (int k = 0; k < 14000; ++k) {
    const double t = k * 0.05;  // on each event time and halfway between
    ASSERT_EQ(StatusByteAt(s, t), StatusByWalking(s, t)) << t;
    // Off the event times, where the loop's wrap cannot round across one.
    ASSERT_EQ(StatusByteAt(s, t + 700.025), StatusByWalking(s, t + 0.025)) << "second pass " << t;
  }
}

TEST(Scenario, BuiltInDemoIsTheRepositoryFile) {
  // Binary mode keeps the line endings as they are, so the comparison is byte for byte.
  std::ifstream file(std::string(TRV_TEST_DATA_DIR) + "/../../scenarios/demo.scenario", std::ios::binary);
  ASSERT_TRUE(file);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(DemoScenarioText(), text);
}

TEST(Scenario, BuiltInDemoParsesAndLoops) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario(DemoScenarioText(), kDemoScenarioName, &s, &error)) << error;
  EXPECT_EQ(s.ending, ScenarioEnding::kLoop);
  // Both lines go off hook and back on hook within the loop.
  bool seen[2][2] = {};
  for (const ScenarioEvent& e : s.events) {
    if (e.kind == ScenarioEventKind::kOffHook) seen[e.line][0] = true;
    if (e.kind == ScenarioEventKind::kOnHook) seen[e.line][1] = true;
  }
  // Requires all four: each line has both an off-hook and an on-hook event.
  EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);
}

TEST(Scenario, FileErrorsNameTheFile) {
  Scenario s;
  std::string error;
  const std::string missing = testing::TempDir() + "no_such_scenario.scn";
  EXPECT_FALSE(LoadScenarioFile(missing, &s, &error));
  // Only the prefix is checked (rfind at position 0), because the rest of the message may vary.
  EXPECT_EQ(error.rfind(missing + ": cannot open the scenario file", 0), 0u) << error;

  const std::string path = testing::TempDir() + "bad_scenario.scn";
  std::ofstream(path) << "0 0 offhook\n1 0 hangup\n";
  EXPECT_FALSE(LoadScenarioFile(path, &s, &error));
  // A parse error from a file carries the path in place of the "test.scn" name.
  EXPECT_EQ(error, path + ":2: unknown event \"hangup\"");
  std::remove(path.c_str());
}


// Only a regular file of at most kMaxScenarioBytes is read: anything else is
// refused at once (a FIFO without waiting, /dev/zero without reading it).
TEST(Scenario, FilesThatAreNoScenarioTextAreRefused) {
  // The process id keeps the folder apart from other runs; mkdir fails if it already exists.
  const std::string folder = testing::TempDir() + "scenario_files_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string fifo = folder + "/fifo.scn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = folder + "/big.scn";
  {
    // Comment lines of 64 bytes up to just past the limit: the limit is
    // crossed on line 16385.
    std::ofstream out(big);
    // 2 + 61 + 1 = 64 bytes a line. With the limit at 1048576 = 16384 × 64, the loop writes 16385
    // lines, and the last one crosses the limit.
    const std::string line = "# " + std::string(61, 'x') + "\n";
    for (size_t written = 0; written <= kMaxScenarioBytes; written += line.size()) out << line;
  }
  const std::string fits = folder + "/fits.scn";
  {
    std::ofstream out(fits);
    // The 13 bytes of "\n0 0 offhook\n" bring the file to exactly kMaxScenarioBytes, so a file at
    // the limit must load. The first line is all '#', which makes it a comment.
    out << std::string(kMaxScenarioBytes - 13, '#') << "\n0 0 offhook\n";
  }
  struct Case {
    std::string path;
    std::string error;  // empty: loads
  };
  // A folder, a FIFO and /dev/zero are each refused with the kind of file named, and the oversized
  // file fails with the line where it crossed the limit.
  const Case cases[] = {
      {folder, folder + ": cannot open the scenario file (not a regular file but a folder)"},
      {fifo, fifo + ": cannot open the scenario file (not a regular file but a FIFO)"},
      {"/dev/zero", "/dev/zero: cannot open the scenario file (not a regular file but a device)"},
      {big, big + ":16385: the scenario is longer than 1048576 bytes"},
      {fits, ""},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    // The return value must be true exactly when no error is expected, and the message must match,
    // staying empty on success.
    EXPECT_EQ(LoadScenarioFile(c.path, &s, &error), c.error.empty()) << c.path;
    EXPECT_EQ(error, c.error);
  }
  // Removes the FIFO and the test files along with the folder.
  std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace trv
