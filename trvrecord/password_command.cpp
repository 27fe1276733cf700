/*
 * Reads a new password and stores its hash under "password_hash" in the settings file, or stores
 * an empty hash for an empty password. On a terminal the password is asked twice with echo off,
 * and the two answers must match; otherwise the first line of standard input is taken. Each
 * failure is reported on standard error and returns 1.
 */
#include "trvrecord/password_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "recorder/settings_store.h"
#include "web/password.h"

namespace trv {

namespace {

// One line from standard input, without its line end; false at the end of input.
bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  // A trailing carriage return is dropped, so a password piped from a file with CRLF line ends
  // matches the same password typed on a terminal.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Asks on the terminal with its echo off, and puts the echo back.
bool AskHidden(const char* prompt, std::string& answer) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios saved = {};
  // When standard input is not a terminal, tcgetattr fails and the echo settings are left alone,
  // but the prompt is still printed.
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH throws away input typed before the change, so it cannot become part of the
    // password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  const bool read = ReadLine(answer);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter the user typed was not echoed, so a newline is written to end the prompt's line.
    std::fputs("\n", stderr);
  }
  return read;
}

}  // namespace

int RunPasswordCommand(const std::string& settings_path) {
  std::string password;
  if (isatty(STDIN_FILENO)) {
    std::string again;
    if (!AskHidden("New password for the recorder's page (empty: none): ", password) ||
        !AskHidden("The same again: ", again)) {
      std::fputs("trvrecord: no password given; nothing changed\n", stderr);
      return 1;
    }
    if (password != again) {
      std::fputs("trvrecord: the two passwords differ; nothing changed\n", stderr);
      return 1;
    }
  } else if (!ReadLine(password)) {
    std::fputs("trvrecord: no password on standard input; nothing changed\n", stderr);
    return 1;
  }

  const std::string hash = password.empty() ? std::string() : HashPassword(password);
  // An empty result from HashPassword for a non-empty password counts as a failure, so an empty
  // stored hash only ever comes from an empty password.
  if (!password.empty() && hash.empty()) {
    std::fputs("trvrecord: the password could not be hashed (not enough memory); nothing changed\n", stderr);
    return 1;
  }
  std::string error;
  if (!StoreSetting(settings_path, "password_hash", hash, error)) {
    std::fprintf(stderr, "trvrecord: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, password.empty() ? "trvrecord: password removed from %s\n"
                                        : "trvrecord: password set in %s\n",
               settings_path.c_str());
  return 0;
}

}  // namespace trv
