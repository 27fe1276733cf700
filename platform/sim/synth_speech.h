// A speech-like line signal: voiced syllables with moving formants and a
// wandering pitch, an occasional hiss at a syllable's start, short gaps
// between syllables and longer pauses between phrases. It is no language,
// but line detection, voice activity and the speech codec see what they see
// on a call: a 4-a-second syllable rhythm, harmonics of 90-260 Hz under
// three formants, peaks around -8 dB and quiet stretches between phrases.
#pragma once

#include <cstdint>

#include "platform/sim/synth_noise.h"

namespace trv {

constexpr double kSpeechLimit = 16000.0;  // no sample of the signal goes beyond this

struct SpeechResonator {
  double a1 = 0, a2 = 0, gain = 0;
  double y1 = 0, y2 = 0;
};

// One talker; all of it set by StartSpeech.
struct SpeechState {
  NoiseSource random;
  double base_pitch_hz = 0;
  bool in_syllable = false;
  uint32_t segment_length = 0;       // samples of the current syllable or gap
  uint32_t segment_position = 0;
  uint32_t syllables_left = 0;       // in the current phrase
  uint32_t phrase_syllables = 0;
  uint32_t vowel = 0;
  double formant_from[3] = {};
  double formant_to[3] = {};
  double formant_now[3] = {};
  double pitch_from = 1, pitch_to = 1;
  double loudness = 0;
  uint32_t hiss_samples = 0;         // at the current syllable's start
  uint32_t glottal_phase = 0;
  uint32_t glottal_step = 0;
  double source_lowpass = 0;
  double hiss_previous = 0;
  SpeechResonator formant[3];
  uint64_t position = 0;
};

// A new talker whose voice and words follow from `seed`.
void StartSpeech(SpeechState* speech, uint32_t seed);

// Adds the next `count` samples to `acc`.
void AddSpeech(SpeechState* speech, int64_t* acc, uint32_t count);

}  // namespace trv
