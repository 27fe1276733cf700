// The constant tables of GSM 06.10. Tables the standard indexes 1..8 are
// stored from index 0 here: entry [i - 1] belongs to coefficient i.
#pragma once

#include <cstdint>

namespace trv {

namespace gsm {

// Log-area ratio quantisation: scale, offset, smallest and largest code.
extern const int16_t kA[8];
extern const int16_t kB[8];
extern const int16_t kMIC[8];
extern const int16_t kMAC[8];
// Inverse of kA, for decoding log-area ratios.
extern const int16_t kINVA[8];
// Long-term gain: decision levels and quantisation levels.
extern const int16_t kDLB[4];
extern const int16_t kQLB[4];
// The 11-tap weighting filter of the RPE encoder.
extern const int16_t kH[11];
// Inverse and direct mantissas of the RPE block amplitude.
extern const int16_t kNRFAC[8];
extern const int16_t kFAC[8];

}  // namespace gsm

}  // namespace trv
