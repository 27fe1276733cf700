// What the virtual box's USB capture device hears on the two lines.
#pragma once

#include <cstdint>

namespace trv {

// Renders the next `frames` frames of the box's stereo stream into `stereo`
// (2 * frames samples) in the box's layout: stereo[2k] is line 1 and
// stereo[2k + 1] line 0. Successive calls continue one timeline, 8000 frames
// a second. Called by the one running box capture stream; never allocates.
void SimRenderBlock(int16_t* stereo, uint32_t frames);

}  // namespace trv
