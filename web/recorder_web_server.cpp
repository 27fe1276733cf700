/*
 * Serves the recorder's JSON API and HTML pages with cpp-httplib, over a CallLog that every
 * handler reaches only under log_mutex_. Each request first passes Admit in the pre-routing
 * handler. When no login is required, Admit refuses Host names other than loopback or the listen
 * address. When a login is required, it asks for a session cookie, and API writes also need an
 * X-CSRF-Token header; form posts check their csrf field in their handlers. Handlers parse the
 * call id, read or change the log under the lock, and answer with JSON or a rendered page, while
 * audio is streamed through a prefetching WAV decoder. Listen must succeed before Run or Start,
 * and Stop ends serving and joins the thread.
 */
#include "web/recorder_web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "recorder/recording_file.h"
#include "web/byte_range.h"
#include "web/call_query.h"
#include "web/json_encoding.h"
#include "web/login_throttle.h"
#include "web/pages.h"
#include "web/password.h"
#include "web/recording_wav.h"
#include "web/sessions.h"
#include "web/static_files.h"
#include "web/wav_prefetch.h"

namespace trv {

namespace {

// Set by PostLogin with the new session id and cleared by PostLogout; Admit and ContextFor look
// sessions up by it.
constexpr const char* kSessionCookie = "trv_session";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
// Request bodies are a note at most: anything larger is refused unread.
constexpr size_t kMaxBodyBytes = 64 * 1024;
// The WAV is decoded and sent in pieces of this size: the first reaches the
// player at once, the rest follows as the socket takes it.
constexpr size_t kAudioPieceBytes = 256 * 1024;

// rfind at position 0 is a prefix test; it decides whether errors are answered as JSON or as a
// page.
bool IsApi(const httplib::Request& req) { return req.path.rfind("/api/", 0) == 0; }

void Json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kJson);
}

void JsonError(httplib::Response& res, int status, std::string_view message) {
  Json(res, status, ErrorJson(message));
}

void Html(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kHtml);
}

void Redirect(httplib::Response& res, const std::string& to) {
  res.status = 303;
  res.set_header("Location", to);
}

// Splits the Cookie header at ';', drops leading spaces and returns the value of the first pair
// whose name matches exactly: "a=1; trv_session=xyz" gives "xyz". A missing header or name gives
// an empty string.
std::string CookieValue(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view pair(header.data() + pos, end - pos);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
    // Steps past the ';'. At the last pair end equals the header size, so this ends the loop.
    pos = end + 1;
  }
  return {};
}

// The host a request names, without its port: "127.0.0.1", "[::1]", "localhost".
std::string HostName(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    // A bracket that is never closed leaves the text unchanged, and it then matches no loopback
    // form.
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  const size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

bool IsLoopbackHost(const std::string& host, const std::string& listen_address) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as an address, not a name that starts like one.
  in_addr ipv4{};
  if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1 && (ntohl(ipv4.s_addr) >> 24) == 127) {
    return true;
  }
  // The configured listen address also counts, bare or bracketed, because IPv6 addresses come
  // bracketed in Host.
  if (host == listen_address || host == "[" + listen_address + "]") return true;
  return false;
}

bool ChangesSomething(const httplib::Request& req) {
  // Only these methods need the API's CSRF header.
  return req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
}

// Parses the route's first capture. On failure the 400 answer is already written in the request's
// kind, so callers just return on nullopt.
std::optional<int64_t> IdOf(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = ParseCallId(req.matches[1].str());
  if (!id) {
    if (IsApi(req)) {
      JsonError(res, 400, "a call id is a plain decimal number");
    } else {
      Html(res, 400, RenderMessagePage("Bad request", "A call id is a plain decimal number.", {}));
    }
  }
  return id;
}

// The parameter of a form that the pages post (application/x-www-form-urlencoded).
std::string FormValue(const httplib::Request& req, const char* name) {
  // A field that is absent reads as an empty string.
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace

RecorderWebServer::RecorderWebServer(CallLog& log, std::function<std::array<LineView, 2>()> lines,
                                     WebServerOptions options)
    : log_(log), lines_(std::move(lines)), options_(std::move(options)) {
  // The default clock is wall-clock milliseconds. It must be set before the session store and
  // throttle are built, since both take options_.now_ms at construction.
  if (!options_.now_ms) {
    options_.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  sessions_ = std::make_unique<SessionStore>(options_.now_ms);
  throttle_ = std::make_unique<LoginThrottle>(options_.now_ms);
  // One token for the process's lifetime, which the pages' forms carry when no login is required.
  open_csrf_token_ = RandomToken();
  server_ = std::make_unique<httplib::Server>();
  // Handlers are registered at construction, so they are in place before any Listen or Run.
  Route();
}

RecorderWebServer::~RecorderWebServer() { Stop(); }

int64_t RecorderWebServer::Now() const { return options_.now_ms(); }

bool RecorderWebServer::Listen(std::string& error) {
  // Cleared so strerror is appended only when the bind itself set errno.
  errno = 0;
  int port = options_.port;
  // Port 0 lets the library pick a free port and return it; a failed bind to a fixed port becomes
  // -1, so both failures land below.
  if (options_.port == 0) {
    port = server_->bind_to_any_port(options_.address);
  } else if (!server_->bind_to_port(options_.address, options_.port)) {
    port = -1;
  }
  if (port <= 0) {
    error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port);
    if (errno != 0) error += std::string(": ") + std::strerror(errno);
    return false;
  }
  // Keeps the port actually bound, which differs from the option when 0 was asked for.
  port_ = static_cast<uint16_t>(port);
  bound_ = true;
  return true;
}

// Blocks while serving. serving_ lets Stop wait until the server is running, and a Stop that came
// first keeps Run from starting to listen at all.
bool RecorderWebServer::Run() {
  if (!bound_) return false;
  serving_ = true;
  bool served = false;
  if (!stopping_) served = server_->listen_after_bind();
  serving_ = false;
  return served;
}

bool RecorderWebServer::Start() {
  if (!bound_ || thread_.joinable()) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RecorderWebServer::Stop() {
  // Set first so that a Run that has not yet started listening sees it and gives up.
  stopping_ = true;
  // The server can only be stopped once it serves: wait for Run to get there
  // (or to give up, having seen the stop).
  while (serving_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  // Joining from the server thread itself, such as from a handler, would wait on itself forever,
  // so that case is skipped.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Without login, every page gets the process-wide token and no logout form. With login, a valid
// session cookie gives that session's token and logged_in; without one, the token stays empty.
PageContext RecorderWebServer::ContextFor(const httplib::Request& req) {
  PageContext context;
  if (!LoginRequired()) {
    context.csrf_token = open_csrf_token_;
    return context;
  }
  if (std::optional<Session> session = sessions_->Find(CookieValue(req, kSessionCookie))) {
    context.csrf_token = session->csrf_token;
    context.logged_in = true;
  }
  return context;
}

RecorderWebServer::Gate RecorderWebServer::Admit(const httplib::Request& req,
                                                 httplib::Response& res) {
  // The library would cut every answer to the Range header's ranges, unchecked
  // (a range past the end comes out as a body of the wrong length). Only the
  // audio download serves ranges, and it checks them and sets the one it
  // serves itself. The request object is the library's own, not a constant.
  const_cast<httplib::Request&>(req).ranges.clear();

  // Decides whether refusals are sent as JSON or as a page.
  const bool api = IsApi(req);
  if (!LoginRequired()) {
    // Only a Host header that names something other than loopback or the listen address is
    // refused.
    if (!IsLoopbackHost(HostName(req), options_.address) && req.has_header("Host")) {
      if (api) {
        JsonError(res, 403, "this recorder answers only on its loopback address");
      } else {
        Html(res, 403, RenderMessagePage("Forbidden", "This recorder answers only on its loopback address.", {}));
      }
      return Gate::kAnswered;
    }
    // The pages' forms carry a token all the same (FormTokenValid): a form on
    // another site could otherwise post to the recorder on this machine. The
    // API's PATCH and DELETE cannot be sent by another site's page at all.
    return Gate::kOpen;
  }

  // Static files and the login page are reachable without a session, so the login form can load
  // its stylesheet and be posted.
  if (req.path.rfind("/static/", 0) == 0 || req.path == "/login") return Gate::kOpen;
  const std::optional<Session> session = sessions_->Find(CookieValue(req, kSessionCookie));
  if (!session) {
    if (api) {
      JsonError(res, 401, "log in first");
    } else {
      // A page request goes to the login form with a 303, while an API client gets a 401 JSON
      // error.
      Redirect(res, "/login");
    }
    return Gate::kAnswered;
  }
  // The form posts' token is in their bodies, which are read only after this
  // gate: their handlers check it (FormTokenValid).
  if (api && ChangesSomething(req) &&
      !TokensEqual(session->csrf_token, req.get_header_value("X-CSRF-Token"))) {
    JsonError(res, 403, "the request needs the session's X-CSRF-Token header");
    return Gate::kAnswered;
  }
  return Gate::kOpen;
}

// The expected token is ContextFor's: the session's own or the process-wide one. On a mismatch a
// 403 page is written and false is returned, and the handler must stop.
bool RecorderWebServer::FormTokenValid(const httplib::Request& req, httplib::Response& res) {
  const PageContext context = ContextFor(req);
  if (TokensEqual(context.csrf_token, FormValue(req, "csrf"))) return true;
  Html(res, 403, RenderMessagePage("Forbidden", "The form is out of date; load the page again.",
                                   context));
  return false;
}

void RecorderWebServer::Route() {
  httplib::Server& server = *server_;
  // Larger bodies are refused, and the error handler gives the 413 its message.
  server.set_payload_max_length(kMaxBodyBytes);
  // These headers go on every answer. The CSP allows scripts and styles only from this server, and
  // no-store keeps pages and audio out of caches.
  server.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "media-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
       "form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Cache-Control", "no-store"},
  });
  // When Admit has already answered, marking the request handled keeps any route from running.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res) == Gate::kOpen ? httplib::Server::HandlerResponse::Unhandled
                                          : httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Answers that already have a body, redirects, and 416 range refusals are left as they are;
    // any other error gets a short message in the request's kind.
    if (!res.body.empty() || res.status == 303 || res.status == 416) return;
    const char* what = res.status == 404 ? "not found"
                       : res.status == 413 ? "the request body is too large"
                                           : "the request cannot be answered";
    if (IsApi(req)) {
      res.set_content(ErrorJson(what), kJson);
    } else {
      res.set_content(RenderMessagePage(res.status == 404 ? "Not found" : "Error", what, {}), kHtml);
    }
  });
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        // Any exception a handler throws becomes a 500 whose text assumes the call log failed.
        res.status = 500;
        if (IsApi(req)) {
          res.set_content(ErrorJson("the call log cannot be read or written"), kJson);
        } else {
          res.set_content(RenderMessagePage("Error", "The call log cannot be read or written.", {}),
                          kHtml);
        }
      });

  // The API.
  server.Get("/api/lines", [this](const httplib::Request&, httplib::Response& res) {
    // lines_ is asked on each request, so the answer is the state at that moment.
    Json(res, 200, JsonText(LinesJson(lines_(), Now())));
  });
  server.Get("/api/calls", [this](const auto& req, auto& res) { ServeCallList(req, res); });
  // [^/]+ stops at a slash, so this pattern never catches the audio path below.
  server.Get(R"(/api/calls/([^/]+))", [this](const auto& req, auto& res) { ServeCall(req, res); });
  server.Get(R"(/api/calls/([^/]+)/audio\.wav)",
             [this](const auto& req, auto& res) { ServeAudio(req, res); });
  server.Patch(R"(/api/calls/([^/]+))", [this](const auto& req, auto& res) { PatchNote(req, res); });
  server.Delete(R"(/api/calls/([^/]+))", [this](const auto& req, auto& res) { DeleteCall(req, res); });

  // The pages.
  server.Get("/", [this](const auto& req, auto& res) { ServeCallsPage(req, res); });
  server.Get("/lines", [this](const httplib::Request& req, httplib::Response& res) {
    Html(res, 200, RenderLinesPage(lines_(), Now(), ContextFor(req)));
  });
  server.Get(R"(/calls/([^/]+))", [this](const auto& req, auto& res) { ServeCallPage(req, res); });
  server.Get(R"(/calls/([^/]+)/delete)",
             [this](const auto& req, auto& res) { ServeDeletePage(req, res); });
  server.Post(R"(/calls/([^/]+)/delete)",
              [this](const auto& req, auto& res) { PostDeleteForm(req, res); });
  server.Post(R"(/calls/([^/]+)/note)", [this](const auto& req, auto& res) { PostNoteForm(req, res); });
  server.Get("/login", [this](const httplib::Request&, httplib::Response& res) {
    if (!LoginRequired()) return Redirect(res, "/");
    Html(res, 200, RenderLoginPage(""));
  });
  server.Post("/login", [this](const auto& req, auto& res) { PostLogin(req, res); });
  server.Post("/logout", [this](const auto& req, auto& res) { PostLogout(req, res); });
  // Only lowercase name.ext paths reach the lookup; an unknown name is a 404 that the error
  // handler fills in.
  server.Get(R"(/static/([a-z]+\.[a-z]+))", [](const httplib::Request& req, httplib::Response& res) {
    const StaticFile* file = FindStaticFile(req.matches[1].str());
    if (file == nullptr) {
      res.status = 404;
      return;
    }
    res.set_content(std::string(file->body), std::string(file->content_type));
  });
}

// ---- The API ---------------------------------------------------------------

void RecorderWebServer::ServeCallList(const httplib::Request& req, httplib::Response& res) {
  CallFilter filter;
  std::string error;
  // A bad query is a 400 carrying the parser's own message.
  if (!ParseCallFilter(req.params, filter, error)) return JsonError(res, 400, error);
  CallPage page;
  {
    // The lock covers only the log read; the JSON is built after it is released.
    std::lock_guard<std::mutex> lock(log_mutex_);
    page = log_.List(filter);
  }
  Json(res, 200, JsonText(CallPageJson(page)));
}

void RecorderWebServer::ServeCall(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  const std::optional<CallRecord> call = FindCall(*id);
  if (!call) return JsonError(res, 404, "no call has this id");
  Json(res, 200, JsonText(CallJson(*call)));
}

void RecorderWebServer::ServeAudio(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  const std::optional<CallRecord> call = FindCall(*id);
  if (!call) return JsonError(res, 404, "no call has this id");
  // A call with an empty recording path has no recording to serve.
  if (call->recording.empty()) return JsonError(res, 404, "the call has no recording");
  auto stream = std::make_unique<RecordingWavStream>();
  // When a recordings folder is configured, the path must lie inside it before the file is opened.
  if (!RecordingAllowed(call->recording) || !stream->Open(call->recording)) {
    return JsonError(res, 404, "the call's recording is gone");
  }

  const uint64_t size = stream->Size();
  // The range is chosen against the full WAV size, header included.
  const ByteRangeChoice range = ChooseByteRange(req.get_header_value("Range"), size);
  res.set_header("Accept-Ranges", "bytes");
  if (range.answer == RangeAnswer::kUnsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return JsonError(res, 416, "the range lies outside the recording");
  }
  uint64_t first = 0;
  uint64_t end = size;
  // For example, "bytes=100-199" on a size of 1000 gives first 100 and end 200, so 100 bytes are
  // served.
  if (range.answer == RangeAnswer::kPart) {
    // The library serves this one range of the full body: it asks the
    // provider below for those bytes and writes status 206 and Content-Range.
    const_cast<httplib::Request&>(req).ranges = {
        {static_cast<ssize_t>(range.first), static_cast<ssize_t>(range.last)}};
    first = range.first;
    end = range.last + 1;
  }
  // Decoding starts now, while the headers go out; the library asks for the
  // bytes in order, so each request takes the next decoded piece.
  auto prefetch = std::make_shared<WavPrefetch>(std::move(stream), first, end, kAudioPieceBytes);
  // The declared length is the full size; with a range set, the library asks the provider for only
  // that span.
  res.set_content_provider(
      static_cast<size_t>(size), "audio/wav",
      [prefetch](size_t offset, size_t, httplib::DataSink& sink) {
        std::string piece;
        // Pieces come strictly in order. An offset other than the next expected one, or a failed
        // decode, returns false and ends the response.
        if (offset != prefetch->NextOffset() || !prefetch->Next(piece)) return false;
        return sink.write(piece.data(), piece.size());
      });
}

void RecorderWebServer::PatchNote(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  std::string error;
  const std::optional<std::string> note = NoteFromJsonBody(req.body, error);
  if (!note) return JsonError(res, 400, error);
  std::optional<CallRecord> call;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    // Set and read back under one lock, so the answer shows the note just saved; SetNote failing
    // leaves call empty and gives a 404.
    if (log_.SetNote(*id, *note)) call = log_.Get(*id);
  }
  if (!call) return JsonError(res, 404, "no call has this id");
  Json(res, 200, JsonText(CallJson(*call)));
}

bool RecorderWebServer::RecordingAllowed(const std::string& path) const {
  // An empty recordings_folder allows any path.
  return options_.recordings_folder.empty() || InRecordingsFolder(path, options_.recordings_folder);
}

std::optional<CallRecord> RecorderWebServer::FindCall(int64_t id) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return log_.Get(id);
}

// Returns an HTTP status that both the API and the form use: 404 for an unknown id, 409 for a call
// that is still open, and 200 after deletion.
int RecorderWebServer::RemoveCall(int64_t id) {
  std::optional<std::string> recording;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    const std::optional<CallRecord> call = log_.Get(id);
    if (!call) return 404;
    if (call->open) return 409;
    recording = log_.Delete(id);
  }
  // Delete returning nothing means the row is gone, such as after a deletion between the Get and
  // the Delete.
  if (!recording) return 404;
  // The row is gone first, so no call names a missing file; the path is the
  // one the recorder wrote into the row, never one from the request.
  if (!recording->empty() && RecordingAllowed(*recording)) unlink(recording->c_str());
  return 200;
}

void RecorderWebServer::DeleteCall(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  switch (RemoveCall(*id)) {
    case 404:
      return JsonError(res, 404, "no call has this id");
    case 409:
      return JsonError(res, 409, "the call is still in progress");
    default:
      // The answer is {"id": id, "deleted": true}.
      Json(res, 200, JsonText({{"id", *id}, {"deleted", true}}));
  }
}

// ---- The pages -------------------------------------------------------------

void RecorderWebServer::ServeCallsPage(const httplib::Request& req, httplib::Response& res) {
  const PageContext context = ContextFor(req);
  CallFilter filter;
  std::string error;
  if (!ParseCallFilter(req.params, filter, error)) {
    // A bad filter is a 400 page that shows the parser's message.
    return Html(res, 400, RenderMessagePage("Bad filter", error, context));
  }
  CallPage page;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    page = log_.List(filter);
  }
  // The raw params go along so the filter form shows what was asked.
  Html(res, 200, RenderCallsPage(page, filter, req.params, context));
}

void RecorderWebServer::ServeCallPage(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  const std::optional<CallRecord> call = FindCall(*id);
  const PageContext context = ContextFor(req);
  if (!call) return Html(res, 404, RenderMessagePage("Not found", "No call has this id.", context));
  // "?saved=1" comes from PostNoteForm's redirect after a save.
  const std::string message = req.has_param("saved") ? "The note is saved." : "";
  Html(res, 200, RenderCallPage(*call, message, context));
}

void RecorderWebServer::ServeDeletePage(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id) return;
  const std::optional<CallRecord> call = FindCall(*id);
  const PageContext context = ContextFor(req);
  if (!call) return Html(res, 404, RenderMessagePage("Not found", "No call has this id.", context));
  Html(res, 200, RenderDeletePage(*call, context));
}

void RecorderWebServer::PostDeleteForm(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  // The id is checked first and then the token; each writes its own refusal.
  if (!id || !FormTokenValid(req, res)) return;
  const PageContext context = ContextFor(req);
  switch (RemoveCall(*id)) {
    case 404:
      return Html(res, 404, RenderMessagePage("Not found", "No call has this id.", context));
    case 409:
      return Html(res, 409, RenderMessagePage("Call in progress",
                                              "A call in progress cannot be deleted.", context));
    default:
      Redirect(res, "/");
  }
}

void RecorderWebServer::PostNoteForm(const httplib::Request& req, httplib::Response& res) {
  const std::optional<int64_t> id = IdOf(req, res);
  if (!id || !FormTokenValid(req, res)) return;
  const PageContext context = ContextFor(req);
  const std::string note = FormValue(req, "note");
  // A note that is too long is refused before the log is touched.
  if (note.size() > kMaxNoteBytes) {
    return Html(res, 400, RenderMessagePage("Note too long", "A note holds at most 10000 bytes.", context));
  }
  bool saved = false;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    saved = log_.SetNote(*id, note);
  }
  if (!saved) return Html(res, 404, RenderMessagePage("Not found", "No call has this id.", context));
  // Redirecting to a GET means reloading the page does not post the note again.
  Redirect(res, "/calls/" + std::to_string(*id) + "?saved=1");
}

void RecorderWebServer::PostLogin(const httplib::Request& req, httplib::Response& res) {
  // Without a password there is nothing to log in to.
  if (!LoginRequired()) return Redirect(res, "/");
  // Throttled per remote address, not per session.
  const std::string& address = req.remote_addr;
  const int64_t wait_ms = throttle_->WaitMs(address);
  if (wait_ms > 0) {
    // Rounded up so the advice is never early: 1500 ms gives 2 s, and 1000 ms gives 1 s.
    const int64_t seconds = (wait_ms + 999) / 1000;
    res.set_header("Retry-After", std::to_string(seconds));
    return Html(res, 429, RenderLoginPage("Too many wrong passwords. Try again in " +
                                          std::to_string(seconds) + " s."));
  }
  // Reached only when not locked out, so refused attempts neither check the password nor count as
  // failures.
  if (!VerifyPassword(options_.password_hash, FormValue(req, "password"))) {
    throttle_->Failed(address);
    return Html(res, 401, RenderLoginPage("Wrong password."));
  }
  // The throttle record is dropped and a new session is created. The cookie is HttpOnly and
  // SameSite=Strict, so other sites' posts do not carry it.
  throttle_->Succeeded(address);
  const Session session = sessions_->Create();
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session.id +
                                   "; Path=/; HttpOnly; SameSite=Strict");
  Redirect(res, "/");
}

void RecorderWebServer::PostLogout(const httplib::Request& req, httplib::Response& res) {
  if (!FormTokenValid(req, res)) return;
  // Without login there is no session to remove, but the cookie is cleared with Max-Age=0 either
  // way.
  if (LoginRequired()) sessions_->Remove(CookieValue(req, kSessionCookie));
  res.set_header("Set-Cookie", std::string(kSessionCookie) +
                                   "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
  Redirect(res, LoginRequired() ? "/login" : "/");
}

}  // namespace trv
