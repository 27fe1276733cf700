/*
 * Decodes one frame into a local buffer, runs the gain control over those samples, and only then
 * copies all 160 of them to pcm.
 */
#include "codec/gsm_gain_decoder.h"

#include <cstring>

namespace trv {

void GsmGainDecoderInit(GsmGainDecoderState* decoder) {
  GsmStateInit(&decoder->Codec);
  ResetAgcState(decoder->Gain);
}

void GsmGainDecodeFrame(const uint8_t frame[33], int16_t pcm[160], uint8_t passes,
                        GsmGainDecoderState* decoder) {
  int16_t out[kGsmFrameSamples];
  GsmDecodeFrame(frame, out, &decoder->Codec);
  ApplyAgc(decoder->Gain, passes, out);
  std::memcpy(pcm, out, sizeof out);
}

}  // namespace trv
