// The virtual box's scenario parser over any text, and the hook states of
// whatever it accepts.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/sim/scenario.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Scenario scenario;
  std::string error;
  // A rejected text must leave an error that starts with the source name given here, and no
  // events.
  if (!ParseScenario(text, "fuzz", &scenario, &error)) {
    FUZZ_CHECK(error.rfind("fuzz:", 0) == 0);
    FUZZ_CHECK(scenario.events.empty());
    return 0;
  }
  double previous = 0;
  for (const ScenarioEvent& ev : scenario.events) {
    FUZZ_CHECK(ev.line <= 1);
    FUZZ_CHECK(ev.seconds >= previous);
    previous = ev.seconds;
    StatusByteAt(scenario, ev.seconds);
  }
  // Asks for the status at the ending and past it, beyond the last event.
  StatusByteAt(scenario, scenario.ending_seconds);
  StatusByteAt(scenario, scenario.ending_seconds * 3.5);
  return 0;
}
