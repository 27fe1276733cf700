// The processing of one 20 ms capture buffer, without thread or device.
//
// The capture thread calls ProcessCaptureBuffer for each filled buffer and
// then gives the buffer back; tests and trvtool drive it directly. It splits
// the stereo buffer into the two halved line frames, measures each line's
// energy, runs the DTMF detector and FSK demodulator, encodes a recorded or
// monitored line into its line record (written to the record file, staged
// into monitor packets), and takes one frame from FreeFrames into PlayQueue
// when a file is played or a line is listened to.
#pragma once

#include <cstdint>

#include "audio/wave_buffer.h"
#include "codec/gain_control.h"
#include "codec/gsm.h"
#include "codec/gsm_gain_decoder.h"
#include "state/card_context.h"

namespace trv {

constexpr uint32_t kFskOutBytes = 16;
constexpr uint16_t kDtmfEnergyFloor = 250;   // a key is kept only above this energy

// What the capture thread keeps from buffer to buffer. Set up once per thread
// start by CaptureStateInit; the codec and gain states are never reset
// afterwards. The gain controls run Card.AgcMode passes.
struct CaptureState {
  GsmState Encoder[kChannelCount];      // one per line
  GsmGainDecoderState PlayDecoder;      // the play file's, with its own gain control
  AgcState MonitorGain;                 // levels the listened-to line
  uint8_t LineRecord[kChannelCount][kLineRecordBytes];
  uint8_t PlayRecord[kLineRecordBytes];  // the last record read from the play file
  int16_t LineFrame[kChannelCount][kFrameSamples];
  int16_t MonitorCopy[kFrameSamples];    // kept while no line is listened to
  uint32_t MonitorFrame[kFrameSamples];  // the monitor copy in both halves of each word
  uint8_t FskOut[kChannelCount][kFskOutBytes];
};

// Initialises the three codec states and both gain controls and clears
// everything else.
void CaptureStateInit(CaptureState* state);

// Sum of |samples| as an unsigned 32-bit number (|-32768| = 32768), shifted
// right by 8 and limited to 0xFFFF; 0 for a count of 0 or less.
uint16_t FrameEnergy(const int16_t* samples, int16_t count);

// Processes one buffer handed back by the capture stream. A buffer whose
// recorded-byte count is not 640 is left alone and changes nothing. Returns
// true when a frame was appended to PlayQueue, for which the caller tells the
// playback thread; false otherwise.
bool ProcessCaptureBuffer(CaptureState& state, const WaveHeader& header);
// The same for any card context: `card` takes the place of the process's
// card. Distinct contexts with distinct capture states may be processed on
// distinct threads at once, as long as neither plays a file or listens to a
// line (the speaker's frame pool is the process's).
bool ProcessCaptureBuffer(CardContext& card, CaptureState& state, const WaveHeader& header);

}  // namespace trv
