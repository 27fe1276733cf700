// trvtool analyze's signal path over any stream: the input's first byte
// chooses on or off hook, the rest is the box's interleaved 16-bit samples,
// run 20 ms at a time through an analysis session. Every event must print as
// one line of printable text, and events come in the order of their buffers.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/analyze_session.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  AnalysisSession session((input.Byte() & 1) != 0);
  std::vector<AnalysisEvent> events;
  int16_t stereo[kAnalysisBufferSamples];
  while (!input.Empty()) {
    size_t taken = 0;
    const uint8_t* bytes = input.Bytes(sizeof stereo, &taken);
    std::memset(stereo, 0, sizeof stereo);
    std::memcpy(stereo, bytes, taken);
    const size_t before = events.size();
    session.Analyze(stereo, &events);
    for (size_t i = before; i < events.size(); ++i) {
      FUZZ_CHECK(events[i].frame + 1 == session.Frames());
      FUZZ_CHECK(events[i].line <= 1);
      for (char c : FormatAnalysisEvent(events[i])) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }
  }
  return 0;
}
