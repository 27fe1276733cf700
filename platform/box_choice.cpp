#include "platform/box_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace trv {

namespace {

bool IsSim(const char* box) { return box != nullptr && std::strcmp(box, "sim") == 0; }

}  // namespace

std::string BoxChoiceWarning(const char* box, const char* scenario) {
  // Empty is how a user says "the real box" over a script's default.
  if (box != nullptr && *box != '\0' && !IsSim(box)) {
    return "TRV_BOX=\"" + std::string(box) +
           "\" is not a known box (\"sim\" is the virtual box); the real box is used\n";
  }
  if (!IsSim(box) && scenario != nullptr && *scenario != '\0') {
    return "TRV_SIM_SCENARIO is set but TRV_BOX is not \"sim\": the scenario is not played; the real "
           "box is used\n";
  }
  return "";
}

bool VirtualBoxSelected() {
  const char* box = std::getenv("TRV_BOX");
  // A typing slip would otherwise quietly send the card to the real box.
  static std::once_flag warned;
  std::call_once(warned, [box] {
    const std::string warning = BoxChoiceWarning(box, std::getenv("TRV_SIM_SCENARIO"));
    if (!warning.empty()) std::fputs(warning.c_str(), stderr);
  });
  return IsSim(box);
}

}  // namespace trv
