/*
 * Turns a parsed scenario into a stereo sample stream, one channel per telephone line. Load turns
 * each event into a voice with a start and end frame on its line, or into a plug change, and reads
 * WAV files up front. Render works in blocks. On each line it starts the voices that begin in the
 * block and sums the active ones in 64 bits. It then adds a noise floor and zeroes unplugged
 * stretches. StartPass resets the per-pass state, so a looping scenario restarts from frame 0 each
 * time it reaches its end frame.
 */
#include "platform/sim/scenario_synth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/sim/synth_oscillator.h"
#include "platform/wav_file.h"

namespace trv {

namespace {

constexpr uint64_t kNoEnd = UINT64_MAX;
constexpr uint32_t kMaxWavFrames = 3600 * kSynthRate;  // one hour

// Rounds to the nearest frame rather than truncating.
uint64_t FrameOf(double seconds) { return static_cast<uint64_t>(std::llround(seconds * kSynthRate)); }

uint32_t SamplesOfMs(uint32_t ms) { return ms * (kSynthRate / 1000); }

// The folder a relative WAV path is read from: the scenario file's.
std::string WavPath(const std::string& scenario_source, const std::string& file) {
  // An empty or absolute path is used as it is. A relative one joins the scenario's folder, so
  // "tests/a.scenario" with "b.wav" reads "tests/b.wav". A source without a slash leaves the path
  // relative to the current directory.
  if (file.empty() || file.front() == '/') return file;
  const size_t slash = scenario_source.rfind('/');
  if (slash == std::string::npos) return file;
  return scenario_source.substr(0, slash + 1) + file;
}

bool ReadMonoWav(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  WavReader reader;
  if (!reader.Open(path, error)) return false;
  if (reader.Channels() != 1) {
    *error = "stereo WAV; the line takes mono 8 kHz 16-bit audio";
    return false;
  }
  // The samples are held in memory for the whole run.
  if (reader.FrameCount() > kMaxWavFrames) {
    *error = std::to_string(reader.FrameCount() / kSynthRate) +
             " s of audio; a scenario's WAV holds at most " +
             std::to_string(kMaxWavFrames / kSynthRate) + " s";
    return false;
  }
  samples->resize(reader.FrameCount());
  size_t read = 0;
  if (!reader.Read(samples->data(), samples->size(), &read, error)) return false;
  // Keeps only the frames actually read, which may be fewer than FrameCount.
  samples->resize(read);
  return true;
}

// The sum of all voices is kept in 64 bits and clipped only here, so no
// number of loud voices at once can overflow it.
int16_t Saturate(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

ScenarioSynth::ScenarioSynth() { StartPass(); }

bool ScenarioSynth::Load(const Scenario& scenario, std::string* error) {
  // Lines are built in locals and moved into lines_ only after every event has loaded. A failed
  // Load therefore leaves the previous scenario fully in place.
  Line lines[2];
  const bool loops = scenario.ending == ScenarioEnding::kLoop;
  const uint64_t pass_end =
      scenario.ending == ScenarioEnding::kNone ? kNoEnd : FrameOf(scenario.ending_seconds);
  uint64_t last_end = 0;

  for (const ScenarioEvent& ev : scenario.events) {
    Line& line = lines[ev.line & 1];
    Voice voice;
    voice.start = FrameOf(ev.seconds);
    // Each event has its own source line, so source_line * 2 + line gives each voice a distinct
    // seed that repeats from run to run.
    voice.seed = ev.source_line * 2 + ev.line;
    uint64_t length = 0;
    switch (ev.kind) {
      case ScenarioEventKind::kOffHook:
      case ScenarioEventKind::kOnHook:
        break;
      case ScenarioEventKind::kUnplug:
      case ScenarioEventKind::kPlug:
        // Plug changes go to a separate list instead of becoming voices. Hook events give length
        // 0, so they are dropped below.
        line.plug_changes.push_back({voice.start, ev.kind == ScenarioEventKind::kPlug});
        break;
      case ScenarioEventKind::kRing:
        voice.signal = Signal::kSine;
        voice.step = PhaseStep(kRingHz);
        voice.peak = kRingPeak;
        length = FrameOf(ev.duration);
        break;
      case ScenarioEventKind::kTone:
        voice.signal = Signal::kSine;
        voice.step = PhaseStep(ev.frequency_hz);
        voice.peak = ev.peak > 0 ? ev.peak : kToneDefaultPeak;
        length = FrameOf(ev.duration);
        break;
      case ScenarioEventKind::kCidSdmf:
      case ScenarioEventKind::kCidMdmf:
        voice.signal = Signal::kFsk;
        voice.fsk_bits = FskBurstBits(ev.kind == ScenarioEventKind::kCidSdmf
                                          ? SdmfMessage(ev.date_time, ev.number)
                                          : MdmfMessage(ev.date_time, ev.number, ev.name));
        length = FskBurstSamples(voice.fsk_bits.size());
        break;
      case ScenarioEventKind::kCidDtmf:
      case ScenarioEventKind::kDtmf:
        voice.signal = Signal::kKeys;
        voice.keys = ev.keys;
        voice.dtmf.on_samples = SamplesOfMs(ev.on_ms);
        voice.dtmf.off_samples = SamplesOfMs(ev.off_ms);
        length = DtmfSequenceSamples(static_cast<uint32_t>(ev.keys.size()), SamplesOfMs(ev.on_ms),
                                     SamplesOfMs(ev.off_ms));
        break;
      case ScenarioEventKind::kSpeech:
        voice.signal = Signal::kSpeech;
        length = FrameOf(ev.duration);
        break;
      case ScenarioEventKind::kWav: {
        voice.signal = Signal::kWav;
        const std::string path = WavPath(scenario.source, ev.file);
        std::string problem;
        if (!ReadMonoWav(path, &voice.wav, &problem)) {
          if (error != nullptr) {
            *error = scenario.source + ":" + std::to_string(ev.source_line) + ": wav \"" + path +
                     "\": " + problem;
          }
          return false;
        }
        // A duration of 0 plays the file once. A longer duration repeats it, through the wrap in
        // AddVoice.
        length = ev.duration > 0 ? FrameOf(ev.duration) : voice.wav.size();
        break;
      }
    }
    // last_end uses unclipped lengths, and only the no-end case reads it.
    last_end = std::max(last_end, voice.start + length);
    // Voices are clipped at the pass end, so one starting at or after it ends up empty and is
    // dropped.
    voice.end = std::min(voice.start + length, pass_end);
    if (voice.end > voice.start) line.voices.push_back(std::move(voice));
  }

  // Reserving every voice lets RenderLine push active indices without reallocating.
  for (Line& line : lines) line.active.reserve(line.voices.size());
  for (uint32_t i = 0; i < 2; ++i) lines_[i] = std::move(lines[i]);
  loops_ = loops;
  pass_end_ = pass_end;
  // Without end or loop, the length runs one second of frames (kSynthRate) past the last voice's
  // end.
  length_frames_ = pass_end != kNoEnd ? pass_end : last_end + kSynthRate;
  StartPass();
  return true;
}

void ScenarioSynth::Rewind() { StartPass(); }

void ScenarioSynth::StartPass() {
  position_ = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    Line& line = lines_[i];
    line.active.clear();
    line.next_voice = 0;
    line.next_plug_change = 0;
    line.plugged = true;
    SeedNoise(&line.noise, 0x5EED0000u + i);
  }
}

void ScenarioSynth::Render(int16_t* stereo, uint32_t frames) {
  while (frames > 0) {
    // The restart comes before a block is sized, and the block is cut to the frames left in the
    // pass, so no block straddles the loop point.
    if (loops_ && position_ >= pass_end_) StartPass();
    uint32_t block = std::min(frames, kBlockFrames);
    if (loops_) block = static_cast<uint32_t>(std::min<uint64_t>(block, pass_end_ - position_));
    RenderLine(0, block);
    RenderLine(1, block);
    for (uint32_t i = 0; i < block; ++i) {
      stereo[2 * i] = Saturate(lines_[1].mix[i]);
      stereo[2 * i + 1] = Saturate(lines_[0].mix[i]);
    }
    stereo += 2 * block;
    frames -= block;
    position_ += block;
  }
}

void ScenarioSynth::RenderLine(uint32_t index, uint32_t frames) {
  Line& line = lines_[index];
  const uint64_t from = position_;
  const uint64_t to = position_ + frames;
  std::fill_n(line.mix, frames, 0);

  // Each line's voices are in start order, because the scenario's events are. A voice that starts
  // inside the block is mixed only from its own start offset.
  while (line.next_voice < line.voices.size() && line.voices[line.next_voice].start < to) {
    StartVoice(&line.voices[line.next_voice]);
    line.active.push_back(static_cast<uint32_t>(line.next_voice));
    ++line.next_voice;
  }
  for (size_t i = 0; i < line.active.size();) {
    Voice& voice = line.voices[line.active[i]];
    const uint64_t lo = std::max(voice.start, from);
    const uint64_t hi = std::min(voice.end, to);
    if (hi > lo) AddVoice(&voice, line.mix + (lo - from), static_cast<uint32_t>(hi - lo));
    // A voice ending within the block is removed by moving the last active index into its slot. i
    // is not advanced, so the moved voice is mixed in this same pass. Order does not matter
    // because the voices are summed.
    if (voice.end <= to) {
      line.active[i] = line.active.back();
      line.active.pop_back();
    } else {
      ++i;
    }
  }

  // The noise runs on while unplugged, so that where a line is plugged its
  // floor does not depend on how its unplugged stretches fell.
  AddNoiseFloor(&line.noise, line.mix, frames);
  uint64_t at = from;
  // Walks the block in stretches between plug changes. For a block of frames 960 to 1120 with an
  // unplug at 1000, frames 960 to 999 keep their sound and frames 1000 to 1119 are zeroed.
  while (at < to) {
    uint64_t stretch_end = to;
    while (line.next_plug_change < line.plug_changes.size() &&
           line.plug_changes[line.next_plug_change].frame <= at) {
      line.plugged = line.plug_changes[line.next_plug_change].plugged;
      ++line.next_plug_change;
    }
    if (line.next_plug_change < line.plug_changes.size()) {
      stretch_end = std::min(stretch_end, line.plug_changes[line.next_plug_change].frame);
    }
    if (!line.plugged) std::fill(line.mix + (at - from), line.mix + (stretch_end - from), 0);
    at = stretch_end;
  }
}

// Must run at the start of each pass, because StartPass clears only the active list and not each
// voice's positions. The fsk and dtmf pointers are taken here, after Load has moved the voices
// into lines_, so they point at the voices' stored bits and keys.
void ScenarioSynth::StartVoice(Voice* voice) {
  voice->phase = 0;
  voice->fsk.bits = voice->fsk_bits.data();
  voice->fsk.bit_count = voice->fsk_bits.size();
  voice->fsk.position = 0;
  voice->fsk.phase = 0;
  voice->dtmf.keys = voice->keys.c_str();
  voice->dtmf.key_count = static_cast<uint32_t>(voice->keys.size());
  voice->dtmf.position = 0;
  voice->wav_position = 0;
  if (voice->signal == Signal::kSpeech) StartSpeech(&voice->speech, voice->seed);
}

void ScenarioSynth::AddVoice(Voice* voice, int64_t* mix, uint32_t count) {
  switch (voice->signal) {
    case Signal::kSine:
      AddSine(mix, count, &voice->phase, voice->step, voice->peak);
      break;
    case Signal::kFsk:
      AddFskBurst(&voice->fsk, mix, count);
      break;
    case Signal::kKeys:
      AddDtmfSequence(&voice->dtmf, mix, count);
      break;
    case Signal::kSpeech:
      AddSpeech(&voice->speech, mix, count);
      break;
    case Signal::kWav:
      // A WAV voice longer than its file wraps back to the first sample, and an empty file adds
      // nothing.
      for (uint32_t i = 0; i < count && !voice->wav.empty(); ++i) {
        mix[i] += voice->wav[voice->wav_position];
        if (++voice->wav_position == voice->wav.size()) voice->wav_position = 0;
      }
      break;
  }
}

}  // namespace trv
