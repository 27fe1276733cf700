// The console: single keys without echo, a waiting-key test, pauses and
// formatted output.
//
// The program's texts are stored in GBK. Output is converted to UTF-8 unless
// the locale's character set is GBK, GB2312 or GB18030, and is written
// unbuffered, so a piped run shows every line at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

constexpr int kKeyEsc = 27;
constexpr int kKeyEndOfInput = -1;   // standard input has ended (closed pipe, end of file)
constexpr int kKeyQuit = -2;         // the console was asked to end (see console_quit.h)

// The console's input and output. The terminal implementation is the default;
// tests install their own to feed keys and capture output.
class ConsoleIo {
 public:
  virtual ~ConsoleIo() = default;
  // Blocks for one key, without echo; kKeyEndOfInput when input has ended,
  // kKeyQuit (the terminal's) once the console is asked to end.
  virtual int ReadKey() = 0;
  // True when ReadKey would return at once (a key, or the end of input).
  virtual bool KeyWaiting() = 0;
  // Writes text that is already in the terminal's character set. The
  // terminal's asks the console to end when its output is closed or broken.
  virtual void Write(const char* text, size_t size) = 0;
  // Pauses the calling thread (the terminal's wakes when asked to end).
  virtual void Pause(uint32_t ms) = 0;
};

// A console without keys that drops whatever is written to it.
class SilentConsole final : public ConsoleIo {
 public:
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return true; }
  void Write(const char*, size_t) override {}
  void Pause(uint32_t) override {}
};

// Installs `io` as the console (null restores the terminal).
void SetConsoleIo(ConsoleIo* io);
ConsoleIo& Console();

// Formats like printf and writes the result, converted from GBK, as one write.
int ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a GBK text as it stands (converted like ConsolePrintf, not formatted).
void ConsoleWrite(std::string_view gbk_text);
// Writes a text that is already UTF-8 (names the system gives us, such as a
// sound device's) without any conversion; control bytes appear as \xNN.
void ConsoleWriteUtf8(std::string_view utf8_text);

// Converts GBK bytes to UTF-8; bytes that are not valid GBK pass through.
std::string GbkToUtf8(std::string_view gbk_text);
// True when the locale's character set (LC_ALL, LC_CTYPE or LANG) is a GB one.
bool LocaleIsGbk();

}  // namespace trv
