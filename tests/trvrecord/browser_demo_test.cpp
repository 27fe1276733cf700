// The recorder as its user meets it: trvrecord on the virtual box's demo, and
// Debian's Chromium driven through chromedriver (WebDriver) to find the
// demo's first call by its number with the page's filter and play it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/scratch_folder.h"
#include "tests/trvrecord/recorder_process.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Sizes the buffer at three bytes per four characters plus three spare, then decodes with
// libsodium's standard base64 alphabet and shrinks to the length actually written. Any decoding
// error gives an empty string, which the PNG check then fails on.
std::string Base64Decode(const std::string& text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "";
  }
  bytes.resize(size);
  return bytes;
}

// True only when the file exists and this process may execute it.
bool Installed(const char* path) { return access(path, X_OK) == 0; }

// A port no one listens on at the moment of asking.
int FreePort() {
  // Binding port 0 on loopback lets the kernel pick an unused port, which getsockname then reads
  // back. The socket is closed before the port is returned. If socket, bind or getsockname fails,
  // the result stays 0.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// chromedriver on a port of its own, with one headless Chromium session.
class Browser {
 public:
  // port_ is declared before client_, so the member initializers hand client_ the port that was
  // just chosen.
  Browser() : port_(FreePort()), client_("127.0.0.1", port_) {
    client_.set_read_timeout(60, 0);
    // The child sends its output to a file and /dev/null and then runs chromedriver on that port.
    // It exits with 127 only if exec fails, while the parent carries on below.
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = "--port=" + std::to_string(port_);
      freopen("/dev/null", "w", stdout);
      freopen("chromedriver.log", "w", stderr);
      execl("/usr/bin/chromedriver", "chromedriver", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls /status every 100 ms for up to 20 s until chromedriver answers 200. On timeout it goes
    // on anyway, and the session request below then records the failure.
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
      if (auto status = client_.Get("/status"); status && status->status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Asks for headless Chromium with a fixed 1280x720 window for the screenshot and an autoplay
    // policy that lets the script start audio without a user gesture.
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"goog:chromeOptions",
             {{"binary", "/usr/bin/chromium"},
              {"args", {"--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,720",
                        "--autoplay-policy=no-user-gesture-required"}}}}}}}}};
    const json session = Send("POST", "/session", capabilities);
    // session_ stays empty when no sessionId comes back. Ready reports that, and the destructor
    // uses it to skip the DELETE.
    if (session.contains("sessionId")) session_ = "/session/" + session["sessionId"].get<std::string>();
  }
  // Ends the WebDriver session while chromedriver still runs, then stops and reaps the child.
  ~Browser() {
    if (!session_.empty()) Send("DELETE", session_, nullptr);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Ready() const { return !session_.empty(); }

  // A WebDriver command of the session; its "value", or null after an error
  // (recorded as a test failure).
  json Command(const char* method, const std::string& path, const json& body) {
    return Send(method, session_ + path, body);
  }

  // The WebDriver id of the first element that `css` selects.
  std::string Find(const std::string& css) {
    const json element = Command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    // An element reference is an object with one member, whose value is the id, so the first
    // member's value is taken. A null result from a failed command gives an empty string.
    return element.is_object() && !element.empty() ? element.begin()->get<std::string>() : "";
  }

 private:
  json Send(const char* method, const std::string& path, const json& body) {
    // A null body is sent as "{}", because a WebDriver POST carries a JSON object even when a
    // command takes no parameters.
    const std::string text = body.is_null() ? "{}" : body.dump();
    // Only GET and DELETE are told apart. Every other method goes out as a POST with the JSON
    // text.
    httplib::Result result = std::string(method) == "GET"      ? client_.Get(path.c_str())
                             : std::string(method) == "DELETE" ? client_.Delete(path.c_str())
                                                               : client_.Post(path.c_str(), text, "application/json");
    if (!result) {
      ADD_FAILURE() << method << " " << path << ": no answer from chromedriver";
      return nullptr;
    }
    // Parsing without exceptions turns bad JSON into a discarded value, for which contains is
    // false. A malformed reply therefore fails the same way as a non-200 status.
    const json answer = json::parse(result->body, nullptr, false);
    if (result->status != 200 || !answer.contains("value")) {
      ADD_FAILURE() << method << " " << path << ": " << result->status << " " << result->body;
      return nullptr;
    }
    return answer["value"];
  }

  int port_;
  httplib::Client client_;
  pid_t pid_ = -1;
  std::string session_;
};

TEST(TrvrecordInABrowser, FindsTheDemosCallByNumberWithTheFilterAndPlaysIt) {
  if (!Installed("/usr/bin/chromium") || !Installed("/usr/bin/chromedriver")) {
    GTEST_SKIP() << "chromium and chromium-driver are not installed (scripts/setup.sh installs them)";
  }
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // Port 0 lets the recorder choose its own port. The database and recordings get relative names
  // inside the scratch folder, and the empty scenario runs the demo.
  RecorderProcess recorder({"--port", "0", "--database", "calls.sqlite", "--recordings", "rec"}, "");
  // The recorder's first output line is its page address. The regex captures the port from it for
  // the API client.
  const std::string address = recorder.FirstLine();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(address, match, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/)")))
      << recorder.errors();

  // The demo's first call: line 0 rings with the caller ID 5551234 / VIRTUAL
  // BOX, is answered at 7.5 s and hangs up at 14.5 s.
  httplib::Client api("127.0.0.1", std::stoi(match[1]));
  json call;
  for (auto end = Clock::now() + std::chrono::seconds(40); Clock::now() < end && call.is_null();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto answer = api.Get("/api/calls?line=0&q=5551234");
    if (!answer || answer->status != 200) continue;
    const json page = json::parse(answer->body, nullptr, false);
    for (const json& c : page["calls"]) {
      // open false and audio true mean the call has ended and its recording can be served, so the
      // player below has a finished length to compare.
      if (!c["open"].get<bool>() && c["audio"].get<bool>()) call = c;
    }
  }
  ASSERT_FALSE(call.is_null()) << recorder.errors();
  EXPECT_EQ(call["name"], "VIRTUAL BOX");
  EXPECT_EQ(call["direction"], "in");
  // The id is kept as text to match the rows' data-id attributes and to build the script's
  // selector.
  const std::string id = std::to_string(call["id"].get<int64_t>());

  Browser browser;
  ASSERT_TRUE(browser.Ready());
  browser.Command("POST", "/url", {{"url", address}});
  const std::string search = browser.Find("input[name=q]");
  ASSERT_FALSE(search.empty());
  browser.Command("POST", "/element/" + search + "/value", {{"text", "5551234"}});
  // When Find returns an empty id, the command path has an empty segment, and chromedriver's error
  // reply is recorded as a failure.
  browser.Command("POST", "/element/" + browser.Find("select[name=line] option[value='0']") + "/click",
                  json::object());
  browser.Command("POST", "/element/" + browser.Find("form.filters button[type=submit]") + "/click",
                  json::object());

  // What the filter found, then the call's player started and asked for its
  // length once it plays.
  const json found = browser.Command(
      "POST", "/execute/sync",
      {{"script",
        "return {url: location.search,"
        " rows: [...document.querySelectorAll('tr.call')].map(r => [r.dataset.id,"
        " r.querySelector('.line-no').textContent, r.querySelector('.number').textContent])};"},
       {"args", json::array()}});
  // found is null after a failed script, so checking for an object stops the test before any
  // indexing.
  ASSERT_TRUE(found.is_object());
  // The page's query string must carry the number, which shows that the form's filter reached the
  // URL.
  EXPECT_NE(found["url"].get<std::string>().find("q=5551234"), std::string::npos) << found.dump();
  ASSERT_FALSE(found["rows"].empty()) << found.dump();
  bool listed = false;
  for (const json& row : found["rows"]) {
    EXPECT_EQ(row[1], "0") << found.dump();
    EXPECT_EQ(row[2], "5551234") << found.dump();
    listed = listed || row[0] == id;
  }
  EXPECT_TRUE(listed) << "call " << id << " is not in " << found.dump();

  // An async script finishes only when it calls done, the callback WebDriver passes as the last
  // argument. That happens once playback passes 0.2 s, or when play is rejected. Muting the audio
  // keeps it silent.
  const json played = browser.Command(
      "POST", "/execute/async",
      {{"script",
        "const done = arguments[arguments.length - 1];"
        "const audio = document.querySelector('tr.call[data-id=\"" + id + "\"] audio');"
        "if (!audio) { done({error: 'no player'}); return; }"
        "audio.muted = true;"
        "audio.addEventListener('timeupdate', function seen() {"
        "  if (audio.currentTime > 0.2) {"
        "    audio.removeEventListener('timeupdate', seen);"
        "    done({duration: audio.duration, at: audio.currentTime});"
        "  }"
        "});"
        "audio.play().catch(e => done({error: String(e)}));"},
       {"args", json::array()}});
  ASSERT_TRUE(played.is_object());
  ASSERT_FALSE(played.contains("error")) << played.dump();
  // The player's length is the call's, as the log has it.
  EXPECT_NEAR(played["duration"].get<double>(), call["duration"].get<double>(), 0.1) << played.dump();

  const json screenshot = browser.Command("GET", "/screenshot", nullptr);
  ASSERT_TRUE(screenshot.is_string());
  const std::string png = Base64Decode(screenshot.get<std::string>());
  // A PNG starts with one non-ASCII byte followed by the letters PNG, so characters 1 to 3 are
  // checked.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The screenshot is saved in the build directory so a person can look at it.
  std::ofstream(TRV_BINARY_DIR "/trvrecord_demo_calls.png", std::ios::binary) << png;
  // SIGTERM must give exit status 0, meaning the recorder shut down on its own rather than by the
  // signal.
  EXPECT_EQ(recorder.Stop(SIGTERM), 0) << recorder.errors();
}

}  // namespace

}  // namespace trv
