// Card start and stop internals that tests and tools reach besides the
// public operations.
#pragma once

#include <cstdint>

namespace trv {

// True while the decode thread runs.
bool DecodeThreadRunning();

}  // namespace trv
