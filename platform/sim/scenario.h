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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct Scenario {
  std::string source;                 // file name, or a name for a built-in text
  std::vector<ScenarioEvent> events;  // in time order
  ScenarioEnding ending = ScenarioEnding::kNone;
  double ending_seconds = 0;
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
// while line 0 is off hook, bit 1 set while line 1 is off hook.
uint8_t StatusByteAt(const Scenario& scenario, double seconds);
