// Caller-ID reading: turns what a line received into time, number and name.
//
// Sources: a complete Bellcore caller-ID message (SDMF 0x04 or MDMF 0x80, as
// the FSK demodulator delivered it), or else the DTMF keys queued while no
// new key has come for more than 20 supervision ticks. Characters are passed
// on as received; the checksum is not tested. The reading keeps no state and
// touches only what it is given; the card's GetCallerId runs it on a line's
// queues (card/channel_receivers.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trv {

// Buffer sizes that hold the longest contents with the terminating zero.
constexpr size_t kCidTimeSize = 94;
constexpr size_t kCidNoSize = 513;
constexpr size_t kCidNameSize = 94;

// What a line has received, as the caller read it.
struct CidSources {
  const uint8_t* message;   // the caller-ID bytes received so far, from the first
  uint32_t messageCount;    // how many of them; null `message` only with 0
  const uint8_t* dtmfCodes; // the queued key codes, oldest first
  uint32_t dtmfCount;       // how many of them; null `dtmfCodes` only with 0
  uint32_t dtmfQuietTicks;  // supervision ticks since the last key (0: none since emptied)
};

// The caller's three text buffers and their sizes, terminating zero included.
struct CidTexts {
  char* time;
  size_t timeSize;
  char* number;
  size_t numberSize;
  char* name;
  size_t nameSize;
};

// What a reading found, and so what the caller empties.
enum class CidReading : uint8_t {
  kNothing,      // no caller ID yet: both sources stay as they are
  kNotAMessage,  // three or more bytes that start with neither 0x04 nor 0x80: empty the bytes
  kFromMessage,  // the texts hold the message: empty the bytes
  kFromDtmf,     // the texts hold the keys' digits: empty the key queue
};

// Reads a caller ID: the complete message first (its checksum byte must have
// come), else the DTMF keys (at least two, quiet for more than 20 ticks;
// digits 0-9 only). On kFromMessage and kFromDtmf the three texts are filled
// and zero-terminated, each cut to its buffer; otherwise they are untouched.
// A null buffer or a size of 0 gives kNothing without reading anything.
// `echoTimeChar`, when not null, is given each SDMF time character as it is
// copied (the card prints it).
CidReading ParseCallerId(const CidSources& sources, const CidTexts& texts,
                         void (*echoTimeChar)(char c));

}  // namespace trv
