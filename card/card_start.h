// Card start and stop internals that tests and tools reach besides the
// public operations.
#pragma once

#include <cstdint>

// Sets up one channel as card start does: hook history settled on hook,
// queues empty, detectors reset, ring delay from the settings. Starts nothing.
void InitChannel(uint32_t channel);

// Forgets the status byte of an earlier run, so that the first poll after a
// start takes every line's hook bit as changed and sees the line as it is.
void ResetStatusHistory();

// True while the decode thread runs.
bool DecodeThreadRunning();
