// The message box: a text the operator must see, on standard error.
//
// On an interactive terminal it waits for Enter, as a dialog waits for OK;
// otherwise it returns at once. Tests install a hook that records the texts.
#pragma once

namespace trv {

// Shows a GBK text (converted like the console's output) and returns once the
// operator has dismissed it.
void ShowMessageBox(const char* text);

// Replaces the box by `hook` (null restores the terminal box).
using MessageBoxHook = void (*)(const char* text);
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace trv
