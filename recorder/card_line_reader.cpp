/*
 * Builds one LineTick for a channel from the card's hook, ring, presence, key and caller-ID
 * queries; each yes-or-no query counts as true only when it returns 1.
 */
#include "recorder/card_line_reader.h"

#include "card/card.h"

namespace trv {

namespace {

constexpr int kNoKey = 0xFF;

void TakeKeys(uint32_t channel, std::string& keys) {
  // Drains the key queue until the card reports no key; codes that DtmfKeyCharacter maps to 0 are
  // dropped.
  for (int code = GetDtmfDigit(channel); code != kNoKey; code = GetDtmfDigit(channel)) {
    if (const char key = DtmfKeyCharacter(code)) keys.push_back(key);
  }
}

}  // namespace

LineTick ReadLineTick(uint32_t channel, TimeMs now, bool was_on_hook) {
  LineTick tick;
  tick.now = now;
  tick.on_hook = GetHookState(channel) == 1;
  tick.rang = GetRingState(channel) == 1;
  tick.line_present = DetectLine(channel) == 1;
  if (!tick.on_hook || !was_on_hook) TakeKeys(channel, tick.keys);
  if (tick.on_hook) {
    char time[kCidTimeSize];
    char number[kCidNoSize];
    char name[kCidNameSize];
    if (GetCallerIdSized(channel, time, sizeof time, number, sizeof number, name, sizeof name) ==
        1) {
      tick.has_caller_id = true;
      tick.caller_id = CallerIdText{time, number, name};
    }
  }
  return tick;
}

}  // namespace trv
