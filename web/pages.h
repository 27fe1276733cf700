// The recorder's pages, rendered on the server as whole HTML documents.
//
// Every text from the log or the request is escaped where it is written.
// The pages hold no script or style of their own: those are files the server
// serves (static_files.h), so the pages work under a policy that allows no
// inline script. Each form that changes something carries the session's
// token in a hidden field "csrf".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"

namespace trv {

struct PageContext {
  std::string csrf_token;  // for the forms
  bool logged_in = false;  // a password is set: the pages offer a logout
};

// The frame every page shares: title, navigation ("calls", "lines" or none
// marked), the body, and the script file `script` when not empty.
std::string RenderPage(std::string_view title, std::string_view section, std::string_view body,
                       const PageContext& context, std::string_view script = {});

// "Lines now": both lines as the recorder sees them at `now_ms`; the script
// /static/lines.js keeps them up to date.
std::string RenderLinesPage(const std::array<LineView, 2>& lines, int64_t now_ms,
                            const PageContext& context);

// "Calls": the filter form (filled from `params`), the page of calls and
// links to the pages before and after.
std::string RenderCallsPage(const CallPage& page, const CallFilter& filter,
                            const std::multimap<std::string, std::string>& params,
                            const PageContext& context);

// A call's page: everything known of it, the player and download link, the
// note form and the way to delete it. `message` (may be empty) is shown on
// top, e.g. after the note was saved.
std::string RenderCallPage(const CallRecord& call, std::string_view message,
                           const PageContext& context);

// The question before a call is deleted, with the form that deletes it.
std::string RenderDeletePage(const CallRecord& call, const PageContext& context);

// The login form; `message` says why the last attempt failed (may be empty).
std::string RenderLoginPage(std::string_view message);

// A page that only says what went wrong.
std::string RenderMessagePage(std::string_view title, std::string_view message,
                              const PageContext& context);

}  // namespace trv
