#include "console/line_handoff.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"

namespace trv {

bool LineHandOff::Offer(std::string_view line) {
  const uint64_t written = written_.load(std::memory_order_relaxed);
  if (written - printed_.load(std::memory_order_acquire) >= kSlots) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  Slot& slot = slots_[written % kSlots];
  const size_t size = std::min(line.size(), kLineBytes);
  std::memcpy(slot.text, line.data(), size);
  slot.size = static_cast<uint8_t>(size);
  // Published after the copy: the console reads the slot only once it sees the count.
  written_.store(written + 1, std::memory_order_release);
  return true;
}

size_t LineHandOff::PrintPending() {
  const uint64_t written = written_.load(std::memory_order_acquire);
  uint64_t printed = printed_.load(std::memory_order_relaxed);
  const size_t count = static_cast<size_t>(written - printed);
  for (; printed != written; ++printed) {
    const Slot& slot = slots_[printed % kSlots];
    ConsoleWrite(std::string_view(slot.text, slot.size));
    // The slot is handed back only when its line is out.
    printed_.store(printed + 1, std::memory_order_release);
  }
  return count;
}

LineHandOff& EnergyLines() {
  static LineHandOff lines;
  return lines;
}

}  // namespace trv
