// The scenario the virtual box plays when TRV_SIM_SCENARIO names none.
#pragma once

#include <string_view>

constexpr std::string_view kDemoScenarioName = "(built-in demo scenario)";

std::string_view DemoScenarioText();
