/*
 * Prints the tool's messages as "trvtool: subject: text" on standard error and checks a path's
 * extension by lowering only its last four characters, so "a.WAV" matches and "wav" alone is too
 * short.
 */
#include <cctype>
#include <cstdio>

#include "tools/tool_commands.h"

namespace trv {

int ReportFailure(const std::string& subject, const std::string& problem) {
  std::fprintf(stderr, "trvtool: %s: %s\n", subject.c_str(), problem.c_str());
  return kExitFailure;
}

void ReportNote(const std::string& subject, const std::string& note) {
  std::fprintf(stderr, "trvtool: %s: %s\n", subject.c_str(), note.c_str());
}

bool HasWavExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

}  // namespace trv
