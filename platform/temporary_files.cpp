/*
 * Keeps a fixed table of eight path slots: NoteTemporary claims one, ForgetTemporary frees it, and
 * RemoveNotedTemporaries unlinks every published path. RemoveTemporariesOnSignals installs
 * OnSignal, which runs that removal and then exits. Each slot's state is atomic, and its path is
 * copied only between the claim and the publish, so the handler never reads a half-copied path.
 */
#include "platform/temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace trv {

namespace {

constexpr int kMaxTemporaries = 8;

// A slot is claimed by its owner (kFilling), filled, then published (kNoted);
// the handler only reads published slots.
enum SlotState : int { kFree, kFilling, kNoted };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};

Slot slots[kMaxTemporaries];

void OnSignal(int number) {
  RemoveNotedTemporaries();
  // _exit skips atexit handlers and stdio flushing, which a signal handler must not run. The
  // status is 128 plus the signal's number, for example 130 for SIGINT (2).
  _exit(128 + number);
}

}  // namespace

int NoteTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxTemporaries; ++i) {
    int expected = kFree;
    // The exchange succeeds only on a free slot, so of two threads racing for one slot, one takes
    // it and the other moves on to the next.
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kNoted);
    return i;
  }
  return -1;
}

void ForgetTemporary(int ticket) {
  if (ticket < 0 || ticket >= kMaxTemporaries) return;
  slots[ticket].state.store(kFree);
}

void RemoveNotedTemporaries() {
  for (Slot& slot : slots) {
    if (slot.state.load() == kNoted) ::unlink(slot.path);
  }
}

void RemoveTemporariesOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);  // one handler at a time
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

}  // namespace trv
