// "Calls": the call list with its filters, newest first, a page at a time.
#include <algorithm>
#include <string>

#include "web/html.h"
#include "web/iso_time.h"
#include "web/pages.h"

namespace trv {

namespace {

// Returns the first value of `name`, or an empty string when it is absent, so an unset field and
// an empty one render alike.
std::string Param(const std::multimap<std::string, std::string>& params, const std::string& name) {
  const auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

// Builds one option and marks it selected when its value equals the current parameter. Param gives
// "" for both an absent and an empty parameter, so the empty-valued option is selected in either
// case.
std::string Option(std::string_view value, std::string_view label, std::string_view chosen) {
  std::string option = "<option value=\"";
  option += HtmlEscape(value);
  option += "\"";
  if (value == chosen) option += " selected";
  option += ">";
  option += HtmlEscape(label);
  option += "</option>";
  return option;
}

// The trailing return covers a value outside the three enumerators.
std::string DirectionWords(CallDirection direction) {
  switch (direction) {
    case CallDirection::kInbound:
      return "In";
    case CallDirection::kOutbound:
      return "Out";
    case CallDirection::kMissed:
      return "Missed";
  }
  return "";
}

// The link to the same list at another offset, the other filters kept.
std::string PageLink(const std::multimap<std::string, std::string>& params, int64_t offset) {
  // Rebuilds the query from a fixed list of names in a fixed order, skips empty values, and adds
  // offset last, leaving it out when it is 0. For q=555, limit=20 and offset 40 the link is
  // "/?q=555&limit=20&offset=40"; with no filters and offset 0 it is just "/".
  std::string query;
  for (const char* name : {"q", "line", "direction", "from", "to", "limit"}) {
    const std::string value = Param(params, name);
    if (value.empty()) continue;
    query += query.empty() ? "?" : "&";
    query += std::string(name) + "=" + UrlEncode(value);
  }
  if (offset > 0) query += (query.empty() ? "?offset=" : "&offset=") + std::to_string(offset);
  return "/" + query;
}

// Refills each control from the raw parameters so the form shows what was submitted. Each value is
// HTML-escaped because it sits inside a quoted attribute.
std::string FilterForm(const std::multimap<std::string, std::string>& params) {
  std::string form = "<form class=\"filters\" method=\"get\" action=\"/\">\n";
  form += "<label>Number or name <input type=\"search\" name=\"q\" value=\"" +
          HtmlEscape(Param(params, "q")) + "\" placeholder=\"e.g. 555 or Anna\"></label>\n";
  const std::string line = Param(params, "line");
  form += "<label>Line <select name=\"line\">" + Option("", "Both", line) +
          Option("0", "Line 0", line) + Option("1", "Line 1", line) + "</select></label>\n";
  const std::string direction = Param(params, "direction");
  form += "<label>Direction <select name=\"direction\">" + Option("", "All", direction) +
          Option("in", "In", direction) + Option("out", "Out", direction) +
          Option("missed", "Missed", direction) + "</select></label>\n";
  form += "<label>From <input type=\"date\" name=\"from\" value=\"" +
          HtmlEscape(Param(params, "from")) + "\"></label>\n";
  form += "<label>To <input type=\"date\" name=\"to\" value=\"" + HtmlEscape(Param(params, "to")) +
          "\"></label>\n";
  // Clear links to "/" with no query, which drops every filter at once.
  form += "<button type=\"submit\">Filter</button> <a class=\"clear\" href=\"/\">Clear</a>\n</form>\n";
  return form;
}

std::string CallRow(const CallRecord& call) {
  // The time links to the call's own page and is shown in the offset recorded with the call. The
  // row class and the badge use the direction's API name.
  const std::string link = "/calls/" + std::to_string(call.id);
  std::string row = "<tr class=\"call dir-" + std::string(CallDirectionName(call.direction)) +
                    "\" data-id=\"" + std::to_string(call.id) + "\">";
  row += "<td class=\"time\"><a href=\"" + link + "\">" +
         FormatReadableTime(call.start_ms, call.utc_offset_s) + "</a></td>";
  row += "<td class=\"line-no\">" + std::to_string(call.line) + "</td>";
  row += "<td><span class=\"badge dir-" + std::string(CallDirectionName(call.direction)) + "\">" +
         DirectionWords(call.direction) + "</span></td>";
  row += "<td class=\"number\">" + HtmlEscape(call.number) + "</td>";
  row += "<td class=\"name\">" + HtmlEscape(call.name) + "</td>";
  // An open call has no final duration yet and a missed call had no conversation, so neither goes
  // through FormatDuration.
  if (call.open) {
    row += "<td class=\"duration\">in progress</td>";
  } else if (call.direction == CallDirection::kMissed) {
    row += "<td class=\"duration\"></td>";
  } else {
    row += "<td class=\"duration\">" + FormatDuration(call.duration_ms) + "</td>";
  }
  // The player appears only when the call has a recording. preload="none" stops the browser from
  // fetching audio until it is played.
  if (call.recording.empty()) {
    row += "<td class=\"audio\"></td>";
  } else {
    row += "<td class=\"audio\"><audio controls preload=\"none\" src=\"/api/calls/" +
           std::to_string(call.id) + "/audio.wav\"></audio></td>";
  }
  row += "</tr>\n";
  return row;
}

}  // namespace

std::string RenderCallsPage(const CallPage& page, const CallFilter& filter,
                            const std::multimap<std::string, std::string>& params,
                            const PageContext& context) {
  std::string body = "<h1>Calls</h1>\n" + FilterForm(params);
  // With no rows, a total above zero means the offset is past the last call, so the message speaks
  // of this page rather than the whole log.
  if (page.calls.empty()) {
    body += "<p class=\"empty\">No calls";
    if (page.total > 0) body += " on this page";
    body += ".</p>\n";
  } else {
    // The shown range is 1-based: offset 50 with 20 rows reads "Calls 51–70 of N".
    const int64_t first = filter.offset + 1;
    const int64_t last = filter.offset + static_cast<int64_t>(page.calls.size());
    body += "<p class=\"count\">Calls " + std::to_string(first) + "&ndash;" + std::to_string(last) +
            " of " + std::to_string(page.total) + "</p>\n";
    body += "<table class=\"calls\">\n<thead><tr><th>Time</th><th>Line</th><th>Direction</th>"
            "<th>Number</th><th>Name</th><th>Duration</th><th>Audio</th></tr></thead>\n<tbody>\n";
    for (const CallRecord& call : page.calls) body += CallRow(call);
    body += "</tbody>\n</table>\n";
  }
  body += "<nav class=\"pages\">";
  if (filter.offset > 0) {
    // Newer steps back one limit, clamped at 0: offset 30 with limit 50 links to offset 0, which
    // PageLink writes without an offset. The link is escaped because its & separators sit inside
    // an attribute.
    body += "<a rel=\"prev\" href=\"" +
            HtmlEscape(PageLink(params, std::max<int64_t>(0, filter.offset - filter.limit))) +
            "\">&larr; Newer</a>";
  }
  // Older appears only while calls remain past this page: offset 0, limit 50 and total 50 show no
  // Older link.
  if (filter.offset + filter.limit < page.total) {
    body += "<a rel=\"next\" href=\"" + HtmlEscape(PageLink(params, filter.offset + filter.limit)) +
            "\">Older &rarr;</a>";
  }
  body += "</nav>\n";
  return RenderPage("Calls", "calls", body, context);
}

}  // namespace trv
