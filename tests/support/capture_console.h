// A console for tests: keys come from a script, output is collected, pauses
// do not sleep. Keys run out into the end of input.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace trv {

class CaptureConsole final : public ConsoleIo {
 public:
  CaptureConsole() { SetConsoleIo(this); }
  ~CaptureConsole() override { SetConsoleIo(nullptr); }

  // Queues keys; after each queued key, `pauses_before` pauses pass before
  // KeyWaiting reports it, so that a test body runs that many times.
  void Type(const std::string& keys, int pauses_before = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (char c : keys) keys_.push_back({static_cast<unsigned char>(c), pauses_before});
  }

  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  void ClearOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.clear();
  }
  int Pauses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
  }

  int ReadKey() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.empty()) return kKeyEndOfInput;
    int key = keys_.front().key;
    keys_.pop_front();
    return key;
  }
  bool KeyWaiting() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.empty() || keys_.front().pauses_left == 0;
  }
  void Write(const char* text, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(text, size);
  }
  void Pause(uint32_t) override {
    int number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      number = ++pauses_;
      if (!keys_.empty() && keys_.front().pauses_left > 0) --keys_.front().pauses_left;
    }
    if (on_pause) on_pause(number);
  }

  // Called after each pause with its number (1 for the first), on the
  // pausing thread: lets a test change the card's state between passes.
  std::function<void(int)> on_pause;

 private:
  struct ScriptedKey {
    int key;
    int pauses_left;
  };
  std::mutex mutex_;
  std::deque<ScriptedKey> keys_;
  std::string output_;
  int pauses_ = 0;
};

}  // namespace trv
