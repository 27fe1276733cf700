#include "platform/sim/demo_scenario.h"

// The text of scenarios/demo.scenario, built in so that the box plays the
// demo without any file at hand; the file is the one place to change it.
#include "demo_scenario_text.h"

namespace trv {

std::string_view DemoScenarioText() { return kDemoScenarioFileText; }

}  // namespace trv
