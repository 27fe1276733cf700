// What the card library gives a program to link against: nothing outside the
// trv namespace.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

// The strongly defined global symbols of an archive, demangled ("T", "D",
// "B" and "R"; weak instances of templates belong to whoever made them).
std::vector<std::string> DefinedGlobals(const std::string& archive, const char* nm_options = "-C -g") {
  std::vector<std::string> symbols;
  const std::string command =
      std::string("nm ") + nm_options + " --defined-only '" + archive + "' 2>/dev/null";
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
  // AddressSanitizer defines an indicator beside each global, named after the
  // global's mangled name, which nm does not demangle.
  const std::string asan_indicator = "__odr_asan.";
  if (symbol.rfind(asan_indicator, 0) == 0) {
    return symbol.compare(asan_indicator.size(), 7, "_ZN3trv") == 0;
  }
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

// The names of the functions trvcard.h declares: each trv_ word followed by
// an opening parenthesis (macros are upper case and so not counted).
std::set<std::string> DeclaredCFunctions(const std::string& header) {
  std::ifstream in(header);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::set<std::string> names;
  for (size_t at = source.find("trv_"); at != std::string::npos; at = source.find("trv_", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_')) {
      continue;
    }
    size_t end = at;
    while (end < source.size() &&
           (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) {
      ++end;
    }
    if (end < source.size() && source[end] == '(') names.insert(source.substr(at, end - at));
  }
  return names;
}

TEST(Exports, TheSharedLibraryExportsExactlyTheFunctionsOfTheCHeader) {
  const std::vector<std::string> exported =
      DefinedGlobals(std::string(TRV_BINARY_DIR) + "/libtrvcard.so", "-D");
  const std::set<std::string> declared =
      DeclaredCFunctions(std::string(TRV_TEST_DATA_DIR) + "/../../capi/trvcard.h");
  // Empty lists mean nm or the header read failed.
  ASSERT_FALSE(exported.empty());
  ASSERT_GT(declared.size(), 20u);
  EXPECT_EQ(std::set<std::string>(exported.begin(), exported.end()), declared);
  EXPECT_EQ(exported.size(), declared.size()) << "a name exported twice";
}

}  // namespace
}  // namespace trv
