#include "audio/wave_context.h"

WaveContext* ActiveWaveContext = nullptr;
