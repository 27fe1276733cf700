// Threads, auto-reset events and per-thread message queues.
//
// The card's threads talk to each other through small posted messages (a
// code and two words) and wake each other with auto-reset events. These are
// the only synchronisation primitives the card code uses besides the file
// slot locks and the two frame-list locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <functional>
#include <mutex>
#include <thread>

namespace trv {

// Message codes the card's threads exchange.
constexpr uint32_t kMsgQuit = 0x12;       // ends a thread's message loop
constexpr uint32_t kMsgUser = 0x400;      // first code free for the card's own use

// An event that stays signalled until exactly one wait consumes it.
class AutoResetEvent {
 public:
  // Signals the event; wakes one waiter, or the next one to wait.
  void Set();
  // Blocks until the event is signalled, then resets it.
  void Wait();
  // As Wait, but gives up after `ms` milliseconds; true when it was signalled.
  bool WaitFor(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_cv_;
  bool signalled_ = false;
};

struct ThreadMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  uintptr_t lParam = 0;
};

// The message queue of one thread: any thread posts, the owner gets or peeks.
// Messages sit in a ring of fixed capacity, allocated when the queue is made,
// so that what a queue holds never depends on how far its owner has fallen
// behind. The card sizes its queues above what can be in flight at once (one
// message per buffer, frame or block it owns, and a quit).
class MessageQueue {
 public:
  static constexpr size_t kDefaultCapacity = 64;

  explicit MessageQueue(size_t capacity = kDefaultCapacity);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Appends a message; never blocks. A full queue refuses it: nothing is
  // queued and the result is false.
  bool Post(uint32_t message, uintptr_t wParam = 0, uintptr_t lParam = 0);
  // Blocks until a message is queued, then removes and returns the oldest.
  ThreadMessage Get();
  // Removes the oldest message into *out when one is queued; false otherwise.
  bool Peek(ThreadMessage* out);
  size_t Size();
  size_t Capacity() const { return ring_.size(); }

 private:
  std::mutex mutex_;
  std::condition_variable posted_cv_;
  ThreadMessage PopLocked();

  std::vector<ThreadMessage> ring_;
  size_t head_ = 0;   // oldest message
  size_t count_ = 0;
};

// Starts `body` on a new thread. False when the platform refuses a thread
// (or a test has asked for that failure); `thread` is then left empty.
bool StartThread(std::thread& thread, std::function<void()> body);

// Makes an event; null when the platform (or a test) refuses one.
AutoResetEvent* CreateAutoResetEvent();

// Test hooks: make the next creations fail, to exercise the callers' error paths.
struct ThreadFaults {
  int failEventCreations = 0;   // that many CreateAutoResetEvent calls return null
  int failThreadStarts = 0;     // that many StartThread calls return false
};
ThreadFaults& ThreadFaultInjection();

// Sleeps the calling thread for `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace trv
