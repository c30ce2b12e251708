// The web front end: an HTTP server on 127.0.0.1 (cpp-httplib) that serves
// the page (web_page.cpp), the open windows as JSON, pictures of windows and
// owner-drawn controls as PNG, a long poll for changes, and takes the
// user's actions and message box answers.
//
// Any web page the user visits can make the browser send requests to a
// server on 127.0.0.1, so every request must prove that it comes from the
// page this server handed out: each server draws a random secret at start
// and serves everything under "/<secret>/" only. A request without the
// secret, with a Host other than 127.0.0.1:<port> (DNS rebinding), or from
// a foreign Origin gets 403 and changes nothing.
#include <httplib.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {

// The page text, served unchanged for the secret root and for every /window/<handle> path, so a
// link to one window loads the same page as the root.
extern const char* const kWebPage;

namespace {

using nlohmann::json;

// g_serverMu guards g_server, g_thread and g_address during start and stop; g_running is atomic so
// route handlers and Ui_WebFrontEndRunning can read it without taking the mutex.
std::mutex g_serverMu;
std::unique_ptr<httplib::Server> g_server;
std::thread g_thread;
std::atomic<bool> g_running{false};
std::string g_address;

// 128 bits from the kernel's random source, as 32 hexadecimal digits.
constexpr size_t kSecretBytes = 16;

// getrandom may return fewer bytes than asked, so the loop keeps filling from where it stopped.
// EINTR retries, and any other error returns false with errno left for the caller's log. Each byte
// becomes two digits, high nibble first (0xa7 gives "a7"), so out ends with 32 characters.
bool MakeSecret(std::string* out) {
  unsigned char bytes[kSecretBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  out->clear();
  for (unsigned char b : bytes) {
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 15]);
  }
  return true;
}

// Compares without stopping at the first difference, so that the time an
// answer takes tells nothing about how much of a guess was right.
bool SameSecret(std::string_view given, const std::string& secret) {
  // Only the length can end the comparison early, and every secret is 32 characters. The loop ORs
  // together the XOR of each pair, so diff stays zero only when every character matches.
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

// Who may talk to a server: the Host it was reached by, the Origin of its
// own pages and the first segment of every path.
struct Guard {
  // Compared exactly against the Host header, so "localhost:<port>" is refused along with every
  // other name.
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string secret;
};

// Whether a request may be served; the reason when not (for the log).
bool Allowed(const Guard& g, const httplib::Request& req, const char** why) {
  if (req.get_header_value("Host") != g.host) {
    *why = "another Host";
    return false;
  }
  // Browsers name the page that makes a request (always for state-changing
  // ones, and for any request another site's page makes through fetch); a
  // page of another origin has no business here, whatever it asks.
  if (req.has_header("Origin") && req.get_header_value("Origin") != g.origin) {
    *why = "a foreign Origin";
    return false;
  }
  // A missing header passes, as from clients that do not send it. "none" marks an address the user
  // typed. "same-site" and "cross-site" are refused.
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin" && site != "none") {
    *why = "a request of another site";
    return false;
  }
  std::string_view path = req.path;
  if (path.empty() || path[0] != '/') {
    *why = "no secret";
    return false;
  }
  // After the leading slash is dropped, the secret is the text up to the next slash, or the whole
  // rest when there is none (find gives npos). For example, "/ab12/api/windows" and "/ab12" both
  // yield "ab12".
  path.remove_prefix(1);
  const size_t slash = path.find('/');
  if (!SameSecret(path.substr(0, slash), g.secret)) {
    *why = "no secret";
    return false;
  }
  return true;
}

// Lowercase hex with no prefix, matching the [0-9a-f]+ in the routes and ParseHandle; a handle of
// 0x1a2b becomes "1a2b".
std::string HandleText(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

// Gives null for an empty string or for trailing non-hex characters, and otherwise the parsed
// value as a handle.
HWND ParseHandle(const std::string& s) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
  return end && *end == 0 && !s.empty() ? reinterpret_cast<HWND>(static_cast<uintptr_t>(v)) : nullptr;
}

// What kind of element the page makes for a control.
std::string ElementKind(const Window& w) {
  // Button and static types are read from their style's type bits. BS_DEFPUSHBUTTON gets its own
  // kind, and unlisted button types fall back to "button". The return after the switch covers a
  // Ctl value no case names.
  switch (KindOf(w)) {
    case Ctl::Button:
      switch (w.style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return "check";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return "radio";
        case BS_GROUPBOX: return "group";
        case BS_OWNERDRAW: return "ownerbutton";
        case BS_DEFPUSHBUTTON: return "defbutton";
        default: return "button";
      }
    case Ctl::Static:
      switch (w.style & SS_TYPEMASK) {
        case SS_BITMAP: return "picture";
        case SS_OWNERDRAW: return "ownerstatic";
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
        case SS_BLACKFRAME:
        case SS_ETCHEDHORZ:
        case SS_ETCHEDFRAME: return "frame";
        default: return "static";
      }
    case Ctl::Edit: return "edit";
    case Ctl::Combo: return "combo";
    case Ctl::List: return "list";
    case Ctl::ListView: return "listview";
    case Ctl::UpDown: return "updown";
    case Ctl::Trackbar: return "trackbar";
    case Ctl::None: return "other";
  }
  return "other";
}

// Every control carries the common fields plus extras for its kind. Size comes from rect, so rect
// {10,20,110,45} gives x 10, y 20, w 100, h 25.
json ControlJson(const Window& w) {
  json c;
  c["id"] = w.id;
  c["hwnd"] = HandleText(w.hwnd);
  c["kind"] = ElementKind(w);
  c["cls"] = ToUtf8(w.cls);
  c["style"] = w.style;
  c["x"] = w.rect.left;
  c["y"] = w.rect.top;
  c["w"] = w.rect.right - w.rect.left;
  c["h"] = w.rect.bottom - w.rect.top;
  c["text"] = ToUtf8(w.text);
  c["visible"] = w.visible;
  c["enabled"] = w.enabled;
  c["paint"] = w.paintCount;
  c["tabstop"] = (w.style & WS_TABSTOP) != 0;
  // GetFocus is asked once per control, so at most one control in the reply is marked as focused.
  c["focus"] = GetFocus() == w.hwnd;
  switch (KindOf(w)) {
    case Ctl::Button: c["check"] = w.check; break;
    case Ctl::Static:
      if (w.image) {
        BITMAP bm = {};
        // Only the bitmap's size is sent, as [width, height], and only when GetObjectW fills the
        // BITMAP; the pixels come through the /img route.
        if (GetObjectW(w.image, sizeof bm, &bm)) c["image"] = {bm.bmWidth, bm.bmHeight};
      }
      break;
    case Ctl::Edit:
      c["limit"] = w.limit;
      c["password"] = (w.style & ES_PASSWORD) != 0;
      c["readonly"] = (w.style & ES_READONLY) != 0;
      c["multiline"] = (w.style & ES_MULTILINE) != 0;
      c["number"] = (w.style & ES_NUMBER) != 0;
      break;
    case Ctl::Combo:
    case Ctl::List: {
      json items = json::array();
      for (const auto& it : w.items) items.push_back(ToUtf8(it.text));
      c["items"] = items;
      c["cursel"] = w.cursel;
      break;
    }
    case Ctl::ListView: {
      json cols = json::array(), rows = json::array();
      for (const auto& [t, width] : w.columns) cols.push_back({{"text", ToUtf8(t)}, {"width", width}});
      for (const auto& r : w.rows) {
        json cells = json::array();
        for (const auto& s : r.cells) cells.push_back(ToUtf8(s));
        rows.push_back({{"cells", cells}, {"selected", (r.state & LVIS_SELECTED) != 0}});
      }
      c["columns"] = cols;
      c["rows"] = rows;
      break;
    }
    case Ctl::UpDown:
    case Ctl::Trackbar:
      c["min"] = w.rangeMin;
      c["max"] = w.rangeMax;
      c["pos"] = w.pos;
      break;
    case Ctl::None: break;
  }
  return c;
}

// Windows the page lists: visible top-level windows with a size.
bool Listed(const Window& w) {
  // Windows being destroyed and those with zero or negative width or height are left out.
  return IsTopLevel(w) && w.visible && !w.destroying && w.rect.right > w.rect.left && w.rect.bottom > w.rect.top;
}

json WindowJson(const Window& w) {
  json j;
  j["hwnd"] = HandleText(w.hwnd);
  j["caption"] = ToUtf8(w.text);
  j["cls"] = ToUtf8(w.cls);
  j["dialog"] = w.dialog;
  // Reports Listed rather than the raw visible flag, so a window with an empty rect or one being
  // destroyed shows as not visible.
  j["visible"] = Listed(w);
  j["enabled"] = w.enabled;
  j["topmost"] = w.topmost;
  j["hasCaption"] = (w.style & WS_CAPTION) == WS_CAPTION;
  // Closable when the system menu holds SC_CLOSE, or when no system menu has been made yet.
  j["canClose"] = w.sysMenu.count(SC_CLOSE) || !w.sysMenuMade;
  j["w"] = w.rect.right - w.rect.left;
  j["h"] = w.rect.bottom - w.rect.top;
  // A window without a font face or pixel size gets "MS Shell Dlg" at 11 pixels.
  j["font"] = ToUtf8(w.fontFace.empty() ? u"MS Shell Dlg" : w.fontFace);
  j["fontPx"] = w.fontPixels ? w.fontPixels : 11;
  j["paint"] = w.paintCount;
  json controls = json::array();
  // Children that Find no longer resolves are skipped rather than failing the reply.
  for (HWND c : w.children)
    if (const Window* cw = Find(c)) controls.push_back(ControlJson(*cw));
  j["controls"] = controls;
  return j;
}

// Any id not listed is labelled "OK".
std::string ButtonLabel(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return "OK";
  }
}

json WindowsJson() {
  json j;
  // The count is taken before the state it describes: a change made while
  // the JSON is built then makes the page's next long poll return at once,
  // instead of the page believing it has seen it.
  j["version"] = Ui_ChangeCount();
  json list = json::array();
  {
    // The window list is built under Lock(); message boxes are read after it is released, through
    // OpenMessageBoxes.
    std::lock_guard<std::recursive_mutex> lk(Lock());
    for (const auto& [h, w] : All())
      if (Listed(*w))
        list.push_back({{"hwnd", HandleText(h)}, {"caption", ToUtf8(w->text)}, {"cls", ToUtf8(w->cls)},
                        {"topmost", w->topmost}});
  }
  json boxes = json::array();
  for (const auto& b : OpenMessageBoxes()) {
    json buttons = json::array();
    for (int id : MessageBoxButtons(b.type)) buttons.push_back({{"id", id}, {"label", ButtonLabel(id)}});
    // Only the icon bits of the type are kept; any icon other than the four named ones gives an
    // empty string.
    const UINT icon = b.type & MB_ICONMASK;
    boxes.push_back({{"id", b.id},
                     {"text", ToUtf8(b.text)},
                     {"caption", ToUtf8(b.caption)},
                     {"icon", icon == MB_ICONHAND ? "error" : icon == MB_ICONQUESTION ? "question"
                                                  : icon == MB_ICONEXCLAMATION ? "warning"
                                                  : icon == MB_ICONASTERISK ? "info" : ""},
                     {"buttons", buttons}});
  }
  j["windows"] = list;
  j["msgboxes"] = boxes;
  return j;
}

// no-store keeps the browser from answering a later request for the same state from its cache.
void Reply(httplib::Response& res, const json& j, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(j.dump(), "application/json");
}

void SetupRoutes(httplib::Server& s, const Guard& guard) {
  // no-referrer keeps the secret path out of Referer headers sent to other sites. The frame
  // headers stop other pages from embedding this one.
  s.set_default_headers({{"Referrer-Policy", "no-referrer"},
                         {"X-Frame-Options", "DENY"},
                         {"Content-Security-Policy", "frame-ancestors 'none'"},
                         {"X-Content-Type-Options", "nosniff"}});
  // Runs before every route, including unknown paths, so nothing is served without passing
  // Allowed. Unhandled lets routing continue. The guard is captured by value, so the handler does
  // not depend on the caller's Guard object.
  s.set_pre_routing_handler([guard](const httplib::Request& req, httplib::Response& res) {
    const char* why = "";
    if (Allowed(guard, req, &why)) return httplib::Server::HandlerResponse::Unhandled;
    // Paths longer than 64 characters are logged as "(long path)" rather than in full.
    Trace("ui: refused %s %s: %s", req.method.c_str(), req.path.size() > 64 ? "(long path)" : req.path.c_str(),
          why);
    res.status = 403;
    res.set_header("Cache-Control", "no-store");
    res.set_content("forbidden\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every route below is registered under "/<secret>", so a request must carry the secret twice:
  // once for the guard and once to match a route.
  const std::string base = "/" + guard.secret;
  auto page = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(kWebPage, "text/html; charset=utf-8");
  };
  // The bare secret path redirects to the form with a trailing slash, so the page is loaded from a
  // path that ends in "/".
  s.Get(base, [base](const httplib::Request&, httplib::Response& res) { res.set_redirect(base + "/"); });
  s.Get(base + "/", page);
  s.Get(base + R"(/window/([0-9a-f]+))", page);
  s.Get(base + "/api/windows", [](const httplib::Request&, httplib::Response& res) { Reply(res, WindowsJson()); });
  s.Get(base + R"(/api/window/([0-9a-f]+))", [](const httplib::Request& req, httplib::Response& res) {
    const HWND h = ParseHandle(req.matches[1]);
    const DWORD version = Ui_ChangeCount();  // before the state (see WindowsJson)
    json j;
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      Window* w = Find(h);
      // A handle that is not found, a child window, or one being destroyed gives 404 with an error
      // body.
      if (!w || !IsTopLevel(*w) || w->destroying) return Reply(res, {{"error", "no such window"}}, 404);
      j = WindowJson(*w);
    }
    j["version"] = version;
    Reply(res, j);
  });
  s.Get(base + "/api/changes", [](const httplib::Request& req, httplib::Response& res) {
    DWORD since = 0;
    // since is read as decimal; when it is missing or unparsable it is 0.
    if (req.has_param("since")) since = static_cast<DWORD>(std::strtoul(req.get_param_value("since").c_str(), nullptr, 10));
    DWORD now = Ui_ChangeCount();
    // Waits in short steps so that stopping the server is not held up.
    for (int i = 0; i < 80 && now <= since && g_running; ++i) now = WaitChange(since, 250);
    Reply(res, {{"version", now}});
  });
  s.Get(base + R"(/img/([0-9a-f]+)/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
    const HWND h = ParseHandle(req.matches[1]);
    // The id comes from the \d+ group; 0 asks Ui_RenderPng for the whole window's surface rather
    // than a control.
    const int id = std::atoi(req.matches[2].str().c_str());
    unsigned char* png = nullptr;
    size_t size = 0;
    // The owner-drawing parent gets 2000 ms to answer. Any failure gives a bare 404 with no body.
    if (!Ui_RenderPng(h, id, 2000, &png, &size)) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(png), size, "image/png");
    // The buffer from Ui_RenderPng is released with Ui_FreeBuffer, which frees it with std::free.
    Ui_FreeBuffer(png);
  });
  s.Post(base + R"(/api/window/([0-9a-f]+)/action)", [](const httplib::Request& req, httplib::Response& res) {
    const HWND dlg = ParseHandle(req.matches[1]);
    // Parsing without exceptions turns malformed JSON into a discarded value, which the next check
    // answers with 400.
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("action") || !body["action"].is_string())
      return Reply(res, {{"error", "bad request"}}, 400);
    // A missing or non-integer id becomes 0, which aims the action at the window itself.
    const int id = body.contains("id") && body["id"].is_number_integer() ? body["id"].get<int>() : 0;
    const std::string action = body["action"].get<std::string>();
    std::string value;
    // A non-string value is passed as its JSON text, e.g. 3 becomes "3" and true becomes "true".
    if (body.contains("value")) value = body["value"].is_string() ? body["value"].get<std::string>() : body["value"].dump();
    HWND target = id ? GetDlgItem(dlg, id) : (IsWindow(dlg) ? dlg : nullptr);
    if (!target) return Reply(res, {{"error", "no such control"}}, 404);
    // The action is not run on the server thread. PostAction queues a closure holding copies of
    // target, action and value, and a failed post is reported as 404.
    const bool posted = PostAction(target, [target, action, value] { UserAction(target, action, value); });
    Reply(res, {{"ok", posted}}, posted ? 200 : 404);
  });
  s.Post(base + R"(/api/msgbox/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    const int answer =
        body.is_object() && body.contains("answer") && body["answer"].is_number_integer() ? body["answer"].get<int>() : 0;
    // The box id comes from the path. A missing or non-integer answer is passed on as 0.
    const bool ok = AnswerMessageBox(std::atoi(req.matches[1].str().c_str()), answer);
    Reply(res, {{"ok", ok}}, ok ? 200 : 404);
  });
}

}  // namespace
}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

// One server runs at a time; a second call writes the running address and returns FALSE. Port 0
// asks for any free port. Each failure sets a last-error code, and any exception ends in
// ERROR_NOT_ENOUGH_MEMORY.
BOOL Ui_StartWebFrontEnd(int port, char* addressOut, size_t addressSize) {
  try {
    std::lock_guard<std::mutex> lk(g_serverMu);
    auto writeAddress = [&] {
      if (addressOut && addressSize) std::snprintf(addressOut, addressSize, "%s", g_address.c_str());
    };
    if (g_server) {
      writeAddress();
      return FALSE;
    }
    if (port < 0 || port > 65535) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Guard guard;
    // The secret is drawn before binding, so a failure here leaves no socket open.
    if (!MakeSecret(&guard.secret)) {
      Trace("ui: no random secret for the web front end (errno %d)", errno);
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    auto server = std::make_unique<httplib::Server>();
    int bound = port;
    // bind_to_any_port returns the chosen port or a negative value, so the check below catches
    // failure from both branches.
    if (port == 0) bound = server->bind_to_any_port("127.0.0.1");
    else if (!server->bind_to_port("127.0.0.1", port)) bound = -1;
    if (bound <= 0) {
      Trace("ui: the web front end cannot listen on 127.0.0.1:%d", port);
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    guard.host = "127.0.0.1:" + std::to_string(bound);
    guard.origin = "http://" + guard.host;
    SetupRoutes(*server, guard);
    g_address = guard.origin + "/" + guard.secret + "/";
    g_server = std::move(server);
    g_running = true;
    httplib::Server* s = g_server.get();
    // Shared between this function and the thread. If listen_after_bind returns at once, the wait
    // below sees ended instead of spinning for ever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    g_thread = std::thread([s, ended] {
      s->listen_after_bind();
      *ended = true;
    });
    // The server takes stop() only once it listens: a stop that came
    // earlier would leave its thread waiting in accept for ever.
    while (!s->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Trace("ui: web front end on 127.0.0.1:%d", bound);
    writeAddress();
    Changed();
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// The server and thread are moved out under the mutex and joined outside it, so the mutex is not
// held during the join. g_running is cleared first, so /api/changes handlers leave their loop
// after at most one 250 ms wait.
void Ui_StopWebFrontEnd(void) {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lk(g_serverMu);
    if (!g_server) return;
    g_running = false;
    g_server->stop();
    server = std::move(g_server);
    thread = std::move(g_thread);
  }
  Changed();  // wakes the long polls
  if (thread.joinable()) thread.join();
  // Runs only after the server thread has ended, so every message box still open gets an answer
  // once no page can answer it.
  AnswerAllMessageBoxes();
}

// Read without the mutex; it is true from just before the listening thread starts until a stop
// begins.
BOOL Ui_WebFrontEndRunning(void) { return g_running ? TRUE : FALSE; }

// Passes the largest DWORD as since and 0 ms as the wait, so only the current count is asked for.
DWORD Ui_ChangeCount(void) { return WaitChange(0xFFFFFFFFu, 0); }

// Pairs with the std::malloc in Ui_RenderPng.
void Ui_FreeBuffer(void* p) { std::free(p); }

// With controlId 0 the window's surface is encoded under Lock(). Otherwise the child with that id
// is found: an owner-drawn button or static is drawn by the parent through WM_DRAWITEM, and any
// other control gives its image. The bytes are copied into a malloc buffer that the caller frees
// with Ui_FreeBuffer.
BOOL Ui_RenderPng(HWND hWnd, int controlId, DWORD timeoutMs, unsigned char** pngOut, size_t* sizeOut) {
  if (!pngOut || !sizeOut) return FALSE;
  *pngOut = nullptr;
  *sizeOut = 0;
  std::vector<uint8_t> png;
  try {
    HWND ctl = nullptr;
    bool ownerDrawn = false;
    UINT ctlType = 0;
    RECT rc = {};
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      Window* w = Find(hWnd);
      if (!w) return FALSE;
      if (controlId == 0) {
        HBITMAP s = Surface(*w);
        if (!s || !EncodePng(s, &png)) return FALSE;
      } else {
        // The loop does not stop at the first match, so with duplicate ids the last matching child
        // is used.
        for (HWND c : w->children) {
          Window* cw = Find(c);
          if (cw && cw->id == controlId) ctl = c;
        }
        Window* cw = Find(ctl);
        if (!cw) return FALSE;
        const Ctl kind = KindOf(*cw);
        if (kind == Ctl::Button && (cw->style & BS_TYPEMASK) == BS_OWNERDRAW) ownerDrawn = true, ctlType = ODT_BUTTON;
        else if (kind == Ctl::Static && (cw->style & SS_TYPEMASK) == SS_OWNERDRAW) ownerDrawn = true, ctlType = ODT_STATIC;
        else if (cw->image) {
          if (!EncodePng(cw->image, &png)) return FALSE;
        } else {
          return FALSE;
        }
        // The rect is in the control's own coordinates from 0,0, so rect {10,20,90,44} gives
        // {0,0,80,24}.
        rc = {0, 0, cw->rect.right - cw->rect.left, cw->rect.bottom - cw->rect.top};
      }
    }
    // This drawing happens after the lock is released, so Lock() is not held while the parent may
    // take up to timeoutMs to answer.
    if (ownerDrawn) {
      if (rc.right <= 0 || rc.bottom <= 0) return FALSE;
      // The parent draws the control into a memory context of its size.
      HDC dc = CreateCompatibleDC(nullptr);
      BITMAPINFO bi = {};
      // A negative height makes a top-down DIB; each pixel is 24 bits.
      bi.bmiHeader = {sizeof(BITMAPINFOHEADER), rc.right, -rc.bottom, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
      HGDIOBJ old = SelectObject(dc, bmp);
      // The background is filled with the button face colour first, so areas the parent does not
      // paint are not left black.
      FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      HFONT font = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lk(Lock());
        // The control is looked up again under the lock, because it may have been destroyed since
        // the first lookup.
        if (Window* cw = Find(ctl)) font = cw->font;
      }
      if (font) SelectObject(dc, font);
      DRAWITEMSTRUCT dis = {};
      dis.CtlType = ctlType;
      dis.CtlID = static_cast<UINT>(controlId);
      dis.itemAction = ODA_DRAWENTIRE;
      // Only the disabled state is reported; no focus or selection state is set.
      dis.itemState = IsWindowEnabled(ctl) ? 0 : ODS_DISABLED;
      dis.hwndItem = ctl;
      dis.hDC = dc;
      dis.rcItem = rc;
      DWORD_PTR result = 0;
      // sent is nonzero only if the parent handled the message within timeoutMs; the handler's
      // result value is not used.
      const LRESULT sent = SendMessageTimeoutW(hWnd, WM_DRAWITEM, static_cast<WPARAM>(controlId),
                                               reinterpret_cast<LPARAM>(&dis), SMTO_NORMAL, timeoutMs, &result);
      // The original bitmap is selected back before the DC is deleted, so bmp is no longer
      // selected into any DC when it is encoded and then deleted.
      SelectObject(dc, old);
      DeleteDC(dc);
      const bool ok = sent && EncodePng(bmp, &png);
      DeleteObject(bmp);
      if (!ok) return FALSE;
    }
    // The vector's bytes are copied into a malloc buffer so the caller can release them with
    // Ui_FreeBuffer.
    auto* buf = static_cast<unsigned char*>(std::malloc(png.size()));
    if (!buf) return FALSE;
    std::memcpy(buf, png.data(), png.size());
    *pngOut = buf;
    *sizeOut = png.size();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
