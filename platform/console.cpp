#include "platform/console.h"

#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console_quit.h"
#include "platform/terminal_mode.h"
#include "platform/text_escape.h"
#include "platform/thread.h"

namespace trv {

namespace {

// A write to a closed or broken output ends the console, as a signal does;
// the status is the one a shell shows for a program ended by SIGPIPE.
constexpr int kClosedOutputStatus = 128 + SIGPIPE;
// Once the console is ending, output that the terminal does not take within
// this time is dropped, so a held terminal cannot keep the program alive.
constexpr int kEndingWriteWaitMs = 200;

std::atomic<bool> output_failed{false};

// Waits for standard input or the end request; true when one of them is ready.
bool WaitForKeyOrQuit(int timeout_ms) {
  struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {ConsoleQuitFd(), POLLIN, 0}};
  int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms);
  return r > 0 || ConsoleQuitStatus() != 0;
}

class TerminalConsole final : public ConsoleIo {
 public:
  int ReadKey() override {
    EnterKeyMode();
    unsigned char c = 0;
    for (;;) {
      if (ConsoleQuitStatus() != 0) return kKeyQuit;
      if (!WaitForKeyOrQuit(-1)) continue;
      if (ConsoleQuitStatus() != 0) return kKeyQuit;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      if (n < 0 && errno == EINTR) continue;
      return kKeyEndOfInput;
    }
  }

  bool KeyWaiting() override {
    EnterKeyMode();
    if (ConsoleQuitStatus() != 0) return true;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    // An ended or broken input counts as waiting: ReadKey then reports its end.
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  void Write(const char* text, size_t size) override {
    while (size > 0 && !output_failed.load(std::memory_order_relaxed)) {
      if (ConsoleQuitStatus() != 0) {
        struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, kEndingWriteWaitMs) <= 0) return;
      }
      ssize_t n = ::write(STDOUT_FILENO, text, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // EPIPE, EIO, a full disk ...: nobody can read the console any more.
        output_failed.store(true, std::memory_order_relaxed);
        RequestConsoleQuit(kClosedOutputStatus);
        return;
      }
      text += n;
      size -= static_cast<size_t>(n);
    }
  }

  // Wakes early when the console is asked to end.
  void Pause(uint32_t ms) override {
    if (ConsoleQuitFd() < 0) {
      SleepMs(ms);
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ConsoleQuitStatus() == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      struct pollfd p = {ConsoleQuitFd(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }
};

TerminalConsole terminal_console;
std::atomic<ConsoleIo*> installed_console{nullptr};

bool ContainsGbCharset(const char* value) {
  if (value == nullptr || *value == '\0') return false;
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("gb18030") != std::string::npos || lower.find("gb2312") != std::string::npos ||
         lower.find("gbk") != std::string::npos;
}

}  // namespace

void SetConsoleIo(ConsoleIo* io) { installed_console.store(io); }

ConsoleIo& Console() {
  ConsoleIo* io = installed_console.load();
  return io != nullptr ? *io : terminal_console;
}

bool LocaleIsGbk() {
  // The first of these that is set decides, as for the C library's own lookup.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return ContainsGbCharset(value);
  }
  return false;
}

std::string GbkToUtf8(std::string_view gbk_text) {
  bool plain = std::all_of(gbk_text.begin(), gbk_text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) return std::string(gbk_text);

  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(gbk_text);
  std::string out;
  out.resize(gbk_text.size() * 2 + 4);
  char* in_ptr = const_cast<char*>(gbk_text.data());
  size_t in_left = gbk_text.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(out_ptr - out.data());
      out.resize(out.size() * 2);
      out_ptr = out.data() + used;
      out_left = out.size() - used;
    } else {
      // Not GBK (or cut short): pass the byte on unchanged and carry on after it.
      if (out_left == 0) {
        size_t used = static_cast<size_t>(out_ptr - out.data());
        out.resize(out.size() * 2);
        out_ptr = out.data() + used;
        out_left = out.size() - used;
      }
      *out_ptr++ = *in_ptr++;
      --out_left;
      --in_left;
    }
  }
  iconv_close(cd);
  out.resize(static_cast<size_t>(out_ptr - out.data()));
  return out;
}

void ConsoleWrite(std::string_view gbk_text) {
  bool plain = std::all_of(gbk_text.begin(), gbk_text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain || LocaleIsGbk()) {
    Console().Write(gbk_text.data(), gbk_text.size());
  } else {
    std::string text = GbkToUtf8(gbk_text);
    Console().Write(text.data(), text.size());
  }
}

void ConsoleWriteUtf8(std::string_view utf8_text) {
  std::string text = EscapedText(utf8_text, HighBytes::kKeep);
  Console().Write(text.data(), text.size());
}

int ConsolePrintf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    ConsoleWrite(std::string_view(small, static_cast<size_t>(n)));
    return n;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  ConsoleWrite(std::string_view(big.data(), static_cast<size_t>(n)));
  return n;
}

}  // namespace trv
