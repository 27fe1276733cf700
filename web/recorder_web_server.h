// The recorder's web server: the pages, the JSON API under /api/ and the
// login, over the call log and the recorder's live view of its lines.
//
// Contract with the program:
// - `log` is the web side's own connection to the call log (opened on the
//   same database file as the engine's; SQLite's WAL mode lets both work at
//   once). The server uses it under one mutex of its own, from its request
//   threads; it must outlive the server. `lines` gives both lines' views and
//   is called from any of the server's threads.
// - Listen binds the address and port of the options and reports why it
//   cannot in `error`; after it, Port() is the real port (port 0: any free
//   one). Then either Run serves on the caller's thread until Stop, or Start
//   serves on a thread of the server's own until Stop. Stop may be called from
//   any thread, also before Run has begun serving, and returns once the
//   server no longer accepts connections (after Start: once its thread ends).
// - With an empty password hash every page and API call is open (the program
//   allows that on a loopback address only, so the server then answers only
//   requests that name a loopback host, which keeps other web sites from
//   reaching it through a name of theirs). With a hash, a session from the
//   login page is needed, and its token on every request that changes
//   something (sessions.h).
// - A recording is only ever read through its call's id
//   (/api/calls/{id}/audio.wav): no path from a request reaches the disk.
//
// The API (JSON bodies; errors are {"error":"..."} with 400 for bad input,
// 401 without a session, 403 without the token, 404 for an unknown call,
// 409 for deleting a call in progress):
//   GET    /api/lines                  both lines (json_encoding.h)
//   GET    /api/calls?line=&direction=&q=&from=&to=&limit=&offset=
//   GET    /api/calls/{id}
//   GET    /api/calls/{id}/audio.wav   with single byte ranges (206, 416)
//   PATCH  /api/calls/{id}             body {"note":"..."}
//   DELETE /api/calls/{id}             the call and its recording file
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace trv {

class SessionStore;
class LoginThrottle;
struct PageContext;

struct WebServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8100;
  std::string password_hash;  // from HashPassword; empty: no login
  // The recorder's recordings folder. When set, only files directly in it are
  // read or removed, whatever path a call's row names (a moved folder or a
  // damaged database then costs no other file); empty: the rows are trusted.
  std::string recordings_folder;
  // The clock of sessions, login windows and "for how long" on the lines
  // (ms since the epoch); empty: the system's wall clock.
  std::function<int64_t()> now_ms;
};

class RecorderWebServer {
 public:
  RecorderWebServer(CallLog& log, std::function<std::array<LineView, 2>()> lines,
                    WebServerOptions options);
  ~RecorderWebServer();
  RecorderWebServer(const RecorderWebServer&) = delete;
  RecorderWebServer& operator=(const RecorderWebServer&) = delete;

  bool Listen(std::string& error);
  uint16_t Port() const { return port_; }
  // Serves until Stop; false when it could not (Listen failed or was not called).
  bool Run();
  // Serves on a thread of its own; false when Listen has not succeeded.
  bool Start();
  void Stop();

 private:
  enum class Gate { kOpen, kAnswered };

  void Route();
  // The session check and the token check of every request; kAnswered when
  // the request was refused (the answer is in `res`).
  Gate Admit(const httplib::Request& req, httplib::Response& res);
  PageContext ContextFor(const httplib::Request& req);
  // Whether a form post carries the page's token; answers 403 when not.
  bool FormTokenValid(const httplib::Request& req, httplib::Response& res);
  bool LoginRequired() const { return !options_.password_hash.empty(); }

  void ServeCallList(const httplib::Request& req, httplib::Response& res);
  void ServeCall(const httplib::Request& req, httplib::Response& res);
  void ServeAudio(const httplib::Request& req, httplib::Response& res);
  void PatchNote(const httplib::Request& req, httplib::Response& res);
  void DeleteCall(const httplib::Request& req, httplib::Response& res);
  void ServeCallsPage(const httplib::Request& req, httplib::Response& res);
  void ServeCallPage(const httplib::Request& req, httplib::Response& res);
  void ServeDeletePage(const httplib::Request& req, httplib::Response& res);
  void PostNoteForm(const httplib::Request& req, httplib::Response& res);
  void PostDeleteForm(const httplib::Request& req, httplib::Response& res);
  void PostLogin(const httplib::Request& req, httplib::Response& res);
  void PostLogout(const httplib::Request& req, httplib::Response& res);

  // Whether the recording a row names may be read or removed.
  bool RecordingAllowed(const std::string& path) const;
  // The call with this id, read under the log's mutex.
  std::optional<CallRecord> FindCall(int64_t id);
  // Deletes call `id` with its recording: 200, 404 or 409 as the API answers.
  int RemoveCall(int64_t id);
  int64_t Now() const;

  CallLog& log_;
  std::mutex log_mutex_;
  std::function<std::array<LineView, 2>()> lines_;
  WebServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<SessionStore> sessions_;
  std::unique_ptr<LoginThrottle> throttle_;
  // Without a login, the token of the pages' forms: one for the server's life.
  std::string open_csrf_token_;
  uint16_t port_ = 0;
  bool bound_ = false;
  std::atomic<bool> serving_{false};   // inside Run
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace trv
