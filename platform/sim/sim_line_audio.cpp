// The lines carry what the box's scenario says, rendered by its synthesis.
#include "platform/sim/sim_line_audio.h"

#include "platform/sim/sim_box.h"

namespace trv {

void SimRenderBlock(int16_t* stereo, uint32_t frames) { SimBoxRender(stereo, frames); }

}  // namespace trv
