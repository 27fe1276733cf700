// The frame every page shares, and the page that only gives a message.
#include <string>

#include "web/html.h"
#include "web/pages.h"

namespace trv {

namespace {

// Builds one navigation anchor. href and label are written without escaping, and RenderPage only
// ever passes fixed literals for them. aria-current marks the link of the section the page belongs
// to.
std::string NavLink(std::string_view href, std::string_view label, bool current) {
  std::string link = "<a href=\"";
  link += href;
  link += "\"";
  if (current) link += " aria-current=\"page\"";
  link += ">";
  link += label;
  link += "</a>";
  return link;
}

}  // namespace

// The title is escaped for the head and given the product name as a suffix; the body is the
// caller's already-built HTML. The script is optional and linked by path.
std::string RenderPage(std::string_view title, std::string_view section, std::string_view body,
                       const PageContext& context, std::string_view script) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += HtmlEscape(title);
  page += " - TRV8100 recorder</title>\n<link rel=\"stylesheet\" href=\"/static/style.css\">\n";
  // Script goes in only as a deferred file reference, never inline, which fits the server's
  // Content-Security-Policy of script-src 'self'.
  if (!script.empty()) {
    page += "<script src=\"";
    page += HtmlEscape(script);
    page += "\" defer></script>\n";
  }
  page += "</head>\n<body>\n<header class=\"top\">\n<span class=\"brand\">TRV8100 recorder</span>\n<nav>";
  page += NavLink("/", "Calls", section == "calls");
  page += NavLink("/lines", "Lines now", section == "lines");
  page += "</nav>\n";
  // The logout form appears only for a logged-in context and carries its CSRF token in the field
  // "csrf", which PostLogout checks before it does anything.
  if (context.logged_in) {
    page += "<form class=\"logout\" method=\"post\" action=\"/logout\">"
            "<input type=\"hidden\" name=\"csrf\" value=\"";
    page += HtmlEscape(context.csrf_token);
    page += "\"><button type=\"submit\">Log out</button></form>\n";
  }
  page += "</header>\n<main>\n";
  // Inserted as is: the page functions escape every piece of text before it reaches the body.
  page += body;
  page += "</main>\n</body>\n</html>\n";
  return page;
}

std::string RenderMessagePage(std::string_view title, std::string_view message,
                              const PageContext& context) {
  // Title and message are each escaped here for the body; RenderPage escapes the title again on
  // its own for the head.
  std::string body = "<h1>" + HtmlEscape(title) + "</h1>\n<p class=\"message\">" +
                     HtmlEscape(message) + "</p>\n<p><a href=\"/\">Back to the calls</a></p>\n";
  return RenderPage(title, "", body, context);
}

}  // namespace trv
