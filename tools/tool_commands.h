// trvtool's subcommands. Each takes the arguments that follow its name and
// returns the process exit status: 0 on success, 2 for bad arguments or bad
// input, an output that could not be written, or any other failure.
#pragma once

#include <string>

namespace trv {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 2;

int RunEncode(int argc, char** argv);
int RunDecode(int argc, char** argv);
int RunAnalyze(int argc, char** argv);
int RunRender(int argc, char** argv);

// Prints "trvtool: <subject>: <problem>" on standard error and gives
// kExitFailure, so a command can `return ReportFailure(...)`.
int ReportFailure(const std::string& subject, const std::string& problem);
// Prints "trvtool: <subject>: <note>" on standard error; the run goes on.
void ReportNote(const std::string& subject, const std::string& note);
// True when `path` ends in ".wav", in any letter case.
bool HasWavExtension(const std::string& path);

}  // namespace trv
