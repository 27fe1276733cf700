// What the card library gives a program to link against: nothing outside the
// trv namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trv {
namespace {

// The strongly defined global symbols of an archive, demangled ("T", "D",
// "B" and "R"; weak instances of templates belong to whoever made them).
std::vector<std::string> DefinedGlobals(const std::string& archive) {
  std::vector<std::string> symbols;
  const std::string command = "nm -C --defined-only -g '" + archive + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // "<address> <type> <name>"
    const size_t type_at = text.find(' ');
    if (type_at == std::string::npos || type_at + 3 > text.size()) continue;
    const char type = text[type_at + 1];
    if (type != 'T' && type != 'D' && type != 'B' && type != 'R') continue;
    symbols.push_back(text.substr(type_at + 3));
  }
  pclose(pipe);
  return symbols;
}

bool InNamespace(const std::string& symbol) {
  for (const char* prefix : {"", "typeinfo for ", "typeinfo name for ", "vtable for ",
                             "guard variable for ", "VTT for "}) {
    if (symbol.rfind(std::string(prefix) + "trv::", 0) == 0) return true;
  }
  return false;
}

TEST(Exports, EveryGlobalSymbolOfTheLibrariesIsInTheNamespace) {
  for (const char* library : {"libtrvcard.a", "libtrvconsole.a"}) {
    const std::vector<std::string> symbols =
        DefinedGlobals(std::string(TRV_BINARY_DIR) + "/" + library);
    // An empty list means nm failed.
    EXPECT_FALSE(symbols.empty()) << library;
    for (const std::string& symbol : symbols) {
      EXPECT_TRUE(InNamespace(symbol)) << library << ": " << symbol;
    }
  }
}

}  // namespace
}  // namespace trv
