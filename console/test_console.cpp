/*
 * Drives the interactive test menu: RunTestConsole installs PrintBits as the card's energy
 * printer, starts the monitor printer and begins the card. It then loops, printing the menu and
 * dispatching one key through RunMenuKey until that returns false. Each test is a polling loop
 * that pauses, reads the card's state and calls CheckKeyboard until ESC. End of input or a quit
 * request becomes ESC inside a test and key 0 at the menu, so every path reaches EndCard and
 * StopNetMonitorPrinter.
 */
#include "console/test_console.h"

#include <cerrno>
#include <cstring>

#include "card/card.h"
#include "state/card_context.h"
#include "console/line_handoff.h"
#include "console/monitor_printer.h"
#include "console/print_bits.h"
#include "platform/console.h"
#include "platform/console_quit.h"
#include "platform/text_escape.h"

namespace trv {

namespace {

constexpr int kKeySpace = 32;
// What GetDtmfDigit gives when no digit is waiting; the tests print only other values.
constexpr int kNoDigit = 0xFF;

char ErrorCopy[kErrorTextBytes];

struct MenuEntry {
  char key;
  const char* label;
};

// Printed in this order by PrintMenu; only the 'B' label is a format string, filled with the
// tested channel. Keys are dispatched separately in RunMenuKey, so a new entry also needs a case
// there.
constexpr MenuEntry kMenu[] = {
    {'1', "Test Hookstate and Dtmf"},
    {'2', "Test Dtmf"},
    {'3', "Test Monitor"},
    {'4', "Test VAD"},
    {'5', "Test Ring"},
    {'6', "Test FSK"},
    {'7', "Test Record file"},
    {'8', "Test Play File"},
    {'9', "Test ring signal"},
    {'J', "NetMonitor ON"},
    {'K', "NetMonitor OFF"},
    {'B', "Change TesTed channel %d"},
    {'C', "Record a pcm File Directly "},
    {'D', "Line Detect"},
    {'E', "GetvoiceActiveValue test"},
    {'0', "exit"},
};

// The channel the single-channel tests use; key B sets it to 1 minus itself, swapping 0 and 1.
uint32_t Tested() { return Card.TestedChannel.load(); }

// Reads a waiting key, if any. The end of input and a request to end read as
// ESC, so that a scripted or signalled run always leaves its test.
int CheckKeyboard(int current) {
  if (ConsoleQuitStatus() != 0) return kKeyEsc;
  // With no key waiting the loop's previous key comes back unchanged; loops start it at 0 so they
  // keep running.
  if (!Console().KeyWaiting()) return current;
  int key = Console().ReadKey();
  return key == kKeyEndOfInput || key == kKeyQuit ? kKeyEsc : key;
}

void PrintMenu() {
  ConsolePrintf("\n");
  ConsolePrintf("\n");
  ConsolePrintf("\n\t            TRV2 TEST V2.0\n");
  ConsolePrintf("\n");
  for (const MenuEntry& entry : kMenu) {
    ConsolePrintf("                    %c:\t  ", entry.key);
    if (entry.key == 'B') {
      ConsolePrintf(entry.label, static_cast<int>(Tested()));
    } else {
      ConsoleWrite(entry.label);
    }
    ConsolePrintf("\n");
  }
}

void HookAndDtmfTest() {
  int key = 0;
  do {
    Console().Pause(50);
    ConsolePrintf("hook= %x, %x,hook_state[0]=%08x,hook_state[1]=%08x", GetHookState(0), GetHookState(1),
                  Card.Channel[0].hook_state.load(), Card.Channel[1].hook_state.load());
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      int digit = GetDtmfDigit(channel);
      if (digit != kNoDigit) ConsolePrintf("%x, ", digit);
    }
    // Carriage return only, so the next pass overwrites this status line in place.
    ConsolePrintf("\r");
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

void DtmfTest() {
  ConsolePrintf("\nReceive Dtmf\n");
  // Only the tested channel's digits are cleared first, though digits of every channel are
  // printed.
  ClearDtmf(Tested());
  int key = 0;
  do {
    Console().Pause(100);
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      int digit = GetDtmfDigit(channel);
      if (digit == kNoDigit) continue;
      if (digit == 15) ConsolePrintf("\n");
      ConsolePrintf("%x, ", digit);
    }
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

void MonitorTest() {
  ConsolePrintf("\nmonitor On,ESC for exit\n");
  uint32_t monitored = Tested();
  StartMonitor(monitored);
  ConsolePrintf("\nmonitor channel= %d", static_cast<int>(monitored));
  int key = 0;
  do {
    Console().Pause(100);
    key = CheckKeyboard(key);
    // SPACE swaps the monitored channel with a stop and start. The key is reset to 0 because
    // CheckKeyboard returns the old key while none is waiting, which would repeat the swap every
    // 100 ms.
    if (key == kKeySpace) {
      monitored = 1 - monitored;
      StopMonitor();
      StartMonitor(monitored);
      ConsolePrintf("\nmonitor channel= %d", static_cast<int>(monitored));
      key = 0;
    }
  } while (key != kKeyEsc);
  StopMonitor();
}

// Runs the common loop with a fixed pause and nothing else in its body.
void WaitForEsc(uint32_t pause_ms) {
  int key = 0;
  do {
    Console().Pause(pause_ms);
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

// The energy lines are made on the capture thread and printed here, so that
// a held terminal holds only this loop. Lines the hand-off had to drop are
// counted on the last line.
void VoiceActivityTest() {
  ConsolePrintf("\nTestVAD,ESC for exit\n");
  // Taking the drop total now lets the final line report only this run's drops.
  const uint64_t dropped_before = EnergyLines().Dropped();
  Card.VadPrintOn = 1;
  int key = 0;
  do {
    Console().Pause(100);
    EnergyLines().PrintPending();
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
  Card.VadPrintOn = 0;
  // A last drain after clearing the flag prints lines still in the ring, so they do not appear
  // during a later test.
  EnergyLines().PrintPending();
  const uint64_t dropped = EnergyLines().Dropped() - dropped_before;
  if (dropped != 0) ConsolePrintf("\n%llu energy lines dropped", static_cast<unsigned long long>(dropped));
}

void RingTest() {
  ConsolePrintf("\nTest Ring");
  int key = 0;
  do {
    Console().Pause(100);
    int ring0 = GetRingState(0);
    int ring1 = GetRingState(1);
    // Starts with \r so each pass rewrites one line; only channel 0's signal and hook words are
    // shown.
    ConsolePrintf("\rring=%x, %x,rsignal[0]=%08x,hkstate[0]=%08x", ring0, ring1,
                  Card.Channel[0].rsignal.load(), Card.Channel[0].hook_state.load());
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

void CallerIdTest() {
  ConsolePrintf("\n Test Caller ID ,Please Call the Telephone\n");
  ClearCid(Tested());
  char cidTime[kCidTimeSize];
  char cidNo[kCidNoSize];
  char cidName[kCidNameSize];
  int cidcnt = 0;
  int key = 0;
  do {
    // Polled once per second; each successful read is followed by ClearCid, and cidcnt numbers the
    // reads from 0.
    if (GetCallerIdSized(Tested(), cidTime, sizeof cidTime, cidNo, sizeof cidNo, cidName, sizeof cidName)) {
      ClearCid(Tested());
      // The caller's bytes are untrusted: control bytes must not reach the terminal.
      ConsolePrintf("\nCID(chennal %d) = cidTime=%s,cidNo=%s,cidName=%s,cidcnt=%d", static_cast<int>(Tested()),
                    EscapedText(cidTime, HighBytes::kKeep).c_str(), EscapedText(cidNo, HighBytes::kKeep).c_str(),
                    EscapedText(cidName, HighBytes::kKeep).c_str(), cidcnt);
      ++cidcnt;
    }
    key = CheckKeyboard(key);
    // The key is checked before the one-second pause, so ESC ends the test only after that pause.
    Console().Pause(1000);
  } while (key != kKeyEsc);
}

void RecordTest() {
  ConsolePrintf("\nRecording file, esc for end");
  if (!OpenRecordFile(Tested(), "g01.gsm", FileLinks::kRefuse)) {
    ConsolePrintf("open record file false");
    return;
  }
  uint32_t recorded = Tested();
  WaitForEsc(100);
  CloseRecordFile(recorded);
}

void PlayTest() {
  ConsolePrintf("\nPlay file,ESC for end");
  if (!OpenPlayFile("t10000.gsm", 0, FileLinks::kRefuse)) {
    ConsolePrintf("open play file false");
    return;
  }
  int key = 0;
  do {
    // Ends on its own once the card reports the end of the file; ClosePlayFile runs on either
    // exit.
    if (IsPlayFileEnd()) break;
    Console().Pause(100);
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
  ClosePlayFile();
}

void RingSignalTest() {
  ConsolePrintf("\nTest ring ,ESC for end");
  WaitForEsc(100);
}

void PcmDumpTest() {
  ConsolePrintf("\nRecord wav file,ESC for end");
  // On failure the errno text is shown and one key is awaited before returning to the menu.
  if (!Card.PcmDumpFile.CreateForWriting("t01.pcm", FileLinks::kRefuse)) {
    ConsolePrintf("\ncannot create t01.pcm: %s", std::strerror(errno));
    Console().ReadKey();
    return;
  }
  Card.PcmDumpOn = 1;
  WaitForEsc(100);
  // The flag is cleared and 100 ms pass before the close, so the file is not closed while the flag
  // still asks for writes.
  Card.PcmDumpOn = 0;
  Console().Pause(100);
  Card.PcmDumpFile.Close();
}

void LineTest() {
  ConsolePrintf("\nLine Detect");
  int key = 0;
  do {
    int line0 = DetectLine(0);
    int line1 = DetectLine(1);
    ConsolePrintf(line0 ? "\nLine0 is EXIST;" : "\nLine0 is OPEN;");
    ConsolePrintf(line1 ? "  Line1 is EXIST;" : "  Line1 is OPEN;");
    Console().Pause(100);
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

void VoiceValueTest() {
  ConsolePrintf("\nVoiceActieValue test");
  int key = 0;
  do {
    ConsolePrintf("\nvav0=%4d;vav1=%4d", GetVoiceActiveValue(0), GetVoiceActiveValue(1));
    Console().Pause(100);
    key = CheckKeyboard(key);
  } while (key != kKeyEsc);
}

// Acts on one menu key; false when the program is to end.
bool RunMenuKey(int key) {
  // Lowercase letters are folded to uppercase so 'j' and 'J' both match; other keys pass
  // unchanged.
  if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
  switch (key) {
    case '1': HookAndDtmfTest(); break;
    case '2': DtmfTest(); break;
    case '3': MonitorTest(); break;
    case '4': VoiceActivityTest(); break;
    case '5': RingTest(); break;
    case '6': CallerIdTest(); break;
    case '7': RecordTest(); break;
    case '8': PlayTest(); break;
    case '9': RingSignalTest(); break;
    // Hands the card the buffer and event the printer thread waits on, always for channel 0.
    case 'J': NetMonitorOn(0, NetMonitorData, hMonotorEvent); break;
    case 'K': NetMonitorOff(0); break;
    case 'B': Card.TestedChannel = static_cast<uint8_t>(1 - Tested()); break;
    case 'C': PcmDumpTest(); break;
    case 'D': LineTest(); break;
    case 'E': VoiceValueTest(); break;
    case '0':
      // Key 0 ends the card here; RunTestConsole stops the printer after its loop.
      EndCard();
      return false;
    default: break;
  }
  return true;
}

}  // namespace

int RunTestConsole() {
  Card.PrintEnergy = PrintBits;
  StartNetMonitorPrinter();
  if (!BeginCard()) {
    GetErrorText(ErrorCopy);
    ConsolePrintf("\nBeginCard ERROR:%s\n", ErrorCopy);
    StopNetMonitorPrinter();
    // A failed start returns the quit status: 128 plus the signal after a quit request, 0 for a
    // plain failure.
    return ConsoleQuitStatus();
  }
  ConsolePrintf("\nBeginCard OK!!!\n");
  ConsolePrintf("\nAllSoundDeviceNum =%d", static_cast<int>(GetAllSoundDeviceNum()));
  ConsolePrintf("\nSysSoundDeviceNum =%d", static_cast<int>(GetSysSoundDeviceNum()));
  ConsolePrintf("\nUsbSoundDeviceNum =%d\n", static_cast<int>(GetUsbSoundDeviceNum()));

  for (;;) {
    PrintMenu();
    // A pending quit request becomes key 0 without reading, so the menu ends even while keys
    // remain queued.
    int key = ConsoleQuitStatus() != 0 ? kKeyQuit : Console().ReadKey();
    if (key == kKeyEndOfInput || key == kKeyQuit) key = '0';
    if (!RunMenuKey(key)) break;
  }
  StopNetMonitorPrinter();
  return ConsoleQuitStatus();
}

}  // namespace trv
