// The virtual box's line audio over any scenario text: whatever the parser
// accepts is loaded into a synth and rendered for up to four seconds of
// frames, in blocks whose sizes come from the text's bytes. The synth's clock
// must count every frame until a loop takes it back to 0, and rendering must
// always move on: a pass of no frames would hang the virtual box.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/sim/scenario.h"
#include "platform/sim/scenario_synth.h"

using namespace trv;

namespace {

constexpr uint64_t kMostFrames = 4 * 8000;
constexpr uint32_t kMostBlockFrames = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  Scenario scenario;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ParseScenario(text, "fuzz", &scenario, &error)) return 0;
  static ScenarioSynth synth;  // as the box keeps it: each Load replaces the last
  if (!synth.Load(scenario, &error)) {
    FUZZ_CHECK(error.rfind("fuzz:", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(synth.Position() == 0);
  const bool loops = scenario.ending == ScenarioEnding::kLoop;
  static int16_t stereo[2 * kMostBlockFrames];
  uint64_t rendered = 0;
  for (size_t k = 0; rendered < kMostFrames; ++k) {
    const uint32_t frames = 1 + (size > 0 ? data[k % size] : 0) % kMostBlockFrames;
    synth.Render(stereo, frames);
    rendered += frames;
    if (loops) {
      FUZZ_CHECK(synth.Position() <= synth.LengthFrames());
    } else {
      FUZZ_CHECK(synth.Position() == rendered);
    }
  }
  synth.Rewind();
  FUZZ_CHECK(synth.Position() == 0);
  return 0;
}
