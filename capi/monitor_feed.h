// A line's network-monitor packets on a file descriptor.
//
// The card hands each finished 136-byte packet to a buffer and signals an
// event of its own kind. A C or Python program waits with poll() or select()
// instead, and must not run on the card's capture thread. So each line gets a
// pipe and a relay thread that waits on the card's event and writes every
// packet to the pipe whole: the read end is readable once per packet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/thread.h"

namespace trv::capi {

constexpr uint32_t kPacketBytes = 136;

class MonitorFeed {
 public:
  MonitorFeed() = default;
  MonitorFeed(const MonitorFeed&) = delete;
  MonitorFeed& operator=(const MonitorFeed&) = delete;

  // Switches the channel's feed on (again) and returns the pipe's read end;
  // -1 when the pipe or the relay thread cannot be made (the feed stays off).
  int Start(uint32_t channel);
  // Switches the feed off; once this returns the pipe gets no more packets.
  void Stop(uint32_t channel);
  // The pipe's read end, or -1 before the first Start.
  int ReadEnd();
  // Takes one waiting packet; false when none is waiting.
  bool Read(uint8_t packet[kPacketBytes]);

 private:
  void Relay();

  std::mutex control_;             // Start, Stop and the pipe's creation
  AutoResetEvent signalled_;        // the card signals a finished packet
  uint8_t packet_[kPacketBytes] = {};  // the card copies the packet here
  std::atomic<int> read_end_{-1};
  int write_end_ = -1;
  std::thread relay_;
  std::atomic<bool> stopping_{false};
};

// The feed of channel 0 or 1, null for any other channel. The feeds live
// until the process ends: the capture thread may still be handing over a
// packet to one that was just switched off.
MonitorFeed* FeedOf(uint32_t channel);

}  // namespace trv::capi
