// Lines made on the 20 ms capture path, printed on the console's thread.
//
// The capture thread must never wait for the terminal (a terminal held by
// XOFF would stop line processing). It offers each line to a fixed ring and
// goes on; the console thread prints what has arrived whenever it looks. When
// the ring is full the new line is dropped and counted, never waited for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

class LineHandOff {
 public:
  static constexpr size_t kSlots = 64;
  static constexpr size_t kLineBytes = 32;  // a longer line is cut

  // Producer side (one thread): copies `line` into a free slot; false, and
  // the line counted as dropped, when every slot is taken. Never blocks and
  // never allocates.
  bool Offer(std::string_view line);

  // Consumer side (one thread): writes every line offered so far, oldest
  // first, through ConsoleWrite, then frees their slots. Returns how many.
  size_t PrintPending();

  // Lines dropped because the ring was full, since the start.
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    char text[kLineBytes];
    uint8_t size;
  };
  Slot slots_[kSlots] = {};
  std::atomic<uint64_t> written_{0};  // lines offered and stored
  std::atomic<uint64_t> printed_{0};  // lines printed and their slots freed
  std::atomic<uint64_t> dropped_{0};
};

// The console's hand-off for the energy lines of the voice-activity test.
LineHandOff& EnergyLines();

}  // namespace trv
