/*
 * Generates a speech-like signal one sample at a time. StartSpeech seeds the talker and opens the
 * first syllable. NextSample then alternates syllables and gaps, starting a new segment once
 * segment_position reaches segment_length. In a syllable, a pulse train at the pitch is
 * low-passed, run through three cascaded formant resonators and shaped by an envelope, with
 * high-passed noise optionally added at the start. The random source makes every choice, so one
 * seed gives one signal.
 */
#include "platform/sim/synth_speech.h"

#include <cmath>

#include "platform/sim/synth_oscillator.h"

namespace trv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRate = kSynthRate;
constexpr uint32_t kCoefficientInterval = 32;  // samples between formant and pitch updates

// F1, F2, F3 of a few vowels, in Hz.
constexpr double kVowels[][3] = {
    {730, 1090, 2440},  // a
    {530, 1840, 2480},  // e
    {270, 2290, 3010},  // i
    {570, 840, 2410},   // o
    {300, 870, 2240},   // u
    {660, 1720, 2410},  // ae
    {490, 1350, 1690},  // er
};
constexpr uint32_t kVowelCount = sizeof kVowels / sizeof kVowels[0];
constexpr double kBandwidthHz[3] = {70, 100, 160};

// Scale the formant cascade's output and the hiss to the line level, found by
// measuring a minute of the signal: loud syllables peak near 13000 (-8 dB),
// the highest peak stays under kSpeechLimit.
constexpr double kVoicedGain = 4200.0;
constexpr double kHissGain = 1800.0;

// A random length between low and high milliseconds, counted in samples: 110 ms is 880 samples.
uint32_t Milliseconds(NoiseSource* random, uint32_t low, uint32_t high) {
  const double ms = low + (high - low) * NextUnit(random);
  return static_cast<uint32_t>(ms * kRate / 1000.0);
}

// A two-pole resonator with unity gain at 0 Hz.
void TuneResonator(SpeechResonator* r, double hz, double bandwidth_hz) {
  // The pole radius comes from the bandwidth and the pole angle from the centre frequency. The
  // gain of 1 - a1 - a2 gives unity at 0 Hz, where the output settles at gain * x / (1 - a1 - a2).
  const double radius = std::exp(-kPi * bandwidth_hz / kRate);
  r->a1 = 2.0 * radius * std::cos(2.0 * kPi * hz / kRate);
  r->a2 = -radius * radius;
  r->gain = 1.0 - r->a1 - r->a2;
}

double Resonate(SpeechResonator* r, double x) {
  const double y = r->gain * x + r->a1 * r->y1 + r->a2 * r->y2;
  r->y2 = r->y1;
  r->y1 = y;
  return y;
}

void StartSyllable(SpeechState* s) {
  s->in_syllable = true;
  s->segment_length = Milliseconds(&s->random, 110, 300);
  s->segment_position = 0;
  uint32_t next = NextRandom(&s->random) % kVowelCount;
  // Stepping on by one when the draw repeats makes each syllable's vowel differ from the last. The
  // formants glide from wherever they currently are.
  if (next == s->vowel) next = (next + 1) % kVowelCount;
  s->vowel = next;
  for (int k = 0; k < 3; ++k) {
    s->formant_from[k] = s->formant_now[k];
    s->formant_to[k] = kVowels[next][k];
  }
  // Pitch falls over a phrase and glides within each syllable.
  const double phrase_fall =
      1.0 - 0.18 * (s->phrase_syllables - s->syllables_left) / (s->phrase_syllables + 1.0);
  const double accent = 0.9 + 0.3 * NextUnit(&s->random);
  s->pitch_from = phrase_fall * accent;
  s->pitch_to = s->pitch_from * (0.88 + 0.2 * NextUnit(&s->random));
  s->loudness = 0.55 + 0.45 * NextUnit(&s->random);
  s->hiss_samples = NextUnit(&s->random) < 0.35 ? Milliseconds(&s->random, 30, 80) : 0;
  --s->syllables_left;
}

void StartGap(SpeechState* s) {
  s->in_syllable = false;
  s->segment_position = 0;
  if (s->syllables_left == 0) {  // end of a phrase: a breath
    s->segment_length = Milliseconds(&s->random, 250, 600);
    s->phrase_syllables = 3 + NextRandom(&s->random) % 5;
    s->syllables_left = s->phrase_syllables;
  } else {
    s->segment_length = Milliseconds(&s->random, 20, 90);
  }
}

void UpdateVoice(SpeechState* s) {
  const double progress = static_cast<double>(s->segment_position) / s->segment_length;
  // Formants reach their targets at 40% of the syllable (0.4 * 2.5 = 1) and hold there, while the
  // pitch glides over the whole syllable.
  const double glide = progress * 2.5 < 1.0 ? progress * 2.5 : 1.0;
  for (int k = 0; k < 3; ++k) {
    s->formant_now[k] = s->formant_from[k] + (s->formant_to[k] - s->formant_from[k]) * glide;
    TuneResonator(&s->formant[k], s->formant_now[k], kBandwidthHz[k]);
  }
  const double seconds = static_cast<double>(s->position) / kRate;
  // A 5.5 Hz wobble of 3% on the pitch. It is timed by the talker's total sample count, so it runs
  // on across syllables.
  const double tremble = 1.0 + 0.03 * std::sin(2.0 * kPi * 5.5 * seconds);
  const double pitch =
      s->base_pitch_hz * (s->pitch_from + (s->pitch_to - s->pitch_from) * progress) * tremble;
  s->glottal_step = PhaseStep(pitch);
}

// Loudness over a syllable: a quick rise, a plateau, a slower fall.
double SyllableEnvelope(double progress) {
  if (progress < 0.15) return 0.5 - 0.5 * std::cos(kPi * progress / 0.15);
  if (progress > 0.65) return 0.5 + 0.5 * std::cos(kPi * (progress - 0.65) / 0.35);
  return 1.0;
}

double NextSample(SpeechState* s) {
  if (s->segment_position >= s->segment_length) {
    if (s->in_syllable) {
      StartGap(s);
    } else {
      StartSyllable(s);
    }
  }
  double out = 0.0;
  if (s->in_syllable) {
    if (s->segment_position % kCoefficientInterval == 0) UpdateVoice(s);
    const uint32_t before = s->glottal_phase;
    s->glottal_phase += s->glottal_step;
    // The unsigned phase wrapping marks the end of a pitch period: at 100 Hz the step is 2^32 /
    // 80, so a pulse comes every 80 samples.
    const double pulse = s->glottal_phase < before ? 1.0 : 0.0;  // one pulse per pitch period
    // A one-pole low-pass: each pulse decays by 0.9 a sample before it reaches the resonators.
    s->source_lowpass = pulse + 0.9 * s->source_lowpass;
    double voiced = s->source_lowpass;
    for (SpeechResonator& r : s->formant) voiced = Resonate(&r, voiced);
    const double progress = static_cast<double>(s->segment_position) / s->segment_length;
    out = kVoicedGain * s->loudness * SyllableEnvelope(progress) * voiced;
    // The hiss is the first difference of uniform noise and fades linearly to 0 at hiss_samples.
    // It is absent when the syllable drew 0.
    if (s->segment_position < s->hiss_samples) {
      const double noise = 2.0 * NextUnit(&s->random) - 1.0;
      const double hiss = noise - s->hiss_previous;  // high-passed
      s->hiss_previous = noise;
      const double fade = 1.0 - static_cast<double>(s->segment_position) / s->hiss_samples;
      out += kHissGain * fade * hiss;
    }
  }
  ++s->segment_position;
  ++s->position;
  if (out > kSpeechLimit) return kSpeechLimit;
  if (out < -kSpeechLimit) return -kSpeechLimit;
  return out;
}

}  // namespace

void StartSpeech(SpeechState* speech, uint32_t seed) {
  *speech = SpeechState{};
  SeedNoise(&speech->random, seed);
  speech->base_pitch_hz = 100.0 + 110.0 * NextUnit(&speech->random);
  for (int k = 0; k < 3; ++k) speech->formant_now[k] = kVowels[0][k];
  speech->phrase_syllables = 3 + NextRandom(&speech->random) % 5;
  speech->syllables_left = speech->phrase_syllables;
  StartSyllable(speech);
}

void AddSpeech(SpeechState* speech, int64_t* acc, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) acc[i] += RoundSample(NextSample(speech));
}

}  // namespace trv
