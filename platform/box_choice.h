// Which box the card talks to: the real one on the host, or the virtual box.
#pragma once

#include <string>

namespace trv {

// True when the environment asks for the virtual box (TRV_BOX=sim). The box's
// three faces (HID interface, status driver, wave-in devices) then come from
// platform/sim/ unless a test has installed a service of its own. The first
// call prints BoxChoiceWarning's text, when it has one, on standard error.
bool VirtualBoxSelected();

// What is wrong with the box choice given by the values of TRV_BOX and
// TRV_SIM_SCENARIO (null when unset): a value of TRV_BOX other than "sim"
// or empty, or a scenario named while the real box is used. Empty when
// nothing is; otherwise one line ending in a newline.
std::string BoxChoiceWarning(const char* box, const char* scenario);

}  // namespace trv
