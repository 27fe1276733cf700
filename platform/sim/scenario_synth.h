// The virtual box's line audio: renders a scenario's signals into the box's
// stereo stream, 8000 frames a second, first 16-bit value of each frame
// line 1, second line 0.
//
// Time 0 is the first frame rendered after Load or Rewind. Each line carries
// the signals of its events added together (saturating to 16 bits) over a
// noise floor; an unplugged line is digital silence, whatever its events.
// At an `end` the events stop and the lines keep their plugged state with
// nothing but the noise floor; at a `loop` everything starts again from
// time 0, noise included, so every pass is the same. Signals still sounding
// at the end or loop time are cut there.
//
// Levels are those of a telephone line at the box's input: a ring far above
// any ring threshold, keys and caller ID far above the card's energy gates,
// speech peaking near -8 dB, and the noise floor some 60 dB under them.
//
// A WAV event's file is read by Load: an absolute path as it stands, a
// relative one from the scenario file's folder (the current folder for a
// built-in scenario). It plays from its start for the event's seconds,
// starting over when it is shorter, or once through when no seconds are given.
//
// One thread at a time may use a synth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/scenario.h"
#include "platform/sim/synth_caller_id.h"
#include "platform/sim/synth_dtmf.h"
#include "platform/sim/synth_noise.h"
#include "platform/sim/synth_speech.h"

namespace trv {

constexpr double kRingHz = 25.0;
// A 25 Hz sine of this peak gives every 20 ms frame the same energy, about
// 4770 after the capture path's halving: more than twice the highest ring
// threshold the card accepts (2000).
constexpr double kRingPeak = 24000.0;
constexpr double kToneDefaultPeak = 8000.0;

class ScenarioSynth {
 public:
  // An empty scenario: both lines plugged, nothing but the noise floor.
  ScenarioSynth();
  ScenarioSynth(const ScenarioSynth&) = delete;
  ScenarioSynth& operator=(const ScenarioSynth&) = delete;

  // Prepares the signals of `scenario` and rewinds to time 0. A WAV file that
  // cannot be read, or is not mono 8 kHz 16-bit, gives false with
  // "<scenario source>:<line>: <problem>" in `error`; the synth then keeps
  // what it had.
  bool Load(const Scenario& scenario, std::string* error);

  // Renders the next `frames` stereo frames (2 * frames samples). Allocates
  // nothing.
  void Render(int16_t* stereo, uint32_t frames);

  // Back to time 0.
  void Rewind();

  // Frames rendered since time 0; a loop starts it again from 0.
  uint64_t Position() const { return position_; }

  // Length of the scenario in frames: its end or loop time, or when it has
  // neither, the end of its last event plus one second.
  uint64_t LengthFrames() const { return length_frames_; }

 private:
  enum class Signal { kSine, kFsk, kKeys, kSpeech, kWav };

  struct Voice {
    Signal signal = Signal::kSine;
    uint64_t start = 0;  // first frame
    uint64_t end = 0;    // first frame past the signal
    uint32_t seed = 0;
    double peak = 0;     // sine
    uint32_t step = 0;   // sine
    uint32_t phase = 0;
    std::vector<uint8_t> fsk_bits;
    FskBurstState fsk;
    std::string keys;
    DtmfSequenceState dtmf;
    SpeechState speech;
    std::vector<int16_t> wav;  // mono samples
    uint64_t wav_position = 0;
  };

  struct PlugChange {
    uint64_t frame = 0;
    bool plugged = true;
  };

  struct Line {
    std::vector<Voice> voices;            // by start frame
    std::vector<PlugChange> plug_changes;  // by frame
    std::vector<uint32_t> active;         // indexes into voices; capacity for all
    size_t next_voice = 0;
    size_t next_plug_change = 0;
    bool plugged = true;
    NoiseSource noise;
    int64_t mix[160] = {};  // wide enough for any number of voices at full scale
  };

  static constexpr uint32_t kBlockFrames = 160;

  void StartPass();
  void RenderLine(uint32_t line, uint32_t frames);
  static void StartVoice(Voice* voice);
  static void AddVoice(Voice* voice, int64_t* mix, uint32_t count);

  Line lines_[2];
  bool loops_ = false;
  uint64_t pass_end_ = UINT64_MAX;  // frame of the end or loop; none: never
  uint64_t length_frames_ = 0;
  uint64_t position_ = 0;
};

}  // namespace trv
