// Caller-ID reading: turns what a channel received into time, number and name.
//
// Sources: a complete Bellcore caller-ID message in CidBytes (SDMF 0x04 or
// MDMF 0x80, appended by the FSK path), or else the DTMF keys queued while no
// new key has come for more than 20 supervision ticks. The source used is
// emptied. Characters are passed on as received; the checksum is not tested.
#pragma once

#include <cstddef>
#include <cstdint>

// Buffer sizes that hold the longest contents with the terminating zero.
constexpr size_t kCidTimeSize = 94;
constexpr size_t kCidNoSize = 513;
constexpr size_t kCidNameSize = 94;

// Returns 1 and fills the three zero-terminated texts when a caller ID was
// read (the FSK message first, else the DTMF keys); returns 0 and leaves the
// buffers untouched otherwise, or for a channel other than 0 and 1. Bytes that
// start with neither 0x04 nor 0x80 are dropped once three have arrived. SDMF
// time characters are echoed to the console as "%c  ". The buffers must have
// kCidTimeSize, kCidNoSize and kCidNameSize bytes.
int GetCallerId(uint32_t channel, char* cidTime, char* cidNo, char* cidName);

// As GetCallerId, but writes at most the given number of bytes into each
// buffer, terminating zero included; longer contents are cut to fit. A null
// buffer or a size of 0 gives 0 without touching anything or consuming a source.
int GetCallerIdSized(uint32_t channel, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize);

// As GetCallerIdSized, on one channel of any card context, and without the
// console echo.
struct ChannelState;
int ReadCallerIdSized(ChannelState& ch, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                      char* cidName, size_t nameSize);
