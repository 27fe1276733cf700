#include "platform/sim/demo_scenario.h"

namespace {

// Half a minute that shows every test of the console, then again.
//
// Line 0: an incoming call. Two rings of a cadence with an MDMF caller ID
// between them; the call answered, keys pressed, a few seconds of speech,
// hang-up. Line 1: a caller ID sent as DTMF keys (framed by A and C, which
// the caller-ID reading leaves out) while on hook, a ring, a short call,
// then the line unplugged for six seconds: it reads as off hook meanwhile,
// as a cut line does, so line detection shows it OPEN.
//
// Ring detection samples a line only after it has rested on hook for 1.6 s
// and latches after 320 ms of ringing, so the first ring starts at 2 s and
// every ring lasts 1.5 s or more. Both lines end each pass on hook, settled
// long before the next pass rings them again.
constexpr std::string_view kDemoScenario = R"(# built-in demo scenario
 2.0  0 ring 1.5
 4.0  0 cid mdmf 03151230 5551234 VIRTUAL BOX
 5.5  0 ring 1.5
 7.5  0 offhook
 8.5  0 dtmf 123#
 9.0  1 cid dtmf A5551234C
10.0  0 speech 4
11.5  1 ring 2
14.5  0 onhook
15.0  1 offhook
16.0  1 speech 3
20.0  1 unplug
26.0  1 plug
26.5  1 onhook
30.0  loop
)";

}  // namespace

std::string_view DemoScenarioText() { return kDemoScenario; }
