/*
 * Reports an audio start failure by showing a message box and then copying a text into the card's
 * fixed-size error text.
 */
#include "audio/audio_errors.h"

#include <cstdio>

#include "state/card_context.h"
#include "platform/message_box.h"

namespace trv {

void SetAudioErrorText(const char* error_text) {
  std::snprintf(Card.ErrorText, sizeof Card.ErrorText, "%s", error_text);
}

void ReportAudioFailure(const char* box_text, const char* error_text) {
  ShowMessageBox(box_text);
  SetAudioErrorText(error_text);
}

}  // namespace trv
