// "Lines now": what each line is doing, as the last tick of the recorder saw it.
#include <string>

#include "web/html.h"
#include "web/json_encoding.h"
#include "web/pages.h"

namespace trv {

namespace {

// The words for a state; the script uses the same ones.
std::string_view StateWords(LineActivity activity) {
  switch (activity) {
    case LineActivity::kOnHook:
      return "On hook";
    case LineActivity::kRinging:
      return "Ringing";
    case LineActivity::kInCall:
      return "In a call";
    case LineActivity::kUnplugged:
      return "Unplugged";
  }
  return "On hook";
}

// Caller text appears only while the line is ringing or in a call, so an idle line shows none.
// With both parts it reads "name (number)"; with one part it is that part alone.
std::string Who(const LineView& view) {
  if (view.activity != LineActivity::kRinging && view.activity != LineActivity::kInCall) return "";
  const std::string& number = view.caller_id.number;
  const std::string& name = view.caller_id.name;
  if (number.empty() && name.empty()) return "";
  if (name.empty()) return number;
  if (number.empty()) return name;
  return name + " (" + number + ")";
}

}  // namespace

std::string RenderLinesPage(const std::array<LineView, 2>& lines, int64_t now_ms,
                            const PageContext& context) {
  std::string body = "<h1>Lines now</h1>\n<div class=\"lines\">\n";
  for (size_t line = 0; line < lines.size(); ++line) {
    const LineView& view = lines[line];
    const std::string id = "line-" + std::to_string(line);
    const std::string state(LineStateName(view.activity));
    // Empty when the line has had no tick yet (since 0) or when since is later than now_ms.
    const std::string for_how_long =
        view.since != 0 && now_ms >= view.since ? "for " + FormatDuration(now_ms - view.since) : "";
    // Each line's elements get ids built from its number, such as line-0-state. The section's
    // class carries the API state name from LineStateName.
    body += "<section class=\"line state-" + state + "\" id=\"" + id + "\" data-line=\"" +
            std::to_string(line) + "\">\n<h2>Line " + std::to_string(line) + "</h2>\n";
    body += "<p class=\"state\" id=\"" + id + "-state\">" + std::string(StateWords(view.activity)) +
            "</p>\n";
    // The caller's name and number come from the line and are escaped. The state words are fixed
    // text and need no escaping.
    body += "<p class=\"who\" id=\"" + id + "-who\">" + HtmlEscape(Who(view)) + "</p>\n";
    body += "<p class=\"since\" id=\"" + id + "-since\">" + for_how_long + "</p>\n</section>\n";
  }
  body += "</div>\n<p class=\"hint\" id=\"lines-status\">Updated every second.</p>\n";
  return RenderPage("Lines now", "lines", body, context, "/static/lines.js");
}

}  // namespace trv
