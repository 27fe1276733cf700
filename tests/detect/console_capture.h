// Captures everything the card prints while an instance lives.
#pragma once

#include <string>

#include "platform/console.h"

namespace trv {

class ConsoleCapture final : public ConsoleIo {
 public:
  // Registers this instance as the console, so every write lands in text_ until the destructor
  // unregisters it.
  ConsoleCapture() { SetConsoleIo(this); }
  ~ConsoleCapture() override { SetConsoleIo(nullptr); }
  // A copy's destructor would clear the original's registration while the original still lives, so
  // copying is deleted.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  int ReadKey() override { return kKeyEndOfInput; }
  // Input always looks ready, and the key it yields is end of input.
  bool KeyWaiting() override { return true; }
  void Write(const char* text, size_t size) override { text_.append(text, size); }
  // Pauses return at once, without waiting.
  void Pause(uint32_t) override {}

  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace trv
