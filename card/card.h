// The card library: everything a program needs to drive the TRV8100 box.
//
// One card per process, two channels (0 and 1). Operations return int: 1 for
// success and 0 for failure, unless stated otherwise. A channel number other
// than 0 and 1 gives the neutral result listed with each query and changes
// nothing.
#pragma once

#include <cstdint>

#include "detect/caller_id.h"
#include "supervision/channel_queries.h"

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
