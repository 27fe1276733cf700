/*
 * Turns call-log records and line states into the API's JSON with nlohmann::json, and reads the
 * one JSON body the API accepts, a note. CallPageJson builds on CallJson. JsonText writes the
 * result compactly and replaces invalid UTF-8 instead of throwing.
 */
#include "web/json_encoding.h"

#include "web/call_query.h"
#include "web/iso_time.h"

namespace trv {

nlohmann::json CallJson(const CallRecord& call) {
  nlohmann::json keys = nlohmann::json::array();
  for (const CallKey& key : call.keys) {
    // Key times are given in seconds as a fraction: at_ms 1500 becomes 1.5. Each key is a
    // one-character string.
    keys.push_back({{"at", static_cast<double>(key.at_ms) / 1000.0},
                    {"key", std::string(1, key.key)}});
  }
  return {
      {"id", call.id},
      {"line", call.line},
      {"direction", CallDirectionName(call.direction)},
      {"start", FormatIsoTime(call.start_ms, call.utc_offset_s)},
      {"duration", static_cast<double>(call.duration_ms) / 1000.0},
      {"number", call.number},
      {"name", call.name},
      {"keys", std::move(keys)},
      {"lost_ms", call.lost_ms},
      {"audio", !call.recording.empty()},
      {"note", call.note},
      {"open", call.open},
  };
}

nlohmann::json CallPageJson(const CallPage& page) {
  nlohmann::json calls = nlohmann::json::array();
  for (const CallRecord& call : page.calls) calls.push_back(CallJson(call));
  return {{"total", page.total}, {"calls", std::move(calls)}};
}

// The final return covers a value outside the four enumerators.
std::string_view LineStateName(LineActivity activity) {
  switch (activity) {
    case LineActivity::kOnHook:
      return "onhook";
    case LineActivity::kRinging:
      return "ringing";
    case LineActivity::kInCall:
      return "call";
    case LineActivity::kUnplugged:
      return "unplugged";
  }
  return "onhook";
}

nlohmann::json LinesJson(const std::array<LineView, 2>& lines, int64_t now_ms) {
  nlohmann::json out = nlohmann::json::array();
  for (size_t line = 0; line < lines.size(); ++line) {
    const LineView& view = lines[line];
    nlohmann::json since = nullptr;
    int64_t seconds = 0;
    // A since of 0 marks a line with no tick yet, which leaves since null and seconds 0. Seconds
    // is clamped at 0 when now_ms is not after since.
    if (view.since != 0) {
      // The offset is looked up at `since` itself, so a state that began before a daylight-saving
      // change shows the offset in force when it began.
      since = FormatIsoTime(view.since, LocalUtcOffset(view.since));
      seconds = now_ms > view.since ? (now_ms - view.since) / 1000 : 0;
    }
    out.push_back({{"line", line},
                   {"state", LineStateName(view.activity)},
                   {"number", view.caller_id.number},
                   {"name", view.caller_id.name},
                   {"since", std::move(since)},
                   {"seconds", seconds}});
  }
  return out;
}

std::string JsonText(const nlohmann::json& value) {
  // Indent −1 gives one compact line. ensure_ascii false keeps UTF-8 as it is, and error_handler
  // replace writes U+FFFD for invalid bytes instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ErrorJson(std::string_view message) {
  return JsonText({{"error", std::string(message)}});
}

std::optional<std::string> NoteFromJsonBody(std::string_view body, std::string& error) {
  // With allow_exceptions set to false, a parse error returns a discarded value instead of
  // throwing.
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    error = "the body is not JSON";
    return std::nullopt;
  }
  // The body must be an object with exactly one member, "note", holding a string;
  // {"note":"x","y":1} and {"note":null} are both refused.
  if (!value.is_object() || value.size() != 1 || !value.contains("note") ||
      !value["note"].is_string()) {
    error = "the body must be {\"note\": \"...\"}";
    return std::nullopt;
  }
  std::string note = value["note"].get<std::string>();
  if (note.size() > kMaxNoteBytes) {
    error = "the note is longer than " + std::to_string(kMaxNoteBytes) + " bytes";
    return std::nullopt;
  }
  return note;
}

}  // namespace trv
