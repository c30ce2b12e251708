// Headless Chromium over the DevTools pipe (see browser.h).
#include "browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// Passed to posix_spawn so Chromium inherits this process's environment.
extern char** environ;

namespace {

// BW_CHROMIUM overrides the path when it is set and not empty.
std::string ChromiumPath() {
  const char* env = getenv("BW_CHROMIUM");
  return env && *env ? env : "/usr/bin/chromium";
}

// A JSON-encoded string is double-quoted and escaped, which also makes it a valid JavaScript
// string literal. For example, a"b becomes "a\"b". That lets selectors and text be embedded in
// scripts.
std::string Quote(const std::string& s) { return nlohmann::json(s).dump(); }

// Adds 6 bits per alphabet character and emits a byte each time 8 are available. bits starts at
// -8, so four characters give three bytes. '=' padding and any other character are skipped.
std::vector<unsigned char> Base64Decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned val = 0;
  int bits = -8;
  for (char c : in) {
    const size_t p = chars.find(c);
    if (p == std::string::npos) continue;
    val = (val << 6) + static_cast<unsigned>(p);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<unsigned char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

Browser::~Browser() { Stop(); }

// Only checks that the path is executable; it does not start the browser.
bool Browser::Available(std::string* why) {
  if (access(ChromiumPath().c_str(), X_OK) != 0) {
    if (why) *why = "Chromium is not installed at " + ChromiumPath() + " (scripts/install-deps.sh installs it)";
    return false;
  }
  return true;
}

// Makes a throwaway profile folder and two pipes, then spawns headless Chromium with
// --remote-debugging-pipe, which reads commands on fd 3 and writes replies on fd 4. It then
// creates and attaches to a page, and enables the Page and Runtime domains. Call Stop (or the
// destructor) to undo all of it.
bool Browser::Start(std::string* error) {
  char pattern[] = "/tmp/ui_browser_XXXXXX";
  if (!mkdtemp(pattern)) {
    if (error) *error = "cannot make a profile folder";
    return false;
  }
  profile_ = pattern;
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies onto fds 3 and 4 do
  // not carry that flag, so those two survive exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 3);
  posix_spawn_file_actions_adddup2(&fa, out[1], 4);
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Browser output is discarded unless BW_BROWSER_LOG is set.
  if (devnull >= 0 && !getenv("BW_BROWSER_LOG")) {
    posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: ending the test ends the browser and its helpers.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  const std::string exe = ChromiumPath();
  std::vector<std::string> args = {exe,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-extensions",
                                   "--disable-dev-shm-usage",
                                   "--no-proxy-server",
                                   "--hide-scrollbars",
                                   "--window-size=900,700",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile_,
                                   "about:blank"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so exe must be a full path.
  const int rc = posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (devnull >= 0) close(devnull);
  // The parent keeps only its own ends: in[1] to write commands and out[0] to read replies. They
  // are stored even when spawning fails, so Stop still closes them.
  close(in[0]);
  close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  // pid_ -1 makes Stop skip waiting, though it still closes the pipes and removes the profile.
  if (rc != 0) {
    pid_ = -1;
    if (error) *error = "cannot start " + exe;
    return false;
  }
  // A page of our own, attached in flat mode.
  nlohmann::json target = Call("Target.createTarget", {{"url", "about:blank"}}, false, kBrowserWaitMs);
  if (!target.contains("targetId")) {
    if (error) *error = "no page target: " + error_;
    return false;
  }
  nlohmann::json attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (!attached.contains("sessionId")) {
    if (error) *error = "cannot attach: " + error_;
    return false;
  }
  session_ = attached["sessionId"];
  // Enabling these domains makes events arrive; Call skips any message whose id is not its own.
  Call("Page.enable", nlohmann::json::object());
  Call("Runtime.enable", nlohmann::json::object());
  return true;
}

// Asks the browser to close, closes the pipes, and polls for its exit up to 100 x 20 ms = 2 s. It
// then kills the whole process group, reaps the child and deletes the profile. The fields are
// reset, so a second call does nothing.
void Browser::Stop() {
  if (toBrowser_ >= 0 && pid_ > 0) {
    // Every message on the pipe is JSON terminated by a NUL byte.
    const std::string msg = nlohmann::json{{"id", nextId_++}, {"method", "Browser.close"}}.dump() + '\0';
    (void)!write(toBrowser_, msg.data(), msg.size());
  }
  if (toBrowser_ >= 0) close(toBrowser_);
  if (fromBrowser_ >= 0) close(fromBrowser_);
  toBrowser_ = fromBrowser_ = -1;
  if (pid_ > 0) {
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What is left of the browser's own process group goes.
    kill(-pid_, SIGKILL);
    if (!ended) waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (!profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
    profile_.clear();
  }
}

// Hands out one NUL-terminated message at a time, reading more only when the buffer holds no
// complete one. Extra bytes stay in buffer_ for the next call. Parsing runs without exceptions, so
// a malformed message is consumed and reported as false.
bool Browser::ReadMessage(nlohmann::json* out, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t nul = buffer_.find('\0');
    if (nul != std::string::npos) {
      *out = nlohmann::json::parse(buffer_.substr(0, nul), nullptr, false);
      buffer_.erase(0, nul + 1);
      return !out->is_discarded();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fromBrowser_, POLLIN, 0};
    // A timeout or poll error ends the wait; a read of 0 means the browser closed its end.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(fromBrowser_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Sends one command with a fresh id, looping over partial writes, then reads until the reply with
// that id arrives or timeoutMs passes. It returns the result object, or null with error_ set.
// Callers tell failure apart by is_null().
nlohmann::json Browser::Call(const std::string& method, const nlohmann::json& params, bool session, int timeoutMs) {
  error_.clear();
  if (toBrowser_ < 0) {
    error_ = "the browser is not running";
    return nullptr;
  }
  const int id = nextId_++;
  nlohmann::json msg = {{"id", id}, {"method", method}, {"params", params}};
  if (session && !session_.empty()) msg["sessionId"] = session_;
  const std::string text = msg.dump() + '\0';
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(toBrowser_, text.data() + done, text.size() - done);
    if (n <= 0) {
      error_ = "write to the browser failed";
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    nlohmann::json reply;
    if (left.count() <= 0 || !ReadMessage(&reply, static_cast<int>(left.count()))) {
      error_ = method + ": no answer";
      return nullptr;
    }
    // Events and replies to other ids are dropped unprocessed.
    if (!reply.contains("id") || reply["id"] != id) continue;  // events and other answers
    if (reply.contains("error")) {
      error_ = method + ": " + reply["error"].dump();
      return nullptr;
    }
    // A successful reply without a result yields an empty object, so success is never null.
    return reply.value("result", nlohmann::json::object());
  }
}

bool Browser::Navigate(const std::string& url) {
  nlohmann::json r = Call("Page.navigate", {{"url", url}});
  // errorText in the navigate result means the load failed, even though the call itself succeeded.
  if (r.is_null() || r.contains("errorText")) return false;
  return WaitFor("document.readyState === 'complete'");
}

// awaitPromise resolves promises before answering, and returnByValue returns the value as JSON.
// Null is returned both on failure and when there is no value, so ok is the only reliable success
// signal.
nlohmann::json Browser::Eval(const std::string& expression, bool* ok) {
  nlohmann::json r =
      Call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
  const bool good = !r.is_null() && !r.contains("exceptionDetails");
  if (!good && !r.is_null()) error_ = r["exceptionDetails"].dump();
  if (ok) *ok = good;
  if (!good || !r.contains("result")) return nullptr;
  return r["result"].value("value", nlohmann::json());
}

// Sends one script in which the page checks the condition every 20 ms until it is true or
// timeoutMs passes. A whole wait costs a single Eval. If that Eval fails, it is retried after 20
// ms until the outer deadline.
bool Browser::WaitFor(const std::string& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The page polls itself, so one call waits without round trips.
  const std::string script = "new Promise(res => { const t0 = Date.now(); const f = () => { let v = false; try { v = !!(" +
                             condition + "); } catch (e) {} if (v) res(true); else if (Date.now() - t0 > " +
                             std::to_string(timeoutMs) + ") res(false); else setTimeout(f, 20); }; f(); })";
  while (std::chrono::steady_clock::now() < end) {
    bool ok = false;
    nlohmann::json v = Eval(script, &ok);
    // A completed evaluation is final, so an in-page timeout returns false without another try.
    if (ok) return v.is_boolean() && v.get<bool>();
    // A navigation in between loses the context: try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool Browser::WaitForSelector(const std::string& selector, int timeoutMs) {
  return WaitFor("document.querySelector(" + Quote(selector) + ")", timeoutMs);
}

bool Browser::WaitForGone(const std::string& selector, int timeoutMs) {
  return WaitFor("!document.querySelector(" + Quote(selector) + ")", timeoutMs);
}

// Form fields are matched by their value, but buttons and selects by their text content. The check
// is a substring match.
bool Browser::WaitForText(const std::string& selector, const std::string& text, int timeoutMs) {
  return WaitFor("(() => { const e = document.querySelector(" + Quote(selector) +
                     "); return e && (e.value !== undefined && e.tagName !== 'BUTTON' && e.tagName !== 'SELECT' ? e.value : e.textContent).includes(" +
                     Quote(text) + "); })()",
                 timeoutMs);
}

// Scrolls the element to the centre of the view, takes its centre point, and sends a real move,
// press and release there. The event goes to whatever element is topmost at that point.
bool Browser::Click(const std::string& selector) {
  bool ok = false;
  nlohmann::json box = Eval("(() => { const e = document.querySelector(" + Quote(selector) +
                                "); if (!e) return null; e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
                                "return [r.left + r.width / 2, r.top + r.height / 2]; })()",
                            &ok);
  if (!ok || !box.is_array()) return false;
  const double x = box[0], y = box[1];
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    nlohmann::json p = {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
    // A plain move carries no pressed button.
    if (std::string(type) == "mouseMoved") p["button"] = "none";
    if (Call("Input.dispatchMouseEvent", p).is_null()) return false;
  }
  return true;
}

// Focuses the element and selects its contents, so the inserted text replaces the old value.
bool Browser::Type(const std::string& selector, const std::string& text) {
  bool ok = false;
  nlohmann::json found = Eval("(() => { const e = document.querySelector(" + Quote(selector) +
                                  "); if (!e) return false; e.focus(); if (e.select) e.select(); return true; })()",
                              &ok);
  if (!ok || !found.is_boolean() || !found.get<bool>()) return false;
  return !Call("Input.insertText", {{"text", text}}).is_null();
}

// Modifier value 8 is Shift. Named keys get their code and virtual-key number. A single character
// maps to "Key" plus its upper-case form, with that character's code as the virtual key; for
// example "a" gives "KeyA" and 65. Keys with text are sent as keyDown, which inserts the text, and
// the rest as rawKeyDown. keyUp is sent without text.
bool Browser::Key(const std::string& key, bool shift) {
  struct Named {
    const char* key;
    const char* code;
    int vk;
  };
  static const Named kNamed[] = {{"Tab", "Tab", 9}, {"Enter", "Enter", 13}, {"Escape", "Escape", 27},
                                 {" ", "Space", 32}, {"Backspace", "Backspace", 8}};
  nlohmann::json p = {{"key", key}, {"modifiers", shift ? 8 : 0}};
  bool named = false;
  for (const Named& n : kNamed)
    if (key == n.key) {
      p["code"] = n.code;
      p["windowsVirtualKeyCode"] = n.vk;
      named = true;
    }
  if (!named && key.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    p["code"] = std::string("Key") + c;
    p["windowsVirtualKeyCode"] = static_cast<int>(c);
  }
  if (key == " " || (!named && key.size() == 1)) p["text"] = key;
  if (key == "Enter") p["text"] = "\r";
  p["type"] = p.contains("text") ? "keyDown" : "rawKeyDown";
  if (Call("Input.dispatchKeyEvent", p).is_null()) return false;
  p.erase("text");
  p["type"] = "keyUp";
  return !Call("Input.dispatchKeyEvent", p).is_null();
}

bool Browser::Select(const std::string& selector, int index) {
  bool ok = false;
  // Sets the index directly and fires a bubbling change event so page handlers see the new choice;
  // no input event is sent.
  nlohmann::json r = Eval("(() => { const e = document.querySelector(" + Quote(selector) +
                              "); if (!e) return false; e.selectedIndex = " + std::to_string(index) +
                              "; e.dispatchEvent(new Event('change', {bubbles: true})); return true; })()",
                          &ok);
  return ok && r.is_boolean() && r.get<bool>();
}

std::string Browser::Text(const std::string& selector) {
  // Inputs and textareas report their value; other elements report their text content. The result
  // is an empty string when the element is missing or the evaluation fails.
  nlohmann::json r = Eval("(() => { const e = document.querySelector(" + Quote(selector) +
                          "); return e ? (e.tagName === 'INPUT' || e.tagName === 'TEXTAREA' ? e.value : e.textContent) : null; })()");
  return r.is_string() ? r.get<std::string>() : std::string();
}

bool Browser::Screenshot(const std::string& pngPath) {
  nlohmann::json r = Call("Page.captureScreenshot", {{"format", "png"}});
  if (r.is_null() || !r.contains("data")) return false;
  // The screenshot arrives as base64 PNG data and is written out as raw bytes. The result reflects
  // the stream state after the write.
  const auto bytes = Base64Decode(r["data"].get<std::string>());
  std::ofstream f(pngPath, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}
