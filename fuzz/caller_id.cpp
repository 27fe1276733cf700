// Caller-ID reading over any queue contents: a program of operations on the
// two channels' caller-ID bytes and DTMF queues, as the capture thread, the
// supervision tick and the console would run them.
//
// Each operation is a byte: its low three bits choose it, the next two bits
// the channel (0, 1, or 2 for a channel that does not exist); arguments follow.
//   0 set CidBytes:   count (word, limited to 512), then the bytes
//   1 append to CidBytes as the capture thread does: count byte, then bytes
//   2 set DtmfDigits: count (word, limited to 512), then the codes
//   3 append a DTMF code as the capture thread does: code byte
//   4 set DtmfCidTimer: word
//   5 GetCallerId with buffers of exactly the documented sizes
//   6 GetCallerIdSized with three sizes (words, below 600; 0 allowed)
//   7 by the next byte: GetDtmfDigit, ClearDtmf or ClearCid
#include <cstdint>
#include <cstring>
#include <memory>

#include "card/card.h"
#include "state/card_context.h"
#include "detect/caller_id.h"
#include "fuzz/fuzz_support.h"

using namespace trv;

namespace {

constexpr char kUntouched = '\x5A';
constexpr uint8_t kNoDigit = 0xFF;

// A caller buffer on the heap, exactly `size` bytes (at least one allocated,
// so that a size of 0 still has an address), filled with kUntouched.
struct OutBuffer {
  explicit OutBuffer(size_t n) : size(n), bytes(new char[n > 0 ? n : 1]) {
    std::memset(bytes.get(), kUntouched, n > 0 ? n : 1);
  }
  bool Untouched() const {
    for (size_t i = 0; i < (size > 0 ? size : 1); ++i) {
      if (bytes[i] != kUntouched) return false;
    }
    return true;
  }
  bool Terminated() const { return size > 0 && std::memchr(bytes.get(), 0, size) != nullptr; }

  size_t size;
  std::unique_ptr<char[]> bytes;
};

template <typename Queue>
void SetQueue(FuzzInput& in, Queue& bytes, std::atomic<uint16_t>& count) {
  const uint16_t wanted = static_cast<uint16_t>(in.Word() % (kQueueCapacity + 1));
  size_t taken = 0;
  const uint8_t* from = in.Bytes(wanted, &taken);
  for (size_t i = 0; i < taken; ++i) bytes[i].store(from[i], std::memory_order_relaxed);
  count.store(static_cast<uint16_t>(taken), std::memory_order_release);
}

// The capture thread's append: the byte first, then the count that covers it.
template <typename Queue>
void Append(Queue& bytes, std::atomic<uint16_t>& count, uint8_t value) {
  const uint16_t n = count.load(std::memory_order_relaxed);
  if (n >= kQueueCapacity) return;
  bytes[n].store(value, std::memory_order_relaxed);
  count.store(static_cast<uint16_t>(n + 1), std::memory_order_release);
}

void CheckResult(int result, const OutBuffer& time, const OutBuffer& no, const OutBuffer& name) {
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) {
    FUZZ_CHECK(time.Untouched() && no.Untouched() && name.Untouched());
  } else {
    FUZZ_CHECK(time.Terminated() && no.Terminated() && name.Terminated());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  ResetCardContext();
  FuzzInput in(data, size);
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    const uint32_t channel = ((op >> 3) & 3) % 3;
    ChannelState* ch = ChannelOrNull(channel);
    switch (op & 7) {
      case 0:
        if (ch != nullptr) SetQueue(in, ch->CidBytes, ch->CidCount);
        break;
      case 1: {
        size_t taken = 0;
        const uint8_t* from = in.Bytes(in.Byte(), &taken);
        for (size_t i = 0; ch != nullptr && i < taken; ++i) Append(ch->CidBytes, ch->CidCount, from[i]);
        break;
      }
      case 2:
        if (ch != nullptr) SetQueue(in, ch->DtmfDigits, ch->DtmfCount);
        break;
      case 3: {
        const uint8_t code = in.Byte();
        if (ch != nullptr) {
          ch->DtmfCidTimer.store(1, std::memory_order_relaxed);
          Append(ch->DtmfDigits, ch->DtmfCount, code);
        }
        break;
      }
      case 4: {
        const uint16_t timer = in.Word();
        if (ch != nullptr) ch->DtmfCidTimer.store(timer, std::memory_order_relaxed);
        break;
      }
      case 5: {
        OutBuffer time(kCidTimeSize), no(kCidNoSize), name(kCidNameSize);
        const int result = GetCallerId(channel, time.bytes.get(), no.bytes.get(), name.bytes.get());
        CheckResult(result, time, no, name);
        if (ch == nullptr) FUZZ_CHECK(result == 0);
        break;
      }
      case 6: {
        OutBuffer time(in.Word() % 600), no(in.Word() % 600), name(in.Word() % 600);
        const int result = GetCallerIdSized(channel, time.bytes.get(), time.size, no.bytes.get(),
                                            no.size, name.bytes.get(), name.size);
        CheckResult(result, time, no, name);
        if (ch == nullptr || time.size == 0 || no.size == 0 || name.size == 0) {
          FUZZ_CHECK(result == 0);
        }
        break;
      }
      default: {
        const uint8_t which = in.Byte() % 3;
        if (which == 0) {
          const int digit = GetDtmfDigit(channel);
          FUZZ_CHECK(digit == kNoDigit || (digit >= 0 && digit <= 9) || digit == 14 || digit == 15);
        } else if (which == 1) {
          ClearDtmf(channel);
        } else {
          ClearCid(channel);
        }
        break;
      }
    }
  }
  return 0;
}
