// Virtual-box scenarios: what happens on the two telephone lines, and when.
//
// One event per text line:
//   <seconds> <line> <event> [arguments]
//     offhook | onhook
//     ring <seconds>
//     cid sdmf <MMDDHHMM> <number>
//     cid mdmf <MMDDHHMM> <number> [<name words>]
//     cid dtmf <keys>
//     dtmf <keys> [<on ms> <off ms>]          keys 0-9 * # A-D, 100/100 ms unless given
//     speech <seconds>
//     tone <hz> <seconds> [<peak>]
//     wav <file.wav> [<seconds>]
//     unplug | plug
//   <seconds> end | loop
// A word that begins with '#' starts a comment, except the keys of a dtmf
// event (so "dtmf #1" sends the hash key). Times never go backwards; nothing
// follows end or loop. Lines start on hook and plugged; a hook state holds
// from its event on; after loop the scenario starts again from time 0.
// A UTF-8 byte-order mark before the first line is skipped. Times and
// durations are at most kMaxScenarioSeconds.
//
// An unplugged line has neither loop current nor line voltage, and the box's
// hook detector reads a line without voltage as it reads an off-hook one: an
// unplugged line's status bit says off hook whatever its own hook state, so
// the card's line test finds it OPEN. Its hook state shows again once it is
// plugged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

enum class ScenarioEventKind {
  kOffHook,
  kOnHook,
  kRing,
  kCidSdmf,
  kCidMdmf,
  kCidDtmf,
  kDtmf,
  kSpeech,
  kTone,
  kWav,
  kUnplug,
  kPlug,
};

struct ScenarioEvent {
  double seconds = 0;          // start time
  uint32_t line = 0;           // 0 or 1
  ScenarioEventKind kind = ScenarioEventKind::kOffHook;
  double duration = 0;         // ring, speech, tone; wav: 0 = the whole file
  std::string keys;            // dtmf, cid dtmf
  uint32_t on_ms = 100;        // dtmf
  uint32_t off_ms = 100;       // dtmf
  std::string date_time;       // cid sdmf / mdmf: MMDDHHMM
  std::string number;          // cid sdmf / mdmf
  std::string name;            // cid mdmf: the name words joined by single blanks
  double frequency_hz = 0;     // tone
  int32_t peak = 0;            // tone: 0 = the default level
  std::string file;            // wav, as written in the scenario
  uint32_t source_line = 0;    // line of the scenario text, from 1
};

enum class ScenarioEnding { kNone, kEnd, kLoop };

// A day: far longer than any test needs, and short enough that a scenario
// stays a size the box can render.
constexpr double kMaxScenarioSeconds = 86400.0;

// The status byte from `seconds` on, until the next step.
struct StatusStep {
  double seconds = 0;
  uint8_t status = 0;
};

struct Scenario {
  std::string source;                 // file name, or a name for a built-in text
  std::vector<ScenarioEvent> events;  // in time order
  ScenarioEnding ending = ScenarioEnding::kNone;
  double ending_seconds = 0;
  // The status byte's changes in time order, made by ParseScenario from the
  // hook and plug events; before the first step the byte is 0.
  std::vector<StatusStep> status_steps;
};

// Parses a whole scenario text. On failure returns false and sets `error` to
// "<source>:<line>: <problem>"; `scenario` is then left unchanged.
bool ParseScenario(std::string_view text, std::string_view source, Scenario* scenario,
                   std::string* error);
// Reads and parses a scenario file; a file that cannot be read is an error
// naming the file. Only a regular file is read (a folder, FIFO or device is
// refused), and one longer than kMaxScenarioBytes is refused as
// "<file>:<line>: ..." with the line where the limit was crossed.
constexpr size_t kMaxScenarioBytes = 1 << 20;
bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error);

// Status-driver byte of the scenario at `seconds` after its time 0: bit 2 set
// while line 0 is off hook or unplugged, bit 1 the same for line 1. Looked up
// in the scenario's status steps: O(log n) in its number of events.
uint8_t StatusByteAt(const Scenario& scenario, double seconds);

}  // namespace trv
