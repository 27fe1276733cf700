// The card's receivers, one set per line: the DTMF detector and the FSK
// demodulator over each channel's own state in the card context, and the GSM
// decode levelled with the card's gain mode. Each is a thin wrapper over its
// component in detect/ or codec/ that adds the channel lookup, the argument
// checks and their console messages. GetCallerId and GetCallerIdSized, the
// caller-ID reading over a channel's queues, are defined beside them and
// declared in card/card.h; their form for any card context is declared here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/gsm_gain_decoder.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"

namespace trv {

struct ChannelState;

// Feeds `sLength` samples of channel `sChannelNo` (0 or 1) through that
// channel's detector in order; the samples are not modified. Returns the code
// of the last key reported during the call, or 255. Bad arguments leave the
// detector untouched and return 255: a channel other than 0 and 1 prints
// "sChannelNo exceed 2\n", a length above 240 prints "sLength exceed 240\n",
// null samples print "NULL pointer!\n", a length of 0 or less prints nothing.
// The off-hook twist and purity tests follow the channel's hook bit as it
// reads at the start of the call. Capture thread only.
uint8_t DtmfDetect(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength);

// Puts channel `sChannelNo`'s demodulator in its reset state (FskDemodInit).
// Other channel numbers are ignored.
void FskDemodReset(int16_t sChannelNo);

// Feeds `sLength` samples of channel `sChannelNo` (0 or 1) through that
// channel's demodulator in order and writes every character completed on the
// way to `pcBytes`; the samples are not modified. Returns the number of
// characters written: at most 1 + (sLength - 1) / 40 (4 for 160 samples), for
// which `pcBytes` must have room. Bad arguments leave the demodulator untouched
// and return 0: a channel other than 0 and 1 prints "sChannelNo exceed 2\n", a
// length above 240 prints "sLength exceed 240\n", null samples or bytes print
// "NULL pointer!\n", a length of 0 or less prints nothing. Capture thread only.
uint8_t FskDemodulate(int16_t sChannelNo, const int16_t* psSamples, int16_t sLength,
                      uint8_t* pcBytes);

// GetCallerIdSized (card/card.h) on one channel of any card context, without
// the console echo of SDMF time characters.
int GetCallerIdSized(ChannelState& ch, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize);

// Decodes one frame with `decoder` and levels it with the card's gain mode
// (AgcMode passes, read once per frame).
void CardDecodeFrame(const uint8_t frame[33], int16_t pcm[160], GsmGainDecoderState* decoder);

}  // namespace trv
