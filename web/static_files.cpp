/*
 * Holds the style sheet and the "Lines now" script as text built into the program, and hands one
 * of them out by name together with the content type it is served under. kNames and kFiles are
 * parallel arrays: the name at an index picks the file at the same index. The two must stay in the
 * same order and of the same length. The bodies are string views onto constants, so a returned
 * pointer and its views stay valid for the program's whole life.
 */
#include "web/static_files.h"

namespace trv {

namespace {

// The custom properties at :root give the palette once, and the direction badges and the line
// sections reuse them. One colour such as --missed therefore marks missed calls, the danger button
// and an unplugged line alike. A line section starts with a grey left border, and state-ringing,
// state-call and state-unplugged recolour it. These are exactly the classes the script writes as
// "line state-" plus the state from /api/lines. A line on hook (state "onhook") has no rule of its
// own and keeps the grey. Renaming a state or a class on one side alone leaves that line grey.
constexpr std::string_view kStyle = R"css(
:root { --ink: #1d2330; --muted: #5f6b7a; --line: #dde2ea; --bg: #f5f7fa; --card: #fff;
        --accent: #2456a6; --in: #1f7a4d; --out: #2456a6; --missed: #b3362c; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;
       color: var(--ink); background: var(--bg); }
header.top { display: flex; align-items: center; gap: 1.5rem; padding: .6rem 1.5rem;
             background: #1d2330; color: #fff; }
header.top .brand { font-weight: 600; letter-spacing: .02em; }
header.top nav { display: flex; gap: 1rem; flex: 1; }
header.top nav a { color: #c9d4e5; text-decoration: none; padding: .2rem .1rem; }
header.top nav a[aria-current="page"] { color: #fff; border-bottom: 2px solid #8fb3ff; }
header.top form.logout button { background: transparent; color: #c9d4e5; border: 1px solid #55617a; }
main { max-width: 72rem; margin: 1.5rem auto; padding: 0 1.5rem; }
h1 { font-size: 1.5rem; margin: .2rem 0 1rem; }
h2 { font-size: 1.1rem; margin: 1.4rem 0 .5rem; }
a { color: var(--accent); }
button, .button { font: inherit; padding: .35rem .9rem; border-radius: 4px; border: 1px solid var(--accent);
         background: var(--accent); color: #fff; cursor: pointer; text-decoration: none; display: inline-block; }
button.danger, .button.danger { background: var(--missed); border-color: var(--missed); }
input, select, textarea { font: inherit; padding: .3rem .45rem; border: 1px solid #b9c2cf; border-radius: 4px;
         background: #fff; color: var(--ink); }
textarea { width: 100%; max-width: 40rem; display: block; margin-bottom: .5rem; }
form.filters { display: flex; flex-wrap: wrap; gap: .6rem 1rem; align-items: end; padding: .8rem 1rem;
               background: var(--card); border: 1px solid var(--line); border-radius: 6px; margin-bottom: 1rem; }
form.filters label { display: flex; flex-direction: column; font-size: .8rem; color: var(--muted); gap: .15rem; }
form.filters .clear { align-self: center; }
p.count, p.hint, p.empty { color: var(--muted); }
table { border-collapse: collapse; width: 100%; background: var(--card); border: 1px solid var(--line);
        border-radius: 6px; overflow: hidden; }
th, td { text-align: left; padding: .45rem .7rem; border-bottom: 1px solid var(--line); vertical-align: middle; }
th { font-size: .8rem; text-transform: uppercase; letter-spacing: .04em; color: var(--muted); background: #eef1f6; }
tbody tr:hover { background: #f3f6fb; }
td.number { font-variant-numeric: tabular-nums; font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
td.duration, td.line-no { font-variant-numeric: tabular-nums; }
td.audio audio { height: 2rem; width: 15rem; }
table.keys { width: auto; }
td.key { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-weight: 600; }
.badge { display: inline-block; padding: .05rem .5rem; border-radius: 999px; font-size: .8rem; font-weight: 600;
         color: #fff; }
.badge.dir-in { background: var(--in); }
.badge.dir-out { background: var(--out); }
.badge.dir-missed { background: var(--missed); }
nav.pages { display: flex; gap: 1.5rem; margin: 1rem 0; }
dl.call-details { display: grid; grid-template-columns: max-content 1fr; gap: .35rem 1.5rem; background: var(--card);
                  border: 1px solid var(--line); border-radius: 6px; padding: 1rem 1.2rem; max-width: 40rem; }
dl.call-details dt { color: var(--muted); }
dl.call-details dd { margin: 0; }
.offset { color: var(--muted); }
.lost { color: var(--missed); font-weight: 600; }
.notice { background: #e8f3ec; border: 1px solid #b5dcc4; padding: .5rem .8rem; border-radius: 4px; }
.notice.error { background: #fbeceb; border-color: #eab8b4; }
section.recording audio { width: 100%; max-width: 40rem; }
.lines { display: grid; grid-template-columns: repeat(auto-fit, minmax(16rem, 1fr)); gap: 1rem; }
section.line { background: var(--card); border: 1px solid var(--line); border-left: 6px solid #9aa5b5;
               border-radius: 6px; padding: .8rem 1.2rem; }
section.line h2 { margin: 0 0 .3rem; color: var(--muted); font-size: .9rem; text-transform: uppercase; }
section.line .state { font-size: 1.4rem; font-weight: 600; margin: 0; }
section.line .who { margin: .2rem 0; min-height: 1.4em; }
section.line .since { margin: 0; color: var(--muted); min-height: 1.4em; }
section.line.state-ringing { border-left-color: #d08a12; }
section.line.state-call { border-left-color: var(--in); }
section.line.state-unplugged { border-left-color: var(--missed); }
form.login { display: flex; flex-direction: column; gap: .8rem; max-width: 20rem; }
form.login label { display: flex; flex-direction: column; gap: .2rem; }
)css";

// Keeps "Lines now" up to date: asks /api/lines every second and writes the
// answer into the page's line sections.
constexpr std::string_view kLinesScript = R"js("use strict";
(function () {
  var words = { onhook: "On hook", ringing: "Ringing", call: "In a call", unplugged: "Unplugged" };
  function duration(seconds) {
    var h = Math.floor(seconds / 3600), m = Math.floor(seconds / 60) % 60, s = seconds % 60;
    var pad = function (n) { return (n < 10 ? "0" : "") + n; };
    return h > 0 ? h + ":" + pad(m) + ":" + pad(s) : m + ":" + pad(s);
  }
  function who(line) {
    if (line.state !== "ringing" && line.state !== "call") return "";
    if (line.name && line.number) return line.name + " (" + line.number + ")";
    return line.name || line.number || "";
  }
  function show(lines) {
    lines.forEach(function (line) {
      var section = document.getElementById("line-" + line.line);
      if (!section) return;
      section.className = "line state-" + line.state;
      document.getElementById("line-" + line.line + "-state").textContent = words[line.state] || line.state;
      document.getElementById("line-" + line.line + "-who").textContent = who(line);
      document.getElementById("line-" + line.line + "-since").textContent =
          line.since ? "for " + duration(line.seconds) : "";
    });
    document.getElementById("lines-status").textContent =
        "Updated " + new Date().toLocaleTimeString() + ".";
  }
  function poll() {
    fetch("/api/lines", { credentials: "same-origin", cache: "no-store" }).then(function (response) {
      if (response.status === 401) { window.location.href = "/login"; return null; }
      if (!response.ok) throw new Error(String(response.status));
      return response.json();
    }).then(function (lines) {
      if (lines) show(lines);
    }).catch(function () {
      document.getElementById("lines-status").textContent = "The recorder does not answer.";
    }).then(function () {
      window.setTimeout(poll, 1000);
    });
  }
  poll();
})();
)js";

// The script polls /api/lines and arms the next one-second timer only after each answer, so its
// requests never overlap. A 401 sends the page to /login. It fills the elements line-N-state,
// line-N-who and line-N-since, and skips a line whose section is missing. Its durations show hours
// only when there are any: 3725 seconds gives 1:02:05, and 65 seconds gives 1:05. A name or number
// shows only while the line rings or is in a call.
const StaticFile kFiles[] = {
    {"text/css; charset=utf-8", kStyle},
    {"text/javascript; charset=utf-8", kLinesScript},
};
// The served names, without the /static/ prefix. The name at index i here names kFiles[i].
const std::string_view kNames[] = {"style.css", "lines.js"};

}  // namespace

// Compares whole names exactly. So "Style.css", "style.css?x" or any name with a path part matches
// nothing and gives null.
const StaticFile* FindStaticFile(std::string_view name) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) return &kFiles[i];
  }
  // Null tells the caller the name is unknown. No file is ever looked for anywhere else.
  return nullptr;
}

}  // namespace trv
