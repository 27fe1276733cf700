// The settings text: any bytes, applied to a card at its process-start values.
#include <cstdint>
#include <string_view>

#include "card/card_config.h"
#include "state/card_context.h"
#include "fuzz/fuzz_support.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeptConsole& console = QuietConsole();
  ResetCardContext();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ApplyCardConfigText(text);

  // Whatever the text, each setting holds a value it can store.
  const uint16_t ring = Card.RingThreshold.load();
  FUZZ_CHECK(ring == 200 || (ring >= 400 && ring <= 2000));
  FUZZ_CHECK(Card.PlayDevice.load() <= 3);
  FUZZ_CHECK(Card.RingDetectDelayTime.load() <= 3);
  // Either nothing is printed or the three settings lines are.
  FUZZ_CHECK(console.output.empty() || console.output.rfind("\nAGC_MODE=", 0) == 0);

  // -1 for no text; 0 for a text that does not begin with a digit.
  const int32_t number = ParseCfgNumber(text);
  if (text.empty()) FUZZ_CHECK(number == -1);
  if (!text.empty() && (text[0] < '0' || text[0] > '9')) FUZZ_CHECK(number == 0);
  return 0;
}
