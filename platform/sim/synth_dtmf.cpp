/*
 * Maps keys to their two tones and writes a key sequence into sample blocks. AddDtmfSequence
 * accepts blocks of any size: the state's position locates both the key and the point within its
 * on-then-off period, so one key's tone or gap may span many calls.
 */
#include "platform/sim/synth_dtmf.h"

#include <cstring>

#include "platform/sim/synth_oscillator.h"

namespace trv {

namespace {

constexpr char kKeyPad[4][5] = {"123A", "456B", "789C", "*0#D"};
constexpr double kRowHz[4] = {697.0, 770.0, 852.0, 941.0};
constexpr double kColumnHz[4] = {1209.0, 1336.0, 1477.0, 1633.0};

}  // namespace

bool DtmfKeyTones(char key, double* row_hz, double* column_hz) {
  for (int row = 0; row < 4; ++row) {
    // The '\0' check is needed because strchr also finds the terminator. The column is the key's
    // offset in its row string, so '0' gives 941 and 1336 Hz.
    const char* at = key != '\0' ? std::strchr(kKeyPad[row], key) : nullptr;
    if (at != nullptr) {
      *row_hz = kRowHz[row];
      *column_hz = kColumnHz[at - kKeyPad[row]];
      return true;
    }
  }
  return false;
}

uint64_t DtmfSequenceSamples(uint32_t key_count, uint32_t on_samples, uint32_t off_samples) {
  return static_cast<uint64_t>(key_count) * (on_samples + off_samples);
}

void AddDtmfSequence(DtmfSequenceState* s, int64_t* acc, uint32_t count) {
  const uint64_t period = static_cast<uint64_t>(s->on_samples) + s->off_samples;
  const uint64_t end = DtmfSequenceSamples(s->key_count, s->on_samples, s->off_samples);
  uint32_t done = 0;
  while (done < count && s->position < end) {
    const uint64_t key = s->position / period;
    const uint64_t into_key = s->position % period;
    // Gaps add nothing, so they are skipped in one step, up to the end of the gap or of the block,
    // whichever comes first.
    if (into_key >= s->on_samples) {  // the gap after the key
      const uint64_t gap_left = period - into_key;
      const uint32_t skip = static_cast<uint32_t>(gap_left < count - done ? gap_left : count - done);
      s->position += skip;
      done += skip;
      continue;
    }
    if (into_key == 0) {  // each key starts its tones at phase 0
      s->row_phase = 0;
      s->column_phase = 0;
    }
    double row_hz = 0, column_hz = 0;
    // An unknown character leaves both frequencies at 0. Its step is then 0 and, since it starts
    // at phase 0, its tone adds only zeros.
    DtmfKeyTones(s->keys[key], &row_hz, &column_hz);
    const uint64_t tone_left = s->on_samples - into_key;
    const uint32_t n = static_cast<uint32_t>(tone_left < count - done ? tone_left : count - done);
    AddSine(acc + done, n, &s->row_phase, PhaseStep(row_hz), kDtmfRowPeak);
    AddSine(acc + done, n, &s->column_phase, PhaseStep(column_hz), kDtmfColumnPeak);
    s->position += n;
    done += n;
  }
}

}  // namespace trv
