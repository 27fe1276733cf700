/*
 * Runs RunTestConsole in-process against a CaptureConsole that hands out typed keys and records
 * everything written, a FakeBox in place of the hardware, and the shared Card context. Each
 * fixture test works in a ScratchFolder, so the files the console makes stay there. Type's second
 * argument holds a key back across console pauses, and on_pause lets a test change Card state on a
 * chosen pass; this is how digits, caller IDs and file closes reach a running test. Run strips the
 * start-up lines and the closing PlayThreadClose line, so tests compare only menus and test
 * output.
 */
#include "console/test_console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "card/card.h"
#include "state/card_context.h"
#include "console/line_handoff.h"
#include "console/print_bits.h"
#include "../support/capture_console.h"
#include "../support/fake_box.h"
#include "../support/scratch_folder.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// A printf format with a single %d for the tested channel; Menu fills it in.
const char kMenu[] =
    "\n\n\n\t            TRV2 TEST V2.0\n\n"
    "                    1:\t  Test Hookstate and Dtmf\n"
    "                    2:\t  Test Dtmf\n"
    "                    3:\t  Test Monitor\n"
    "                    4:\t  Test VAD\n"
    "                    5:\t  Test Ring\n"
    "                    6:\t  Test FSK\n"
    "                    7:\t  Test Record file\n"
    "                    8:\t  Test Play File\n"
    "                    9:\t  Test ring signal\n"
    "                    J:\t  NetMonitor ON\n"
    "                    K:\t  NetMonitor OFF\n"
    "                    B:\t  Change TesTed channel %d\n"
    "                    C:\t  Record a pcm File Directly \n"
    "                    D:\t  Line Detect\n"
    "                    E:\t  GetvoiceActiveValue test\n"
    "                    0:\t  exit\n";

std::string Menu(int tested) {
  // Room for the format plus a few digits; the channels used here are 0 or 1, so one digit takes
  // the place of the two-character %d.
  char text[sizeof kMenu + 8];
  std::snprintf(text, sizeof text, kMenu, tested);
  return text;
}

// Searching again from at + 1 counts overlapping matches: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs the console in a scratch folder, so the files it writes stay there.
class TestConsoleTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before, and destroyed after, the folder, console and box below.
  CardReset card_reset_;
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
  }
  // gtest runs TearDown before the members are destroyed, so the card is stopped while the box and
  // console still exist, even when a test stopped early.
  void TearDown() override {
    EndCard();
  }

  // Runs the console to its end and returns everything it printed after the
  // start-up lines.
  std::string Run() {
    // EXPECT rather than ASSERT, so the output is still returned and shown when the exit is wrong.
    EXPECT_EQ(RunTestConsole(), 0);
    EXPECT_FALSE(Card.CardStarted);
    std::string out = console_.Output();
    // Key 0 stops the card, whose playback side says so last.
    const std::string stopped = "\nPlayThreadClose: OK";
    EXPECT_TRUE(out.ends_with(stopped)) << out;
    if (out.ends_with(stopped)) out.erase(out.size() - stopped.size());
    // Three newlines and a tab open the first menu; when there is no menu, the whole output is
    // returned.
    size_t menu = out.find("\n\n\n\t");
    return menu == std::string::npos ? out : out.substr(menu);
  }

  ScratchFolder folder_;
  CaptureConsole console_;
  FakeBox box_;
};

TEST_F(TestConsoleTest, StartsCardPrintsCountsAndMenuAndEndsOnKeyZero) {
  console_.Type("0");
  EXPECT_EQ(RunTestConsole(), 0);
  std::string out = console_.Output();
  // A position of 0 means the output begins with these start-up lines.
  EXPECT_EQ(out.find("\nCountPerUs=1.000000\nget a USB8100 device,MemberIndex=0\n"), 0u) << out;
  EXPECT_NE(out.find("\n WaveInCaps[0].szPname=Line In\n WaveInCaps[1].szPname=USB Audio Device"
                     "\nWaveUsbDev[0]=1,WaveUsbDev[1]=-1\nPlayThreadStart: OK\nBeginCard OK!!!\n"),
            std::string::npos)
      << out;
  // The counts come from the same getters the console uses, so they match whatever the fake box
  // reports.
  EXPECT_NE(out.find("\nAllSoundDeviceNum =" + std::to_string(GetAllSoundDeviceNum()) +
                     "\nSysSoundDeviceNum =" + std::to_string(GetSysSoundDeviceNum()) +
                     "\nUsbSoundDeviceNum =" + std::to_string(GetUsbSoundDeviceNum()) + "\n" + Menu(0)),
            std::string::npos)
      << out;
  // After key 0 nothing follows the last menu except the playback side's close line.
  EXPECT_TRUE(out.ends_with(Menu(0) + "\nPlayThreadClose: OK")) << out;
  EXPECT_FALSE(Card.CardStarted);
}

TEST_F(TestConsoleTest, EndOfInputAtTheMenuEndsLikeKeyZero) {
  EXPECT_EQ(Run(), Menu(0));
}

TEST_F(TestConsoleTest, KeyBTogglesTestedChannelAndUnknownKeysOnlyRedrawTheMenu) {
  // b moves to channel 1 and redraws; x is unknown and only redraws; B moves back to 0; 0 ends.
  // That gives four menus with channels 0, 1, 1, 0.
  console_.Type("bxB0");
  EXPECT_EQ(Run(), Menu(0) + Menu(1) + Menu(1) + Menu(0));
  EXPECT_EQ(Card.TestedChannel, 0);
}

TEST_F(TestConsoleTest, ZeroInsideATestDoesNotEndTheProgram) {
  // Key 9 starts the ring-signal test; the 0 held back inside it is not taken as exit, ESC leaves
  // the test, and only the last 0 ends the program.
  console_.Type("9");
  console_.Type("0", 2);
  console_.Type("\x1b", 1);
  console_.Type("0");
  std::string out = Run();
  EXPECT_EQ(out, Menu(0) + "\nTest ring ,ESC for end" + Menu(0));
}

TEST_F(TestConsoleTest, EndOfInputInsideATestActsAsEsc) {
  // No ESC is typed, so end of input is what leaves the VAD test, and the energy printing it
  // turned on must be off again.
  console_.Type("4");
  std::string out = Run();
  EXPECT_EQ(out, Menu(0) + "\nTestVAD,ESC for exit\n" + Menu(0));
  EXPECT_EQ(Card.VadPrintOn, 0u);
}

void QueueDigits(uint32_t channel, std::initializer_list<uint8_t> codes) {
  ChannelState& ch = Card.Channel[channel];
  for (uint8_t code : codes) {
    uint16_t n = ch.DtmfCount.load();
    // The digit is stored before the count is raised, so a reader that sees the new count also
    // finds the digit.
    ch.DtmfDigits[n].store(code);
    ch.DtmfCount.store(static_cast<uint16_t>(n + 1));
  }
}

// One digit per channel and pass; key A is consumed without being shown.
TEST_F(TestConsoleTest, HookAndDtmfTestPrintsStateAndDigitsOfBothChannels) {
  console_.Type("1");
  console_.Type("\x1b", 2);
  console_.on_pause = [](int pause) {
    if (pause == 1) {
      Card.Channel[0].hook_state = 0;
      // Pass 1 gets channel 0's digit 3 and channel 1's 10 (not shown); pass 2 shows channel 1's
      // 14 as the e in the expected output.
      QueueDigits(0, {3});
      QueueDigits(1, {10, 14});
    }
  };
  std::string out = Run();
  EXPECT_NE(out.find("hook= 0, 1,hook_state[0]=00000000,hook_state[1]=ffffffff3, \r"
                     "hook= 0, 1,hook_state[0]=00000000,hook_state[1]=ffffffffe, \r" + Menu(0)),
            std::string::npos)
      << out;
}

TEST_F(TestConsoleTest, DtmfTestClearsTestedChannelReadsBothAndBreaksBeforeHash) {
  // B makes channel 1 the tested one before the DTMF test; ESC comes after two pauses, so the test
  // makes two passes.
  console_.Type("B2");
  console_.Type("\x1b", 2);
  console_.on_pause = [](int pause) {
    if (pause == 1) {
      EXPECT_EQ(Card.Channel[1].DtmfCount, 0);  // the tested channel was cleared
      // Expected output: pass 1 prints 1 from channel 0 and 2 from channel 1, then code 15 is
      // shown as f on a new line.
      QueueDigits(0, {1, 15});
      QueueDigits(1, {2});
    }
  };
  std::string out = Run();
  EXPECT_NE(out.find("\nReceive Dtmf\n1, 2, \nf, " + Menu(1)), std::string::npos) << out;
}

TEST_F(TestConsoleTest, MonitorTestAlternatesLinesOnSpaceAndStopsOnEsc) {
  console_.Type("B3");
  // The two spaces switch the monitored line from 1 to 0 and back to 1; the final B0 puts the
  // tested channel back to 0.
  console_.Type("  ", 1);
  console_.Type("\x1b", 1);
  console_.Type("B0");
  std::string out = Run();
  EXPECT_NE(out.find("\nmonitor On,ESC for exit\n\nmonitor channel= 1\nmonitor channel= 0\nmonitor channel= 1" +
                     Menu(1)),
            std::string::npos)
      << out;
  // ESC leaves no line monitored.
  EXPECT_EQ(Card.MonitorChannel, kNoMonitorChannel);
  EXPECT_EQ(Card.TestedChannel, 0);
}

TEST_F(TestConsoleTest, RingTestPrintsLatchAndHistory) {
  console_.Type("5");
  console_.Type("\x1b", 1);
  std::string out = Run();
  // Only the start of the latch line is checked; the history that follows is not compared.
  EXPECT_NE(out.find("\nTest Ring\rring=0, 0,rsignal[0]="), std::string::npos) << out;
}

TEST_F(TestConsoleTest, CallerIdTestPrintsEachCallerIdOfTheTestedChannelOnce) {
  console_.Type("B6");
  console_.Type("\x1b", 3);
  console_.on_pause = [](int pause) {
    if (pause != 1) return;
    // An SDMF message on line 1: type, length 18, time, number, checksum.
    const char message[] = "\x04\x12" "12151030" "5551234567" "\x00";
    ChannelState& ch = Card.Channel[1];
    for (int i = 0; i < 21; ++i) ch.CidBytes[i].store(static_cast<uint8_t>(message[i]));
    ch.CidCount = 21;
  };
  std::string out = Run();
  // The time digits are echoed spaced, and the CID line appears once although the test makes four
  // passes.
  EXPECT_NE(out.find("\n Test Caller ID ,Please Call the Telephone\n"
                     "1  2  1  5  1  0  3  0  "
                     "\nCID(chennal 1) = cidTime=12151030,cidNo=5551234567,cidName=,cidcnt=0" + Menu(1)),
            std::string::npos)
      << out;
  EXPECT_EQ(console_.Pauses(), 4);  // ESC is read on the fourth pass, which still pauses
}

// A caller ID is untrusted text: its control bytes (and the backslash) are
// shown as \xNN and never reach the terminal; GBK bytes stay text.
struct UntrustedCallerId {
  const char* name;
  std::string message;   // the bytes the line delivered
  const char* expected;  // the CID line as printed
};

TEST_F(TestConsoleTest, CallerIdTestShowsControlBytesOfTheCallerEscaped) {
  // Explicit lengths keep the embedded and trailing zero bytes. Case 1 is SDMF with length 18, and
  // its number carries ESC, DEL and a backslash. Case 2 is MDMF with length 0x14 = 20: a time
  // parameter 01 of length 8 and a name parameter 07 of length 8. The name holds ESC, a two-byte
  // GBK pair, BEL and CR; the pair is printed as the three bytes shown and is not escaped.
  const UntrustedCallerId cases[] = {
      {"sdmf_number_clearing_the_screen",
       std::string("\x04\x12" "12151030" "55\x1b[2J\x7f\\99" "\x00", 21),
       "cidTime=12151030,cidNo=55\\x1B[2J\\x7F\\x5C99,cidName=,cidcnt=0"},
      {"mdmf_name_setting_the_title",
       std::string("\x80\x14" "\x01\x08" "12151030" "\x07\x08" "\x1b]0;\xd5\xc5\x07\x0d" "\x00", 23),
       "cidTime=12151030,cidNo=,cidName=\\x1B]0;\xe5\xbc\xa0\\x07\\x0D,cidcnt=0"},
  };
  for (const UntrustedCallerId& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the card and the captured output, so the second case starts as the first
    // did.
    ResetCardContext();
    console_.ClearOutput();
    console_.Type("6");
    console_.Type("\x1b", 3);
    const std::string message = c.message;
    // CaptureConsole keeps counting pauses across runs, so the caller ID is stored on this case's
    // own first pass rather than on pass 1 overall.
    const int first_pause = console_.Pauses() + 1;
    console_.on_pause = [message, first_pause](int pause) {
      if (pause != first_pause) return;
      ChannelState& ch = Card.Channel[0];
      for (size_t i = 0; i < message.size(); ++i) ch.CidBytes[i].store(static_cast<uint8_t>(message[i]));
      ch.CidCount = static_cast<uint16_t>(message.size());
    };
    std::string out = Run();
    EXPECT_NE(out.find(std::string("\nCID(chennal 0) = ") + c.expected), std::string::npos) << out;
    // No raw ESC byte anywhere in the output, not only in the CID line.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  }
}

TEST_F(TestConsoleTest, RecordTestCreatesTheFileAndClosesItOnEsc) {
  console_.Type("7");
  console_.Type("\x1b", 2);
  std::string out = Run();
  EXPECT_NE(out.find("\nRecording file, esc for end" + Menu(0)), std::string::npos) << out;
  // Key 7 records on channel 0 into g01.gsm, and ESC closes that file again.
  EXPECT_EQ(access("g01.gsm", F_OK), 0);
  EXPECT_FALSE(Card.Channel[0].hRecordFile.IsOpen());
}

TEST_F(TestConsoleTest, PlayTestWithoutFileSaysSoAndReturnsToMenu) {
  // The scratch folder holds no t10000.gsm, so the play test reports the failed open right after
  // its header and goes back to the menu.
  console_.Type("8");
  EXPECT_EQ(Run(), Menu(0) + "\nPlay file,ESC for endopen play file false" + Menu(0));
}

TEST_F(TestConsoleTest, PlayTestEndsByItselfWhenThePlayFileIsClosed) {
  // An empty play file, so opening it succeeds.
  FILE* f = std::fopen("t10000.gsm", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  console_.Type("8");
  console_.Type("\x1b", 1000);  // never reached: the test ends when the file ends
  // The capture thread closes the play file at its end; here the third pass does.
  console_.on_pause = [](int pause) {
    // With the file closed on pass 3, the play test ends by itself; the pause count of 3 below
    // shows it did not wait for ESC.
    if (pause == 3) ClosePlayFile();
  };
  std::string out = Run();
  EXPECT_EQ(console_.Pauses(), 3);
  EXPECT_NE(out.find("\nPlay file,ESC for end" + Menu(0)), std::string::npos) << out;
}

TEST_F(TestConsoleTest, PcmDumpTestTurnsTheDumpOnAndOff) {
  console_.Type("c");
  console_.Type("\x1b", 2);
  std::string out = Run();
  EXPECT_NE(out.find("\nRecord wav file,ESC for end" + Menu(0)), std::string::npos) << out;
  EXPECT_EQ(access("t01.pcm", F_OK), 0);
  EXPECT_EQ(Card.PcmDumpOn, 0u);
  EXPECT_FALSE(Card.PcmDumpFile.IsOpen());
}

TEST_F(TestConsoleTest, PcmDumpTestThatCannotCreateItsFileWaitsForAKey) {
  // A folder named t01.pcm makes creating the file fail.
  ASSERT_EQ(mkdir("t01.pcm", 0755), 0);
  console_.Type("Cq");
  std::string out = Run();
  rmdir("t01.pcm");
  EXPECT_EQ(out.find("\nRecord wav file,ESC for end\ncannot create t01.pcm: "), Menu(0).size()) << out;
  // If q had reached the menu it would redraw it as an unknown key, giving three menus instead of
  // two.
  EXPECT_EQ(Count(out, "TRV2 TEST V2.0"), 2u);  // the key q was taken by the message, not the menu
}

// The console's own file names are taken only as regular files of that very
// name: a link is not followed (its target is kept), a FIFO never holds the
// console, and a folder is no play file.
TEST_F(TestConsoleTest, FixedFileNamesAreRegularFilesOnly) {
  enum class Kind { kLink, kFifo, kFolder };
  struct Case {
    const char* name;
    Kind kind;
    const char* keys;
    const char* text;
  };
  const Case cases[] = {
      {"g01.gsm", Kind::kLink, "7", "\nRecording file, esc for endopen record file false"},
      {"g01.gsm", Kind::kFifo, "7", "\nRecording file, esc for endopen record file false"},
      {"t10000.gsm", Kind::kLink, "8", "\nPlay file,ESC for endopen play file false"},
      {"t10000.gsm", Kind::kFifo, "8", "\nPlay file,ESC for endopen play file false"},
      {"t10000.gsm", Kind::kFolder, "8", "\nPlay file,ESC for endopen play file false"},
      {"t01.pcm", Kind::kLink, "Cq", "\nRecord wav file,ESC for end\ncannot create t01.pcm: "},
      {"t01.pcm", Kind::kFifo, "Cq", "\nRecord wav file,ESC for end\ncannot create t01.pcm: "},
  };
  for (const Case& c : cases) {
    ResetCardContext();
    console_.ClearOutput();
    {
      // Rewritten before every case; reading back exactly four bytes of "keep" afterwards shows
      // that nothing wrote through the link or FIFO to the target.
      FILE* f = std::fopen("target", "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("keep", f);
      std::fclose(f);
    }
    int made = -1;
    if (c.kind == Kind::kLink) made = symlink("target", c.name);
    if (c.kind == Kind::kFifo) made = mkfifo(c.name, 0644);
    if (c.kind == Kind::kFolder) made = mkdir(c.name, 0755);
    ASSERT_EQ(made, 0) << c.name;
    // A reader on the FIFO, as a user's `cat` would be.
    const int reader = c.kind == Kind::kFifo ? open(c.name, O_RDONLY | O_NONBLOCK) : -1;
    console_.Type(c.keys);
    EXPECT_EQ(RunTestConsole(), 0);
    // Called in each case because the fixture's TearDown runs only once, after the loop.
    EndCard();
    if (reader >= 0) close(reader);
    const std::string out = console_.Output();
    EXPECT_NE(out.find(c.text), std::string::npos) << c.name << "\n" << out;
    FILE* f = std::fopen("target", "rb");
    ASSERT_NE(f, nullptr);
    char kept[8] = {};
    EXPECT_EQ(std::fread(kept, 1, sizeof kept, f), 4u) << c.name;
    std::fclose(f);
    EXPECT_STREQ(kept, "keep") << c.name;
    // The made name is removed so that the next case can create the same name again.
    if (c.kind == Kind::kFolder) {
      rmdir(c.name);
    } else {
      unlink(c.name);
    }
  }
}

TEST_F(TestConsoleTest, LineAndVoiceValueTestsPrintEachPass) {
  console_.Type("D");
  // ESC after two pauses gives two passes of each test; the fake box reports both lines present
  // and voice values of 0.
  console_.Type("\x1b", 2);
  console_.Type("e");
  console_.Type("\x1b", 2);
  std::string out = Run();
  EXPECT_NE(out.find("\nLine Detect\nLine0 is EXIST;  Line1 is EXIST;\nLine0 is EXIST;  Line1 is EXIST;" + Menu(0)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nVoiceActieValue test\nvav0=   0;vav1=   0\nvav0=   0;vav1=   0" + Menu(0)),
            std::string::npos)
      << out;
}

TEST_F(TestConsoleTest, NetMonitorKeysSwitchChannelZeroFeed) {
  // J turns channel 0's feed on and K turns it off, and the lowercase keys work too.
  console_.Type("j");
  console_.Type("0");
  ASSERT_EQ(RunTestConsole(), 0);
  EXPECT_EQ(Card.Channel[0].NetMonitor.Active, 1);
  ResetCardContext();
  console_.Type("JK");
  ASSERT_EQ(RunTestConsole(), 0);
  EXPECT_EQ(Card.Channel[0].NetMonitor.Active, 0);
}

TEST_F(TestConsoleTest, FailedCardStartPrintsTheErrorAndEnds) {
  // With no box, BeginCard fails; the console prints the error and returns 0 without a menu, so
  // the typed 1 is never read.
  box_.box_present = false;
  console_.Type("1");
  EXPECT_EQ(RunTestConsole(), 0);
  EXPECT_EQ(console_.Output(), "\nCountPerUs=1.000000\nNot Find USB8100 PHONE RECORDER  \n"
                               "\nBeginCard ERROR:\n can't find TRV8100 BOX\n");
}

TEST(PrintBits, PrintsSixteenBitsThenDecimal) {
  CaptureConsole console;
  // 300 is 256 + 32 + 8 + 4, which gives 0000000100101100; 0xFFFF gives sixteen ones and 65535.
  PrintBits(300);
  PrintBits(0);
  PrintBits(0xFFFF);
  // Handed off: nothing is written until the console side prints.
  EXPECT_EQ(console.Output(), "");
  // The three lines waited in the EnergyLines ring; printing the pending lines writes all three in
  // order.
  EXPECT_EQ(EnergyLines().PrintPending(), 3u);
  EXPECT_EQ(console.Output(),
            "\n0000000100101100B,300\n0000000000000000B,0\n1111111111111111B,65535");
}

}  // namespace

}  // namespace trv
