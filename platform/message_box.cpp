/*
 * Shows an operator message on standard error, or hands it to an installed hook and does nothing
 * else. The text goes through GbkToUtf8 unless LocaleIsGbk holds. When both standard input and
 * standard error are terminals, the call blocks until Enter or end of input.
 */
#include "platform/message_box.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace trv {

namespace {

std::atomic<MessageBoxHook> installed_hook{nullptr};

// Loops because write may accept only part of the text. It stops quietly at the first write that
// fails or writes nothing.
void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { installed_hook.store(hook); }

void ShowMessageBox(const char* text) {
  if (MessageBoxHook hook = installed_hook.load()) {
    hook(text);
    return;
  }
  std::string shown = LocaleIsGbk() ? std::string(text) : GbkToUtf8(text);
  bool interactive = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
  shown = "\n[" + shown + "]";
  if (interactive) shown += " (Enter)";
  shown += "\n";
  WriteAll(STDERR_FILENO, shown);
  if (interactive) {
    // The console's own key reading consumes the Enter.
    for (;;) {
      int key = Console().ReadKey();
      if (key == '\n' || key == '\r' || key == kKeyEndOfInput) break;
    }
  }
}

}  // namespace trv
