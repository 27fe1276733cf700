#include <gtest/gtest.h>

#include "platform/box_choice.h"

namespace trv {

namespace {

// A box choice that would be ignored silently gets one line on standard
// error; a sound one gets none.
TEST(BoxChoice, WarnsOfWhatWouldBeIgnored) {
  struct Case {
    const char* box;       // TRV_BOX, null: unset
    const char* scenario;  // TRV_SIM_SCENARIO, null: unset
    const char* warning;
  } cases[] = {
      {nullptr, nullptr, ""},
      {"sim", nullptr, ""},
      {"sim", "calls.scenario", ""},
      {"", nullptr, ""},
      {nullptr, "", ""},
      {"simm", nullptr, "TRV_BOX=\"simm\" is not a known box (\"sim\" is the virtual box); the real box is used\n"},
      {"SIM", "calls.scenario",
       "TRV_BOX=\"SIM\" is not a known box (\"sim\" is the virtual box); the real box is used\n"},
      {nullptr, "calls.scenario",
       "TRV_SIM_SCENARIO is set but TRV_BOX is not \"sim\": the scenario is not played; the real box is used\n"},
      {"", "calls.scenario",
       "TRV_SIM_SCENARIO is set but TRV_BOX is not \"sim\": the scenario is not played; the real box is used\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxChoiceWarning(c.box, c.scenario), c.warning)
        << (c.box ? c.box : "(unset)") << " / " << (c.scenario ? c.scenario : "(unset)");
  }
}

}  // namespace

}  // namespace trv
