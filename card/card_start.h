// Card start and stop internals that tests and tools reach besides the
// public operations.
#pragma once

#include <cstdint>

// Sets up one channel as card start does: hook history settled on hook,
// queues empty, detectors reset, ring delay from the settings. Starts nothing.
void InitChannel(uint32_t channel);

// True while the decode thread runs.
bool DecodeThreadRunning();
