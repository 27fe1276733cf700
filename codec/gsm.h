// GSM 06.10 full-rate speech codec: 160 samples at 8 kHz <-> one 33-byte frame.
//
// Bit-exact with the standard's fixed-point description. Every call touches
// only the state it is given, its own stack and constant tables, so distinct
// instances may run on distinct threads. A decoder whose output is levelled
// for the speaker is in codec/gsm_gain_decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/gsm_state.h"

namespace trv {

constexpr size_t kGsmFrameBytes = 33;
constexpr size_t kGsmFrameSamples = 160;

// The 76 parameters of one frame, named as in GSM 06.10. LARc[1..8] of the
// standard are LARc[0..7] here; sub-frame j owns Nc[j], bc[j], Mc[j], xmaxc[j]
// and xMc[13j .. 13j+12].
struct GsmFrameParams {
  int16_t LARc[8];
  int16_t Nc[4];
  int16_t bc[4];
  int16_t Mc[4];
  int16_t xmaxc[4];
  int16_t xMc[52];
};

// Writes all 33 bytes: the signature 0xD in the top four bits of byte 0, then
// every parameter most significant bit first. Only as many low bits of each
// parameter as its field holds are used, so no value spills into a neighbour.
void GsmPackFrame(const GsmFrameParams& params, uint8_t frame[33]);

// Extracts every field, zero-extended, ignoring the signature bits. Any 33
// bytes unpack; the inverse of GsmPackFrame for in-range parameters.
void GsmUnpackFrame(const uint8_t frame[33], GsmFrameParams* params);

// Encodes 160 samples into one frame and advances the encoder fields of
// `state`. `pcm` is not modified; `frame` is written in one piece at the end.
void GsmEncodeFrame(const int16_t pcm[160], uint8_t frame[33], GsmState* state);

// Decodes exactly 33 bytes into 160 samples and advances the decoder fields
// of `state`, and nothing else. Any input decodes. `pcm` is written in one
// piece at the end.
void GsmDecodeFrame(const uint8_t frame[33], int16_t pcm[160], GsmState* state);

}  // namespace trv
