// The optional settings file "CARD_CFG.TXT" in the current directory.
#pragma once

#include <cstdint>
#include <string_view>

namespace trv {

// Reads "CARD_CFG.TXT" (its first 1000 bytes) and, when it says use_cfg with a
// number whose low 8 bits are not 0, applies agc_mode, ring_threshold,
// play_device and ring_detect_delay_time and prints the three settings lines.
// A missing file, or one that is not switched on, changes and prints nothing.
void LoadCardConfig();

// Applies settings text as LoadCardConfig does with the file's contents.
void ApplyCardConfigText(std::string_view text);

// The decimal number at the start of `value` (the text from a value's first
// character to the end of the settings text): -1 when `value` is empty; 0 when
// it does not begin with a digit; digits accumulate in wrapping 32-bit arithmetic.
int32_t ParseCfgNumber(std::string_view value);

}  // namespace trv
