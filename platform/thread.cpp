/*
 * Builds the auto-reset event and the message queue each on a mutex and a condition variable, and
 * wraps thread and event creation with failure counters that tests set. A queue is a fixed ring:
 * Post writes at (head + count) modulo capacity, while Get and Peek take from head through
 * PopLocked, which requires the mutex to be held.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace trv {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  signalled_cv_.notify_one();
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate absorbs spurious wakeups. Clearing the flag under the lock lets only one waiter
  // through for each Set.
  signalled_cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!signalled_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

// A zero capacity becomes 1, so the modulo in Post and PopLocked never divides by zero.
MessageQueue::MessageQueue(size_t capacity) : ring_(capacity > 0 ? capacity : 1) {}

ThreadMessage MessageQueue::PopLocked() {
  ThreadMessage message = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return message;
}

bool MessageQueue::Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == ring_.size()) return false;
    // Example: with capacity 4, head 3 and count 2, the new message goes into slot (3 + 2) % 4 =
    // 1.
    ring_[(head_ + count_) % ring_.size()] = ThreadMessage{message, wParam, lParam};
    ++count_;
  }
  posted_cv_.notify_one();
  return true;
}

ThreadMessage MessageQueue::Get() {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_cv_.wait(lock, [this] { return count_ > 0; });
  return PopLocked();
}

bool MessageQueue::Peek(ThreadMessage* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  *out = PopLocked();
  return true;
}

size_t MessageQueue::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

ThreadFaults& ThreadFaultInjection() {
  static ThreadFaults faults;
  return faults;
}

bool StartThread(std::thread& thread, std::function<void()> body) {
  ThreadFaults& faults = ThreadFaultInjection();
  if (faults.failThreadStarts > 0) {
    --faults.failThreadStarts;
    return false;
  }
  // The signals a program handles (ending, stopping) go to the thread that
  // handles them, never to a worker in the middle of a wait: workers start
  // with them blocked.
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&handled, signal_number);
  // A new thread inherits the signal mask in force when it is created. The caller's own mask is
  // restored right after, whether or not the thread started.
  pthread_sigmask(SIG_BLOCK, &handled, &previous);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

AutoResetEvent* CreateAutoResetEvent() {
  ThreadFaults& faults = ThreadFaultInjection();
  if (faults.failEventCreations > 0) {
    --faults.failEventCreations;
    return nullptr;
  }
  return new AutoResetEvent();
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace trv
