// The card library: everything a program needs to drive the TRV8100 box.
//
// One card per process, two channels (0 and 1). Operations return int: 1 for
// success and 0 for failure, unless stated otherwise. A channel number other
// than 0 and 1 gives the neutral result listed with each query and changes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/caller_id.h"
#include "supervision/channel_queries.h"

namespace trv {

// Card start and stop. BeginCard brings the whole card up; on failure it
// returns 0 and leaves the reason in the error text. EndCard always returns 1.
int BeginCard();
int EndCard();
// Copies the error text with its terminating zero into `dest` (at least 1024
// bytes); returns the number of bytes copied.
int GetErrorText(char* dest);

// Device counts found at card start.
uint32_t GetAllSoundDeviceNum();
uint32_t GetSysSoundDeviceNum();
uint32_t GetUsbSoundDeviceNum();

// The channel queries, the play and record files and the monitor feeds are
// declared in supervision/channel_queries.h.

// Returns 1 and fills the three zero-terminated texts when a caller ID was
// read from the channel's caller-ID bytes or, failing a complete message, its
// queued DTMF keys (ParseCallerId); the source used is emptied. Returns 0 and
// leaves the buffers untouched otherwise, or for a channel other than 0 and 1.
// Bytes that start with neither 0x04 nor 0x80 are dropped once three have
// arrived. SDMF time characters are echoed to the console as "%c  ", a control
// byte shown escaped. The buffers must have kCidTimeSize, kCidNoSize and
// kCidNameSize bytes.
int GetCallerId(uint32_t channel, char* cidTime, char* cidNo, char* cidName);

// As GetCallerId, but writes at most the given number of bytes into each
// buffer, terminating zero included; longer contents are cut to fit. A null
// buffer or a size of 0 gives 0 without touching anything or consuming a source.
int GetCallerIdSized(uint32_t channel, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize);

}  // namespace trv
