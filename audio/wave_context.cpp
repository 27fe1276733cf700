#include "audio/wave_context.h"

namespace trv {

WaveContext* ActiveWaveContext = nullptr;

}  // namespace trv
