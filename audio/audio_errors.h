// How the audio starts report a failure: a message box and the card's error
// text.
#pragma once

namespace trv {

// Copies `error_text` into ErrorText.
void SetAudioErrorText(const char* error_text);
// Shows `box_text` in a message box, then copies `error_text` into ErrorText.
void ReportAudioFailure(const char* box_text, const char* error_text);

}  // namespace trv
