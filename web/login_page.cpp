// The login form.
#include <string>

#include "web/html.h"
#include "web/pages.h"

namespace trv {

std::string RenderLoginPage(std::string_view message) {
  std::string body = "<h1>Log in</h1>\n";
  // An empty message leaves out the notice paragraph; any other message is escaped before it goes
  // into the HTML.
  if (!message.empty()) body += "<p class=\"notice error\">" + HtmlEscape(message) + "</p>\n";
  body += "<form class=\"login\" method=\"post\" action=\"/login\">\n"
          "<label>Password <input type=\"password\" name=\"password\" autocomplete=\"current-password\" "
          "required autofocus></label>\n<button type=\"submit\">Log in</button>\n</form>\n";
  // No section is marked and the context is the default one: no token and logged_in false, so the
  // frame shows no logout form here.
  return RenderPage("Log in", "", body, PageContext{});
}

}  // namespace trv
