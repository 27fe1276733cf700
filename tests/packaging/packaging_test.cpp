// What is installed beside the programs: the manual pages keep up with the
// programs' own usage and environment, render without a warning, and
// trvtool's bash completion offers the commands, options and files it should.
// The pages are rendered with groff and the completion run in bash with the
// bash-completion package; a machine without them skips those checks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/alsa_device_choice.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

const std::string kSourceDir = std::string(TRV_TEST_DATA_DIR) + "/../..";
const std::string kBashCompletion = "/usr/share/bash-completion/bash_completion";

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `command` in the shell; its standard output (and standard error, when
// the command sends it there) goes to `*output`. The exit status, -1 when it
// did not exit.
int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProgramFound(const char* name) {
  std::string ignored;
  return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &ignored) == 0;
}

// `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A word as a manual page writes it: roff needs its hyphens escaped.
std::string AsRoff(const std::string& word) { return ReplaceAll(word, "-", "\\-"); }

bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The commands ("  trvtool NAME ...") and options ("-x", "--name", after a
// blank or "[") that a usage text names.
std::set<std::string> UsageWords(const std::string& usage) {
  std::set<std::string> words;
  std::istringstream lines(usage);
  const std::string command_start = "  trvtool ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(command_start, 0) != 0) continue;
    size_t end = command_start.size();
    while (end < line.size() && IsLowerOrDigit(line[end])) ++end;
    if (end > command_start.size()) words.insert(line.substr(command_start.size(), end - command_start.size()));
  }
  for (size_t at = 0; at + 1 < usage.size(); ++at) {
    if (usage[at] != '-' || (at > 0 && usage[at - 1] != ' ' && usage[at - 1] != '[')) continue;
    size_t end = at + (usage[at + 1] == '-' ? 2 : 1);
    if (end >= usage.size() || usage[end] < 'a' || usage[end] > 'z') continue;
    while (end < usage.size() && IsLowerOrDigit(usage[end])) ++end;
    words.insert(usage.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string ManPage(const std::string& program) { return kSourceDir + "/docs/man/" + program + ".1"; }

// Every command and option that a program's --help names has its place in
// its page, so a new option cannot go undocumented.
TEST(ManPages, EachPageNamesEveryCommandAndOptionOfItsUsage) {
  for (const char* program : {"trvtool", "trvrecord"}) {
    SCOPED_TRACE(program);
    std::string usage;
    ASSERT_EQ(RunCommand(Quote(std::string(TRV_BINARY_DIR) + "/" + program) + " --help", &usage), 0);
    const std::set<std::string> words = UsageWords(usage);
    ASSERT_GE(words.size(), 6u) << usage;  // the usage was read at all
    const std::string page = ReadText(ManPage(program));
    ASSERT_FALSE(page.empty());
    for (const std::string& word : words) {
      EXPECT_NE(page.find(AsRoff(word)), std::string::npos) << word << " is not in " << program << ".1";
    }
  }
}

// The console's switches are its environment variables: each is in its page
// and in the README.
TEST(ManPages, TheConsolesPageAndTheReadmeNameEveryVariable) {
  const std::string page = ReadText(ManPage("trv2test"));
  const std::string readme = ReadText(kSourceDir + "/README.md");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(readme.empty());
  for (const char* variable :
       {"TRV_BOX", "TRV_SIM_SCENARIO", "TRV_SPEAKER", kCaptureDeviceVariable, kOutputDeviceVariable}) {
    EXPECT_NE(page.find(AsRoff(variable)), std::string::npos) << variable << " is not in trv2test.1";
    EXPECT_NE(readme.find(variable), std::string::npos) << variable << " is not in README.md";
  }
}

TEST(ManPages, RenderWithoutAWarning) {
  if (!ProgramFound("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* program : {"trv2test", "trvtool", "trvrecord"}) {
    SCOPED_TRACE(program);
    std::string warnings;
    EXPECT_EQ(RunCommand("groff -ww -man -Tutf8 " + Quote(ManPage(program)) + " 2>&1 >/dev/null", &warnings), 0);
    EXPECT_EQ(warnings, "");
    // The page says something under each of its headings.
    std::string text;
    ASSERT_EQ(RunCommand("groff -man -Tascii -P-cbou " + Quote(ManPage(program)) + " 2>/dev/null", &text), 0);
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"}) {
      EXPECT_NE(text.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    }
  }
}

// The completions bash offers for `line` (the word being completed is the
// last one, empty after a blank), in the current folder, sorted.
std::set<std::string> Complete(const std::string& line) {
  const std::string script =
      "source " + Quote(kBashCompletion) + "; source " + Quote(kSourceDir + "/packaging/completion/trvtool") +
      "; line=" + Quote(line) +
      "; read -ra COMP_WORDS <<< \"$line\"; [[ $line == *' ' ]] && COMP_WORDS+=('');"
      " COMP_LINE=$line; COMP_POINT=${#line}; COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
      " _trvtool trvtool \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\";"
      " printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string output;
  EXPECT_EQ(RunCommand("bash --norc --noprofile -c " + Quote(ReplaceAll(script, "'", "'\\''")),
                       &output),
            0)
      << line;
  std::set<std::string> words;
  std::istringstream lines(output);
  for (std::string word; std::getline(lines, word);) {
    if (!word.empty()) words.insert(word);
  }
  return words;
}

TEST(TrvtoolCompletion, OffersCommandsOptionsAndTheRightFiles) {
  if (access(kBashCompletion.c_str(), R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed";
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  for (const char* name : {"call.wav", "LOUD.WAV", "notes.txt", "demo.scenario"}) std::ofstream{name};
  std::filesystem::create_directory("calls");

  const std::set<std::string> all_files = {"call.wav", "LOUD.WAV", "notes.txt", "demo.scenario", "calls"};
  const std::set<std::string> wav_files = {"call.wav", "LOUD.WAV", "calls"};
  const struct {
    std::string line;
    std::set<std::string> offered;
  } cases[] = {
      {"trvtool ", {"encode", "decode", "analyze", "render", "--help", "-h", "--version"}},
      {"trvtool de", {"decode"}},
      {"trvtool encode -", {"--frames", "--help", "-h", "--version"}},
      {"trvtool decode --", {"--frames", "--agc", "--help", "--version"}},
      {"trvtool analyze -", {"-j", "--onhook", "--record0", "--record1", "--help", "-h", "--version"}},
      {"trvtool render -", {"--help", "-h", "--version"}},
      {"trvtool decode --agc ", {"0", "1", "2", "3"}},
      {"trvtool encode ", all_files},
      {"trvtool encode call.wav ", all_files},
      {"trvtool encode - out.gsm ", {}},
      {"trvtool decode --agc 2 in.gsm ", all_files},
      {"trvtool decode --agc 2 in.gsm out.wav ", {}},
      {"trvtool analyze ", wav_files},
      {"trvtool analyze -j 2 call.wav ", wav_files},
      {"trvtool analyze --record0 ", all_files},
      {"trvtool render ", all_files},
      {"trvtool render demo.scenario ", wav_files},
      {"trvtool render demo.scenario out.wav ", {}},
      {"trvtool frobnicate ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << "[" << c.line << "]";

  // -j offers the numbers from 1 to the core count that nproc gives.
  std::string cores;
  ASSERT_EQ(RunCommand("nproc", &cores), 0);
  std::set<std::string> counts;
  for (int n = 1; n <= std::stoi(cores); ++n) counts.insert(std::to_string(n));
  EXPECT_EQ(Complete("trvtool analyze -j "), counts);
}

}  // namespace

}  // namespace trv
