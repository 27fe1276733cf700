/*
 * Tests console text output: GbkToUtf8 turns GBK bytes into UTF-8, leaving ASCII and a trailing
 * lone lead byte as they are. LocaleIsGbk decides from the locale variables whether ConsolePrintf
 * passes GBK text through or converts it. LocaleGuard sets those variables for one case and
 * restores them after, while CaptureConsole collects what is printed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "platform/console.h"
#include "../support/capture_console.h"

namespace trv {

namespace {

// "没有找到声卡，Not Find Sound Card" as the program stores it.
const char kGbkText[] = "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xf9\xbf\xa8\xa3\xac" "Not Find Sound Card";
const char kUtf8Text[] = "没有找到声卡，Not Find Sound Card";

class LocaleGuard {
 public:
  LocaleGuard(const char* lc_all, const char* lang) {
    Save("LC_ALL", lc_all);
    // LC_CTYPE is always unset so that only LC_ALL and LANG decide each case; a value left from
    // the host would otherwise sit between them.
    Save("LC_CTYPE", nullptr);
    Save("LANG", lang);
  }
  ~LocaleGuard() {
    for (auto& [name, value] : saved_) {
      if (value.has_value()) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
  }

 private:
  void Save(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ConsoleText, GbkTextsBecomeUtf8) {
  EXPECT_EQ(GbkToUtf8(kGbkText), kUtf8Text);
  EXPECT_EQ(GbkToUtf8("plain ASCII\n"), "plain ASCII\n");
  // A lone lead byte at the end is not GBK: it passes through unchanged.
  EXPECT_EQ(GbkToUtf8("ab\xc3"), "ab\xc3");
}

TEST(ConsoleText, OutputIsConvertedUnlessTheLocaleIsAGbOne) {
  struct Case {
    const char* lc_all;
    const char* lang;
    bool gbk;
  } cases[] = {
      {nullptr, "en_US.UTF-8", false}, {nullptr, "zh_CN.GBK", true},    {nullptr, "zh_CN.gb2312", true},
      {"zh_CN.GB18030", "en_US.UTF-8", true}, {"C.UTF-8", "zh_CN.GBK", false}, {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    LocaleGuard guard(c.lc_all, c.lang);
    CaptureConsole console;
    EXPECT_EQ(LocaleIsGbk(), c.gbk) << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-");
    ConsolePrintf("\n%s", kGbkText);
    EXPECT_EQ(console.Output(), std::string("\n") + (c.gbk ? kGbkText : kUtf8Text));
  }
}

TEST(ConsoleText, LongOutputIsWrittenWhole) {
  CaptureConsole console;
  std::string long_text(5000, 'x');
  // 5000 x's, then "|" and "42", make 5003 characters, the count ConsolePrintf returns.
  EXPECT_EQ(ConsolePrintf("%s|%d", long_text.c_str(), 42), 5003);
  EXPECT_EQ(console.Output(), long_text + "|42");
}

}  // namespace

}  // namespace trv
