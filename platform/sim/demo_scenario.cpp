#include "platform/sim/demo_scenario.h"

namespace {

// Half a minute that shows every test of the console. Line 0: a ring cadence
// with an MDMF caller ID between the first two rings, the call answered, keys
// pressed, speech, hang-up. Line 1: caller ID sent as DTMF keys, a ring, a
// short call, then the line unplugged for a while.
constexpr std::string_view kDemoScenario = R"(# built-in demo scenario
 2.0  0 ring 2
 3.0  1 cid dtmf 5551234
 4.5  0 cid mdmf 03151230 5551234 VIRTUAL BOX
 5.0  1 ring 2
 6.0  0 ring 2
 8.5  0 offhook
 9.5  0 dtmf 123#
11.0  0 speech 4
15.5  0 onhook
16.0  1 offhook
17.0  1 speech 3
20.5  1 onhook
21.0  1 unplug
27.0  1 plug
30.0  loop
)";

}  // namespace

std::string_view DemoScenarioText() { return kDemoScenario; }
