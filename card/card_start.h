// Card start and stop internals that tests and tools reach besides the
// public operations.
#pragma once

#include <cstdint>

// True while the decode thread runs.
bool DecodeThreadRunning();
