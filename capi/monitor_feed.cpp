#include "capi/monitor_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "supervision/channel_queries.h"

namespace trv::capi {

int MonitorFeed::Start(uint32_t channel) {
  std::lock_guard<std::mutex> lock(control_);
  if (read_end_.load() < 0) {
    int ends[2];
    // Non-blocking both ways: a full pipe drops the packet rather than hold
    // up the relay, and a reader that finds nothing is not held up either.
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    write_end_ = ends[1];
    read_end_.store(ends[0]);
  }
  if (!relay_.joinable()) {
    // A signal the card gave after the last Stop belongs to a packet that
    // was already relayed or is no longer wanted.
    signalled_.WaitFor(0);
    stopping_.store(false);
    if (!StartThread(relay_, [this] { Relay(); })) return -1;
  }
  NetMonitorOn(channel, packet_, &signalled_);
  return read_end_.load();
}

void MonitorFeed::Stop(uint32_t channel) {
  std::lock_guard<std::mutex> lock(control_);
  NetMonitorOff(channel);
  if (!relay_.joinable()) return;
  stopping_.store(true);
  signalled_.Set();
  relay_.join();
}

int MonitorFeed::ReadEnd() { return read_end_.load(); }

bool MonitorFeed::Read(uint8_t packet[kPacketBytes]) {
  const int fd = read_end_.load();
  // Packets go into the pipe whole (136 bytes is below the pipe's atomic
  // write size), so a read of 136 bytes takes exactly one.
  return fd >= 0 && read(fd, packet, kPacketBytes) == static_cast<ssize_t>(kPacketBytes);
}

void MonitorFeed::Relay() {
  for (;;) {
    signalled_.Wait();
    if (stopping_.load()) return;
    // The capture thread stores each byte as an atomic of its own.
    uint8_t copy[kPacketBytes];
    for (uint32_t i = 0; i < kPacketBytes; ++i) {
      copy[i] = std::atomic_ref<uint8_t>(packet_[i]).load(std::memory_order_relaxed);
    }
    // A full pipe refuses the whole packet: the reader has fallen 38 s behind.
    [[maybe_unused]] const ssize_t written = write(write_end_, copy, kPacketBytes);
  }
}

MonitorFeed* FeedOf(uint32_t channel) {
  // Never destroyed (see the header), so no thread is left joinable in a
  // destructor at process end either.
  static MonitorFeed* const feeds = new MonitorFeed[2];
  return channel < 2 ? &feeds[channel] : nullptr;
}

}  // namespace trv::capi
