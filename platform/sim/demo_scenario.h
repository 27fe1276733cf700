// The scenario the virtual box plays when TRV_SIM_SCENARIO names none: the
// text of the repository's scenarios/demo.scenario, built into the program.
#pragma once

#include <string_view>

namespace trv {

constexpr std::string_view kDemoScenarioName = "(built-in demo scenario)";

std::string_view DemoScenarioText();

}  // namespace trv
