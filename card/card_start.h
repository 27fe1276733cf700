// Card start and stop internals that tests reach besides the public operations.
#pragma once

// True while the decode thread runs.
bool DecodeThreadRunning();
