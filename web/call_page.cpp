// A call's own page, and the question before it is deleted.
#include <cstdio>
#include <string>

#include "web/html.h"
#include "web/iso_time.h"
#include "web/pages.h"

namespace trv {

namespace {

// Each direction has its own word. The empty string after the switch covers a value outside the
// three cases, which would otherwise reach the end of the function without a return.
std::string DirectionWords(CallDirection direction) {
  switch (direction) {
    case CallDirection::kInbound:
      return "Inbound";
    case CallDirection::kOutbound:
      return "Outbound";
    case CallDirection::kMissed:
      return "Missed";
  }
  return "";
}

// The term goes in as it stands and the value is taken as HTML already, so callers escape any
// stored text before passing it.
std::string Item(std::string_view term, std::string_view html_value) {
  return "<dt>" + std::string(term) + "</dt><dd>" + std::string(html_value) + "</dd>\n";
}

// "0:03.2": a key's time from the call's start, to a tenth of a second.
std::string KeyTime(int64_t at_ms) {
  // The time is counted in tenths of a second, and a negative time shows as zero. For example,
  // 3250 ms gives 32 tenths: minutes 32 / 600 = 0, seconds 32 / 10 % 60 = 3, tenth 32 % 10 = 2, so
  // "0:03.2". Minutes are not capped at 59.
  const int64_t tenths = (at_ms < 0 ? 0 : at_ms) / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string CsrfField(const PageContext& context) {
  // Every form on these pages that posts carries the context's token in a hidden field named csrf,
  // escaped like any other attribute value.
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + HtmlEscape(context.csrf_token) + "\">";
}

std::string CallTitle(const CallRecord& call) {
  // The name wins over the number, and with neither the caller is "unknown". The result is plain
  // text, which both callers escape before putting it into the body.
  std::string who = call.name.empty() ? call.number : call.name;
  if (who.empty()) who = "unknown";
  return "Call " + std::to_string(call.id) + ": " + who;
}

}  // namespace

std::string RenderCallPage(const CallRecord& call, std::string_view message,
                           const PageContext& context) {
  const std::string id = std::to_string(call.id);
  const std::string title = CallTitle(call);
  std::string body = "<p class=\"back\"><a href=\"/\">&larr; All calls</a></p>\n";
  body += "<h1>" + HtmlEscape(title) + "</h1>\n";
  if (!message.empty()) body += "<p class=\"notice\">" + HtmlEscape(message) + "</p>\n";

  body += "<dl class=\"call-details\">\n";
  body += Item("Time", FormatReadableTime(call.start_ms, call.utc_offset_s) +
                           " <span class=\"offset\">(" +
                           FormatIsoTime(call.start_ms, call.utc_offset_s).substr(23) + ")</span>");
  body += Item("Line", std::to_string(call.line));
  body += Item("Direction", DirectionWords(call.direction));
  body += Item("Number", HtmlEscape(call.number));
  body += Item("Name", HtmlEscape(call.name));
  if (!call.cid_time.empty()) body += Item("Caller ID time", HtmlEscape(call.cid_time));
  // An open call shows "in progress". A closed missed call shows no duration at all, and any other
  // closed call shows its formatted duration_ms.
  if (call.open) {
    body += Item("Duration", "in progress");
  } else if (call.direction != CallDirection::kMissed) {
    body += Item("Duration", FormatDuration(call.duration_ms));
  }
  if (call.lost_ms > 0) {
    char lost[64];
    // For example, a lost_ms of 2500 shows "2.5 s of audio lost"; at zero nothing is shown.
    std::snprintf(lost, sizeof lost, "%.1f s of audio lost", static_cast<double>(call.lost_ms) / 1000.0);
    body += Item("Lost audio", "<span class=\"lost\">" + std::string(lost) + "</span>");
  }
  body += "</dl>\n";

  // The player and the download link share one URL built from the id alone. preload="none" keeps
  // the browser from fetching the audio before it is played. A missed call without a recording
  // shows nothing here.
  if (!call.recording.empty()) {
    const std::string wav = "/api/calls/" + id + "/audio.wav";
    body += "<section class=\"recording\"><h2>Recording</h2>\n<audio controls preload=\"none\" src=\"" +
            wav + "\"></audio>\n<p><a class=\"button\" href=\"" + wav + "\" download=\"call-" + id +
            ".wav\">Download WAV</a></p></section>\n";
  } else if (call.direction != CallDirection::kMissed) {
    body += "<p class=\"hint\">This call has no recording.</p>\n";
  }

  if (!call.keys.empty()) {
    body += "<section><h2>Keys</h2>\n<table class=\"keys\"><thead><tr><th>At</th><th>Key</th></tr>"
            "</thead><tbody>\n";
    for (const CallKey& key : call.keys) {
      // Each key is a single char, made into a one-character string so that HtmlEscape treats it
      // like any other text.
      body += "<tr><td>" + KeyTime(key.at_ms) + "</td><td class=\"key\">" +
              HtmlEscape(std::string(1, key.key)) + "</td></tr>\n";
    }
    body += "</tbody></table></section>\n";
  }

  // The note form posts to /calls/<id>/note along with the token. The textarea holds the escaped
  // stored note, and maxlength limits only what the browser lets someone type.
  body += "<section><h2>Note</h2>\n<form class=\"note\" method=\"post\" action=\"/calls/" + id +
          "/note\">" + CsrfField(context) + "<textarea name=\"note\" rows=\"4\" maxlength=\"10000\">" +
          HtmlEscape(call.note) + "</textarea>\n<button type=\"submit\">Save note</button></form>"
          "</section>\n";

  body += "<section class=\"danger\"><h2>Delete</h2>\n";
  // An open call gets no delete link at all. A closed one links to the question page from
  // RenderDeletePage, whose form sends the post that actually deletes, so following a link alone
  // removes nothing.
  if (call.open) {
    body += "<p class=\"hint\">A call in progress cannot be deleted.</p>";
  } else {
    body += "<p><a class=\"button danger\" href=\"/calls/" + id +
            "/delete\">Delete this call&hellip;</a></p>";
  }
  body += "</section>\n";
  return RenderPage(title, "calls", body, context);
}

std::string RenderDeletePage(const CallRecord& call, const PageContext& context) {
  const std::string id = std::to_string(call.id);
  // The question repeats the call's title and time, so the user can see which call is about to go.
  std::string body = "<h1>Delete this call?</h1>\n<p>" +
                     HtmlEscape(CallTitle(call)) + ", " +
                     FormatReadableTime(call.start_ms, call.utc_offset_s) + ".</p>\n";
  body += "<p>The call, its note and its recording are removed for good.</p>\n";
  // Deletion happens only through this form's post with the token; Cancel is a plain link back to
  // the call's own page.
  body += "<form method=\"post\" action=\"/calls/" + id + "/delete\">" + CsrfField(context) +
          "<button class=\"danger\" type=\"submit\">Delete</button> <a href=\"/calls/" + id +
          "\">Cancel</a></form>\n";
  return RenderPage("Delete call " + id, "calls", body, context);
}

}  // namespace trv
