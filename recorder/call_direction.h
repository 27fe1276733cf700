// The three kinds of call the recorder keeps, and their names in the call log
// and the recorder's pages.
#pragma once

#include <optional>
#include <string_view>

namespace trv {

enum class CallDirection { kInbound, kOutbound, kMissed };

// "in", "out" or "missed".
std::string_view CallDirectionName(CallDirection direction);
// The direction of one of those names; nothing for any other text.
std::optional<CallDirection> CallDirectionFromName(std::string_view name);

}  // namespace trv
