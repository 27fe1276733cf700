// The terminal's key mode: keys one at a time, without echo.
//
// The terminal's own settings are saved the first time the key mode is
// entered and put back at exit, before the program stops (Ctrl-Z) and when
// it ends on a signal. The key mode is applied again when it continues.
#pragma once

namespace trv {

// Saves the terminal's settings (once) and enters the key mode; nothing when
// standard input is not a terminal.
void EnterKeyMode();

// Puts the saved settings back. Safe inside a signal handler.
void RestoreTerminalMode();

// Applies the key mode again (after the program was stopped and continued).
// Safe inside a signal handler; nothing when the key mode was never entered.
void ReapplyKeyMode();

}  // namespace trv
