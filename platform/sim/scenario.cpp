/*
 * Parses scenario text line by line into time-ordered events, then derives the status-byte
 * timeline from the hook and plug events. Each line is split into blank-separated words and
 * comment words are dropped. The rest is read as a time followed by either end/loop or a line
 * number and an event. The Take helpers check each argument and record the first fault in a
 * LineParser, which ParseScenario turns into a "source:line: problem" error before stopping.
 * LoadScenarioFile reads a bounded file into memory and hands it to ParseScenario. StatusByteAt
 * looks up the derived steps, folding the time into the pass length when the scenario loops.
 */
#include "platform/sim/scenario.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/file_open.h"
#include "platform/status_driver_protocol.h"

namespace trv {

namespace {

constexpr size_t kMaxCidFieldChars = 31;   // what one caller-ID field can carry
constexpr double kMaxToneHz = 4000.0;      // half the line's sample rate
constexpr uint32_t kMaxKeyMs = 10000;
constexpr int32_t kMaxPeak = 32767;

// Take does no bounds check, so callers test More first. Fail keeps only the first problem and
// always returns false, so a caller can return its result directly.
struct LineParser {
  std::vector<std::string_view> words;
  size_t next = 0;
  std::string problem;  // set on the first fault

  bool Failed() const { return !problem.empty(); }
  bool Fail(std::string text) {
    if (problem.empty()) problem = std::move(text);
    return false;
  }
  bool More() const { return next < words.size(); }
  std::string_view Take() { return words[next++]; }
};

// Built by appending: GCC 12's -Wrestrict takes "\"" + std::string(...) for
// an overlapping copy when optimising for Release.
std::string Quoted(std::string_view word) {
  std::string quoted;
  quoted.reserve(word.size() + 2);
  quoted.push_back('"');
  quoted.append(word);
  quoted.push_back('"');
  return quoted;
}

// The blanks are space, tab and carriage return, so a CRLF line loses its '\r'. Runs of blanks
// give no empty words, and a blank line gives no words at all.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// Drops the words from the first comment on; `keys_word` is the position of
// a dtmf event's keys, where a leading '#' is the hash key.
void DropComment(std::vector<std::string_view>& words) {
  // For the words "2 0 dtmf #1 # x", keys_word is 3, so "#1" is kept and the words are cut at the
  // later "#", leaving four words.
  size_t keys_word = SIZE_MAX;
  if (words.size() > 3 && words[2] == "dtmf") keys_word = 3;
  if (words.size() > 4 && words[2] == "cid" && words[3] == "dtmf") keys_word = 4;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != keys_word && words[i].front() == '#') {
      words.resize(i);
      return;
    }
  }
}

bool ParseSeconds(std::string_view word, double* value) {
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // The whole word must be the number. Trailing characters, infinity, NaN and negatives are
  // refused, but 0 passes, so callers that need a positive value check it themselves.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v) || v < 0) {
    return false;
  }
  *value = v;
  return true;
}

// With %g the limit of 86400 prints as "86400", without a fraction.
std::string LimitText() {
  char text[32];
  std::snprintf(text, sizeof text, "%g", kMaxScenarioSeconds);
  return text;
}

// Refuses a sign, trailing characters, and values beyond uint32_t, such as "4294967296".
bool ParseUnsigned(std::string_view word, uint32_t* value) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  *value = v;
  return true;
}

bool IsKey(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

// A duration must be above 0 and at most kMaxScenarioSeconds. For example "ring 0" fails with:
// ring: bad duration "0" (seconds above 0 expected).
bool TakeDuration(LineParser& p, const char* what, double* seconds) {
  if (!p.More()) return p.Fail(std::string(what) + " needs <seconds>");
  std::string_view word = p.Take();
  if (!ParseSeconds(word, seconds) || *seconds <= 0) {
    return p.Fail(std::string(what) + ": bad duration " + Quoted(word) +
                  " (seconds above 0 expected)");
  }
  if (*seconds > kMaxScenarioSeconds) {
    return p.Fail(std::string(what) + ": duration " + Quoted(word) + " is over the limit of " +
                  LimitText() + " s");
  }
  return true;
}

// The keys are a single word, and every character must be a key, so "12x" fails at 'x'.
bool TakeKeys(LineParser& p, const char* what, std::string* keys) {
  if (!p.More()) return p.Fail(std::string(what) + " needs <keys>");
  std::string_view word = p.Take();
  for (char c : word) {
    if (!IsKey(c)) {
      return p.Fail(std::string(what) + ": bad key '" + std::string(1, c) + "' in " + Quoted(word) +
                    " (keys are 0-9 * # A-D)");
    }
  }
  *keys = std::string(word);
  return true;
}

// Takes the word without checking More, so both callers check it before calling. The accepted
// range is 1 to 10000 ms.
bool TakeKeyTime(LineParser& p, const char* what, uint32_t* ms) {
  std::string_view word = p.Take();
  if (!ParseUnsigned(word, ms) || *ms == 0 || *ms > kMaxKeyMs) {
    return p.Fail(std::string("dtmf: bad ") + what + " time " + Quoted(word) +
                  " (1 to 10000 ms expected)");
  }
  return true;
}

// The date is checked only for being eight digits, not for a real month or day. The number may be
// any word of up to 31 characters.
bool TakeCallerFields(LineParser& p, const char* what, ScenarioEvent* ev) {
  if (!p.More()) return p.Fail(std::string(what) + " needs <MMDDHHMM> <number>");
  std::string_view date = p.Take();
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string_view::npos) {
    return p.Fail(std::string(what) + ": bad date and time " + Quoted(date) +
                  " (8 digits MMDDHHMM expected)");
  }
  if (!p.More()) return p.Fail(std::string(what) + " needs <number>");
  std::string_view number = p.Take();
  if (number.size() > kMaxCidFieldChars) {
    return p.Fail(std::string(what) + ": number " + Quoted(number) + " is longer than 31 characters");
  }
  ev->date_time = std::string(date);
  ev->number = std::string(number);
  return true;
}

bool ParseCid(LineParser& p, ScenarioEvent* ev) {
  if (!p.More()) return p.Fail("cid needs sdmf, mdmf or dtmf");
  std::string_view form = p.Take();
  if (form == "sdmf") {
    ev->kind = ScenarioEventKind::kCidSdmf;
    return TakeCallerFields(p, "cid sdmf", ev);
  }
  if (form == "mdmf") {
    ev->kind = ScenarioEventKind::kCidMdmf;
    if (!TakeCallerFields(p, "cid mdmf", ev)) return false;
    // All remaining words form the name, joined by single blanks, so "A   B" becomes "A B". The
    // 31-character limit applies to the joined name.
    while (p.More()) {
      if (!ev->name.empty()) ev->name.push_back(' ');
      ev->name.append(p.Take());
    }
    if (ev->name.size() > kMaxCidFieldChars) {
      return p.Fail("cid mdmf: name " + Quoted(ev->name) + " is longer than 31 characters");
    }
    return true;
  }
  if (form == "dtmf") {
    ev->kind = ScenarioEventKind::kCidDtmf;
    return TakeKeys(p, "cid dtmf", &ev->keys);
  }
  return p.Fail("unknown caller-ID form " + Quoted(form) + " (sdmf, mdmf or dtmf expected)");
}

// The frequency must be above 0 and below 4000 Hz. The optional peak must be 1 to 32767; without
// it, peak stays 0.
bool ParseTone(LineParser& p, ScenarioEvent* ev) {
  ev->kind = ScenarioEventKind::kTone;
  if (!p.More()) return p.Fail("tone needs <hz> <seconds>");
  std::string_view hz = p.Take();
  if (!ParseSeconds(hz, &ev->frequency_hz) || ev->frequency_hz <= 0 ||
      ev->frequency_hz >= kMaxToneHz) {
    return p.Fail("tone: bad frequency " + Quoted(hz) + " (above 0 and below 4000 Hz expected)");
  }
  if (!TakeDuration(p, "tone", &ev->duration)) return false;
  if (p.More()) {
    std::string_view peak = p.Take();
    uint32_t value = 0;
    if (!ParseUnsigned(peak, &value) || value == 0 || value > static_cast<uint32_t>(kMaxPeak)) {
      return p.Fail("tone: bad peak " + Quoted(peak) + " (1 to 32767 expected)");
    }
    ev->peak = static_cast<int32_t>(value);
  }
  return true;
}

// Reads the event word and its arguments into `ev`.
bool ParseLineEvent(LineParser& p, ScenarioEvent* ev) {
  // Events without arguments fall through to the final return. Any word left over is then reported
  // by ParseScenario as unexpected.
  if (!p.More()) return p.Fail("missing event after the line number");
  std::string_view event = p.Take();
  if (event == "offhook") {
    ev->kind = ScenarioEventKind::kOffHook;
  } else if (event == "onhook") {
    ev->kind = ScenarioEventKind::kOnHook;
  } else if (event == "unplug") {
    ev->kind = ScenarioEventKind::kUnplug;
  } else if (event == "plug") {
    ev->kind = ScenarioEventKind::kPlug;
  } else if (event == "ring") {
    ev->kind = ScenarioEventKind::kRing;
    return TakeDuration(p, "ring", &ev->duration);
  } else if (event == "speech") {
    ev->kind = ScenarioEventKind::kSpeech;
    return TakeDuration(p, "speech", &ev->duration);
  } else if (event == "cid") {
    return ParseCid(p, ev);
  } else if (event == "dtmf") {
    ev->kind = ScenarioEventKind::kDtmf;
    if (!TakeKeys(p, "dtmf", &ev->keys)) return false;
    // The on and off times come only as a pair. Without them the 100 ms defaults of ScenarioEvent
    // stay.
    if (p.More()) {
      if (!TakeKeyTime(p, "on", &ev->on_ms)) return false;
      if (!p.More()) return p.Fail("dtmf: <on ms> needs <off ms> after it");
      return TakeKeyTime(p, "off", &ev->off_ms);
    }
  } else if (event == "tone") {
    return ParseTone(p, ev);
  } else if (event == "wav") {
    ev->kind = ScenarioEventKind::kWav;
    if (!p.More()) return p.Fail("wav needs <file.wav>");
    ev->file = std::string(p.Take());
    if (p.More()) return TakeDuration(p, "wav", &ev->duration);
  } else {
    return p.Fail("unknown event " + Quoted(event));
  }
  return true;
}

// The status byte after each event that changes it. A line's bit is set
// while it is off hook or unplugged: without line voltage the box's hook
// detector reads the line as off hook.
std::vector<StatusStep> StatusSteps(const std::vector<ScenarioEvent>& events) {
  std::vector<StatusStep> steps;
  bool off_hook[2] = {false, false};
  bool unplugged[2] = {false, false};
  uint8_t status = 0;
  for (const ScenarioEvent& ev : events) {
    const uint32_t line = ev.line & 1;
    switch (ev.kind) {
      case ScenarioEventKind::kOffHook: off_hook[line] = true; break;
      case ScenarioEventKind::kOnHook: off_hook[line] = false; break;
      case ScenarioEventKind::kUnplug: unplugged[line] = true; break;
      case ScenarioEventKind::kPlug: unplugged[line] = false; break;
      // Events other than hook and plug events leave the status unchanged and add no step.
      default: continue;
    }
    uint8_t next = 0;
    if (off_hook[0] || unplugged[0]) next = static_cast<uint8_t>(next | kStatusLine0OffHook);
    if (off_hook[1] || unplugged[1]) next = static_cast<uint8_t>(next | kStatusLine1OffHook);
    // A change that leaves the byte as it was adds no step. An example is unplugging a line that
    // is already off hook.
    if (next == status) continue;
    status = next;
    // Events at the same moment leave one step: the last state wins.
    if (!steps.empty() && steps.back().seconds == ev.seconds) {
      steps.back().status = status;
    } else {
      steps.push_back({ev.seconds, status});
    }
  }
  return steps;
}

std::string NumberText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

bool ParseScenario(std::string_view text, std::string_view source, Scenario* scenario,
                   std::string* error) {
  Scenario parsed;
  parsed.source = std::string(source);
  // Editors on some systems start a UTF-8 text with a byte-order mark.
  constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
  // The mark is skipped only at the very start of the text.
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  double previous_seconds = 0;
  bool ended = false;
  uint32_t line_number = 0;
  size_t pos = 0;
  // Using <= also visits a last line without a newline. A text ending in '\n' yields a final empty
  // line, which is skipped.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_number;

    LineParser p;
    p.words = SplitWords(line);
    DropComment(p.words);
    if (p.words.empty()) continue;

    double seconds = 0;
    std::string_view time_word = p.Take();
    // After end or loop, every further line with words fails, even a valid one.
    if (ended) {
      p.Fail("nothing may follow end or loop");
    } else if (!ParseSeconds(time_word, &seconds)) {
      p.Fail("bad time " + Quoted(time_word) + " (seconds, 0 or more, expected)");
    } else if (seconds > kMaxScenarioSeconds) {
      p.Fail("time " + Quoted(time_word) + " is over the limit of " + LimitText() + " s");
    } else if (seconds < previous_seconds) {
      p.Fail("time " + NumberText(seconds) + " goes back before " + NumberText(previous_seconds));
    } else if (!p.More()) {
      p.Fail("missing line number or end/loop after the time");
    } else {
      std::string_view second = p.Take();
      if (second == "end" || second == "loop") {
        parsed.ending = second == "end" ? ScenarioEnding::kEnd : ScenarioEnding::kLoop;
        parsed.ending_seconds = seconds;
        ended = true;
        // A pass must hold at least one sample of the box's 8 kHz stream,
        // or rendering it would never move on.
        if (parsed.ending == ScenarioEnding::kLoop && seconds < 1.0 / 8000) {
          p.Fail("loop needs a time of at least 1/8000 s");
        }
      } else if (second != "0" && second != "1") {
        p.Fail("bad line " + Quoted(second) + " (0 or 1 expected)");
      } else {
        ScenarioEvent ev;
        ev.seconds = seconds;
        ev.line = second == "0" ? 0 : 1;
        ev.source_line = line_number;
        // A failed event is not stored; its fault is reported just below.
        if (ParseLineEvent(p, &ev)) parsed.events.push_back(std::move(ev));
      }
    }
    // Words left after a complete line fail, so "1 0 onhook now" reports unexpected "now".
    if (!p.Failed() && p.More()) p.Fail("unexpected " + Quoted(p.Take()));
    if (p.Failed()) {
      if (error != nullptr) {
        *error = std::string(source) + ":" + std::to_string(line_number) + ": " + p.problem;
      }
      return false;
    }
    previous_seconds = seconds;
  }
  // Steps are derived once here. The caller's scenario is written only on success, so a failed
  // parse leaves it as it was.
  parsed.status_steps = StatusSteps(parsed.events);
  *scenario = std::move(parsed);
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error) {
  auto fail = [&](const std::string& problem) {
    if (error != nullptr) *error = path + ": " + problem;
    return false;
  };
  std::string open_error;
  const int fd = OpenRegularInput(path, FileLinks::kFollow, &open_error);
  if (fd < 0) {
    const std::string verb = "cannot open: ";
    // Drops a leading "cannot open: " from the opener's message so the final error does not say it
    // twice.
    if (open_error.rfind(verb, 0) == 0) open_error.erase(0, verb.size());
    return fail("cannot open the scenario file (" + open_error + ")");
  }
  // One byte past the limit is read, so that a file too big is seen as such
  // without reading all of it.
  std::string text(kMaxScenarioBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int why = errno;
      ::close(fd);
      return fail(std::string("cannot read the scenario file (") + std::strerror(why) + ")");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kMaxScenarioBytes) {
    const size_t line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error != nullptr) {
      *error = path + ":" + std::to_string(line) + ": the scenario is longer than " +
               std::to_string(kMaxScenarioBytes) + " bytes";
    }
    return false;
  }
  text.resize(got);
  return ParseScenario(text, path, scenario, error);
}

uint8_t StatusByteAt(const Scenario& scenario, double seconds) {
  double t = seconds < 0 ? 0 : seconds;
  // The ending_seconds > 0 test keeps fmod away from a zero divisor. With a 10 s loop, t = 25 maps
  // to 5.
  if (scenario.ending == ScenarioEnding::kLoop && scenario.ending_seconds > 0) {
    t = std::fmod(t, scenario.ending_seconds);
  }
  const std::vector<StatusStep>& steps = scenario.status_steps;
  // The last step at or before t.
  auto after = std::upper_bound(steps.begin(), steps.end(), t,
                                [](double at, const StatusStep& step) { return at < step.seconds; });
  return after == steps.begin() ? 0 : std::prev(after)->status;
}

}  // namespace trv
