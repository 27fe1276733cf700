/*
 * Tests how the card settings are read. ApplyCardConfigText parses a text and, only when use_cfg
 * enables it, sets AgcMode, RingThreshold, PlayDevice and RingDetectDelayTime on Card and prints
 * three of them to the console. LoadCardConfig reads the relative file name CARD_CFG.TXT and
 * applies what it finds the same way. Every test starts from the values CardReset leaves and
 * captures the console, so both the settings and the printed text can be compared. The
 * parameterised cases pin down the parser's edge behaviour; the file tests pin down how much of a
 * file is read and what counts as a file at all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "card/card_config.h"
#include "state/card_context.h"
#include "../support/capture_console.h"
#include "../support/scratch_folder.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// The four values a settings text can change on Card.
struct Settings {
  int agc_mode;
  int ring_threshold;
  int play_device;
  int ring_detect_delay_time;
};

struct ConfigCase {
  const char* name;
  std::string text;
  Settings expected;
  bool prints;
};

// The values after reset: AGC mode 1, ring threshold 600, play device 1, and ring detect delay 0.
constexpr Settings kDefaults = {1, 600, 1, 0};

class CardConfigTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  CardReset card_reset_;
  CaptureConsole console_;
};

TEST_P(CardConfigTest, AppliesSettingsText) {
  const ConfigCase& c = GetParam();
  ApplyCardConfigText(c.text);
  EXPECT_EQ(Card.AgcMode, c.expected.agc_mode);
  EXPECT_EQ(Card.RingThreshold, c.expected.ring_threshold);
  EXPECT_EQ(Card.PlayDevice, c.expected.play_device);
  EXPECT_EQ(Card.RingDetectDelayTime, c.expected.ring_detect_delay_time);
  // Only AGC mode, play device and delay are printed; the ring threshold never appears in the
  // output.
  if (c.prints) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "\nAGC_MODE=%d\nPLAY_DEVICE=%d\nRING_DETECT_DELAY_TIME=%d",
                  c.expected.agc_mode, c.expected.play_device, c.expected.ring_detect_delay_time);
    EXPECT_EQ(console_.Output(), expected);
  } else {
    EXPECT_EQ(console_.Output(), "");
  }
}

// Puts `length` filler bytes before `tail`. For example, 991 bytes plus the 9 of "use_cfg=1" make
// exactly 1000.
std::string Padded(size_t length, const std::string& tail) {
  return std::string(length, 'x') + tail;
}

// Thresholds below 400 become 200 and those above 2000 become 2000. Only the low byte of use_cfg
// and agc_mode counts, so 256 disables, 257 enables and 300 gives 44; an empty value reads as -1,
// giving 255. Play device and delay keep their low two bits, so 6 gives 2 and 7 gives 3. Eight
// blanks before a value are skipped but nine give 0. A key matches inside a longer word, only its
// first occurrence counts, its value follows the next '=' even on a later line, and a zero byte
// does not end the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardConfigTest,
    ::testing::Values(
        ConfigCase{"Empty", "", kDefaults, false},
        ConfigCase{"NoUseCfg", "agc_mode=3", kDefaults, false},
        ConfigCase{"CaseIgnored", "USE_CFG=1\nRing_Threshold=900", {1, 900, 1, 0}, true},
        ConfigCase{"Threshold399", "use_cfg=1 ring_threshold=399", {1, 200, 1, 0}, true},
        ConfigCase{"Threshold400", "use_cfg=1 ring_threshold=400", {1, 400, 1, 0}, true},
        ConfigCase{"Threshold2000", "use_cfg=1 ring_threshold=2000", {1, 2000, 1, 0}, true},
        ConfigCase{"Threshold2001", "use_cfg=1 ring_threshold=2001", {1, 2000, 1, 0}, true},
        ConfigCase{"Threshold70000", "use_cfg=1 ring_threshold=70000", {1, 2000, 1, 0}, true},
        ConfigCase{"UseCfg256Disables", "use_cfg=256 agc_mode=3", kDefaults, false},
        ConfigCase{"UseCfg257Enables", "use_cfg=257 agc_mode=3", {3, 600, 1, 0}, true},
        ConfigCase{"AgcLowByte", "use_cfg=1 agc_mode=300", {44, 600, 1, 0}, true},
        ConfigCase{"AgcNotANumber", "use_cfg=1 agc_mode=abc", {0, 600, 1, 0}, true},
        ConfigCase{"PlayDeviceMasked", "use_cfg=1 play_device=6", {1, 600, 2, 0}, true},
        ConfigCase{"DelayMasked", "use_cfg=1 ring_detect_delay_time=7", {1, 600, 1, 3}, true},
        ConfigCase{"EightBlanks", "use_cfg=1 agc_mode=        5", {5, 600, 1, 0}, true},
        ConfigCase{"NineBlanks", "use_cfg=1 agc_mode=         5", {0, 600, 1, 0}, true},
        ConfigCase{"EqualsLastGivesMinusOne", "use_cfg=1 agc_mode=", {255, 600, 1, 0}, true},
        ConfigCase{"UseCfgEqualsLastEnables", "agc_mode=2 use_cfg=", {2, 600, 1, 0}, true},
        ConfigCase{"NoKeysPrintsDefaults", "use_cfg=1", kDefaults, true},
        ConfigCase{"KeyInsideWord", "use_cfg=1 xagc_mode=3", {3, 600, 1, 0}, true},
        ConfigCase{"FirstOccurrenceOnly", "use_cfg=1 agc_mode=2 agc_mode=3", {2, 600, 1, 0}, true},
        ConfigCase{"EqualsOnLaterLine", "use_cfg=1 agc_mode\nplay_device=2", {2, 600, 2, 0}, true},
        ConfigCase{"KeyWithoutEqualsIsAbsent", "use_cfg=1 agc_mode", kDefaults, true},
        ConfigCase{"UseCfgWithoutEqualsIsAbsent", "agc_mode=4 use_cfg", kDefaults, false},
        ConfigCase{"MinusSignGivesZero", "use_cfg=1 ring_detect_delay_time=-1", {1, 600, 1, 0}, true},
        ConfigCase{"WrapsOn32Bits", "use_cfg=1 agc_mode=4294967298", {2, 600, 1, 0}, true},
        ConfigCase{"EmbeddedZeroIsText", std::string("use_cfg=1\0agc_mode=7", 20), {7, 600, 1, 0}, true}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

class CardConfigFileTest : public ::testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
  }
  // Written in binary mode, so the file holds exactly these bytes, including any "\r\n".
  void WriteConfig(const std::string& text) {
    FILE* f = std::fopen("CARD_CFG.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ScratchFolder folder_;
  CaptureConsole console_;
};

TEST_F(CardConfigFileTest, MissingFileChangesAndPrintsNothing) {
  // With no file present, AgcMode keeps its reset value and nothing is printed.
  LoadCardConfig();
  EXPECT_EQ(Card.AgcMode, 1);
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(CardConfigFileTest, ReadsOnlyTheFirstThousandBytes) {
  // use_cfg ends exactly at byte 1000; the setting after it is never seen.
  WriteConfig(Padded(991, "use_cfg=1") + "agc_mode=9");
  LoadCardConfig();
  EXPECT_EQ(Card.AgcMode, 1);
  // use_cfg is inside the first 1000 bytes, so the defaults are printed, but the agc_mode after it
  // is never applied.
  EXPECT_EQ(console_.Output(), "\nAGC_MODE=1\nPLAY_DEVICE=1\nRING_DETECT_DELAY_TIME=0");
}

TEST_F(CardConfigFileTest, AppliesFileSettings) {
  WriteConfig("use_cfg=1\r\nagc_mode=2\r\nring_threshold=800\r\nplay_device=1\r\nring_detect_delay_time=1\r\n");
  LoadCardConfig();
  EXPECT_EQ(Card.AgcMode, 2);
  EXPECT_EQ(Card.RingThreshold, 800);
  EXPECT_EQ(Card.RingDetectDelayTime, 1);
}

// Only a regular file under the very name is read: a link is not followed,
// and a folder or a FIFO reads as no file at all, without waiting.
TEST_F(CardConfigFileTest, AnythingButARegularFileReadsAsNoFile) {
  {
    std::ofstream("elsewhere.txt") << "use_cfg=1 agc_mode=7";
  }
  // Each maker puts something other than a regular file under the name: a link to a file whose
  // settings would change AgcMode, a folder, or a FIFO.
  const std::function<int()> makers[] = {
      [] { return symlink("elsewhere.txt", "CARD_CFG.TXT"); },
      [] { return mkdir("CARD_CFG.TXT", 0755); },
      [] { return mkfifo("CARD_CFG.TXT", 0644); },
  };
  for (const auto& make : makers) {
    // Resetting before each maker keeps one case's result from hiding another's. The console
    // output is not reset, so every case must print nothing.
    ResetCardContext();
    ASSERT_EQ(make(), 0);
    LoadCardConfig();
    EXPECT_EQ(Card.AgcMode, 1);
    EXPECT_EQ(console_.Output(), "");
    // Removes the link, folder or FIFO so the next maker can create the name.
    std::filesystem::remove("CARD_CFG.TXT");
  }
}

TEST(ParseCfgNumber, ReadsLeadingDigits) {
  // An empty text gives -1, a leading blank stops the digits at once and gives 0, and 2147483648
  // wraps to INT32_MIN.
  EXPECT_EQ(ParseCfgNumber(""), -1);
  EXPECT_EQ(ParseCfgNumber("123abc"), 123);
  EXPECT_EQ(ParseCfgNumber(" 5"), 0);
  EXPECT_EQ(ParseCfgNumber("2147483648"), INT32_MIN);
}

}  // namespace

}  // namespace trv
