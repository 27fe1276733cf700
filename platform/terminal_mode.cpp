#include "platform/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace trv {

namespace {

struct termios saved_termios;
struct termios key_termios;
// Set once both settings are filled in; signal handlers read them only then.
std::atomic<bool> key_mode_known{false};

}  // namespace

void RestoreTerminalMode() {
  if (key_mode_known.load()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void ReapplyKeyMode() {
  if (key_mode_known.load()) tcsetattr(STDIN_FILENO, TCSANOW, &key_termios);
}

// Output is left to the terminal's own processing, so a line feed still
// starts a new line.
void EnterKeyMode() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_termios) != 0) return;
    key_termios = saved_termios;
    key_termios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_termios.c_cc[VMIN] = 1;
    key_termios.c_cc[VTIME] = 0;
    key_mode_known.store(true);
    ReapplyKeyMode();
    std::atexit(RestoreTerminalMode);
  });
}

}  // namespace trv
