// A GSM decoder whose output is levelled for the speaker: the plain decoder
// followed by the automatic gain control, each with its state in one record
// that the caller owns. Two such decoders share nothing and may run on two
// threads at once.
#pragma once

#include <cstdint>

#include "codec/gain_control.h"
#include "codec/gsm.h"

namespace trv {

struct GsmGainDecoderState {
  GsmState Codec;  // the decoder fields advance frame by frame
  AgcState Gain;   // runs on from frame to frame; never reset by a frame
};

// Initialises the codec state and puts the gain control at its starting values.
void GsmGainDecoderInit(GsmGainDecoderState* decoder);

// Decodes one 33-byte frame into 160 samples, then makes `passes` gain-control
// passes over them (none when `passes` is 0, leaving the gain state as it
// was), and writes `pcm` in one piece at the end.
void GsmGainDecodeFrame(const uint8_t frame[33], int16_t pcm[160], uint8_t passes,
                        GsmGainDecoderState* decoder);

}  // namespace trv
