/*
 * Maps each call direction to its short name and back; the reverse lookup tries the three
 * directions in turn and compares their names.
 */
#include "recorder/call_direction.h"

namespace trv {

std::string_view CallDirectionName(CallDirection direction) {
  switch (direction) {
    case CallDirection::kInbound:
      return "in";
    case CallDirection::kOutbound:
      return "out";
    case CallDirection::kMissed:
      return "missed";
  }
  // Reached only for a value outside the three enumerators, which is then named as outbound.
  return "out";
}

std::optional<CallDirection> CallDirectionFromName(std::string_view name) {
  for (CallDirection direction :
       {CallDirection::kInbound, CallDirection::kOutbound, CallDirection::kMissed}) {
    if (name == CallDirectionName(direction)) return direction;
  }
  return std::nullopt;
}

}  // namespace trv
