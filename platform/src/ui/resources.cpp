// Resources held by the program: string tables and bitmaps (PNG files
// registered by id, decoded with libpng into DIB sections), pictures of
// bitmaps encoded as PNG for the web page, and message boxes.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

// Guards both the string table and the bitmap file table.
std::mutex g_resMu;
// Keyed by instance and id. Entries with a null instance are the fallback lookups in LoadStringW.
std::map<std::pair<HINSTANCE, UINT>, std::u16string>& Strings() {
  static auto* m = new std::map<std::pair<HINSTANCE, UINT>, std::u16string>;
  return *m;
}
// Only paths are kept; each load reads and decodes the file again.
std::map<std::pair<HINSTANCE, int>, std::string>& BitmapFiles() {
  static auto* m = new std::map<std::pair<HINSTANCE, int>, std::string>;
  return *m;
}

// Reads a PNG file into a 24-bit top-down DIB section; transparent pixels
// are laid over white.
HBITMAP LoadPng(const std::string& path) {
  // Fails with ERROR_FILE_NOT_FOUND or ERROR_BAD_FORMAT. The file stays open until
  // png_image_finish_read has read it.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, f)) {
    std::fclose(f);
    Trace("ui: %s is not a PNG file", path.c_str());
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  // BGR order matches a 24-bit DIB, so rows decode straight into the section's bits.
  image.format = PNG_FORMAT_BGR;
  // Passing a background to png_image_finish_read composites alpha onto it.
  const png_color white = {255, 255, 255};
  // Sides are limited to 1..16384, keeping the stride and the total size within the signed 32-bit
  // values used below.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    std::fclose(f);
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  BITMAPINFO bi = {};
  // A negative height makes the DIB top-down, the row order libpng writes.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), static_cast<LONG>(image.width), -static_cast<LONG>(image.height), 1, 24,
                  BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Rows are padded to 4 bytes: width 5 gives ((5*24+31)/32)*4 = 16 bytes for 15 bytes of pixels.
  const png_int_32 stride = static_cast<png_int_32>(((image.width * 24 + 31) / 32) * 4);
  const bool ok = bmp && png_image_finish_read(&image, &white, bits, stride, nullptr);
  std::fclose(f);
  if (!ok) {
    png_image_free(&image);
    if (bmp) DeleteObject(bmp);
    Trace("ui: cannot decode %s", path.c_str());
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  return bmp;
}

// Returns src itself when no size is asked or it already matches. Otherwise it makes a 24-bit DIB
// of the asked size (a zero side keeps the source's), copies into it and deletes src. Either way
// the caller owns only the bitmap returned.
HBITMAP Stretched(HBITMAP src, int cx, int cy) {
  BITMAP bm = {};
  if (!GetObjectW(src, sizeof bm, &bm) || (cx == 0 && cy == 0) || (cx == bm.bmWidth && cy == bm.bmHeight)) return src;
  if (cx == 0) cx = bm.bmWidth;
  if (cy == 0) cy = bm.bmHeight;
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP out = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, out);
  // COLORONCOLOR drops rows and columns instead of blending them when shrinking.
  SetStretchBltMode(b, COLORONCOLOR);
  StretchBlt(b, 0, 0, cx, cy, a, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  SelectObject(a, oa);
  SelectObject(b, ob);
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(src);
  return out;
}

// Message boxes
std::mutex g_boxMu;
// Notified when a box is answered. A waiting MessageBoxW also wakes every 20 ms.
std::condition_variable g_boxCv;
// A box stays listed after it is answered until its MessageBoxW takes the answer. An answer of 0
// means the box is still open.
std::vector<MessageBoxRequest> g_boxes;
// Ids start at 1 and only increase, so 0 never names a box.
int g_nextBox = 1;
UI_MESSAGEBOX_HOOK g_boxHook = nullptr;
void* g_boxHookContext = nullptr;

}  // namespace

// Reads the bitmap back as 24-bit top-down rows and writes the PNG in two calls: a null buffer
// first to learn the size, then the real write. Fails when the bitmap has no area or not every row
// was read.
bool EncodePng(HBITMAP bmp, std::vector<uint8_t>* out) {
  BITMAP bm = {};
  if (!GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const size_t stride = ((static_cast<size_t>(bm.bmWidth) * 24 + 31) / 32) * 4;
  std::vector<uint8_t> bits(stride * static_cast<size_t>(bm.bmHeight));
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bmp, 0, static_cast<UINT>(bm.bmHeight), bits.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != bm.bmHeight) return false;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bm.bmWidth);
  image.height = static_cast<png_uint_32>(bm.bmHeight);
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bits.data(), static_cast<png_int_32>(stride), nullptr))
    return false;
  out->resize(size);
  return png_image_write_to_memory(&image, out->data(), &size, 0, bits.data(), static_cast<png_int_32>(stride),
                                   nullptr) != 0;
}

// Order matters, because the MB_DEFBUTTON index picks from this list. Any other type, MB_OK
// included, gives only IDOK.
std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

// Returns copies, which stay usable after the lock is released.
std::vector<MessageBoxRequest> OpenMessageBoxes() {
  std::lock_guard<std::mutex> lk(g_boxMu);
  std::vector<MessageBoxRequest> open;
  for (const auto& b : g_boxes)
    if (!b.answer) open.push_back(b);
  return open;
}

// Rejects an unknown id, a box already answered, or an answer not among the box's buttons; for
// example, IDOK on an MB_YESNO box fails.
bool AnswerMessageBox(int id, int answer) {
  {
    std::lock_guard<std::mutex> lk(g_boxMu);
    auto it = std::find_if(g_boxes.begin(), g_boxes.end(), [&](const MessageBoxRequest& b) { return b.id == id; });
    if (it == g_boxes.end() || it->answer) return false;
    const auto buttons = MessageBoxButtons(it->type);
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) return false;
    it->answer = answer;
  }
  g_boxCv.notify_all();
  Changed();
  return true;
}

// Gives every open box its default button (the front end stops).
void AnswerAllMessageBoxes() {
  {
    std::lock_guard<std::mutex> lk(g_boxMu);
    for (auto& b : g_boxes) {
      if (b.answer) continue;
      const auto buttons = MessageBoxButtons(b.type);
      // MB_DEFBUTTON2 gives index 1. An index past the list is clamped, so MB_DEFBUTTON3 on
      // MB_OKCANCEL picks IDCANCEL.
      const size_t def = std::min<size_t>((b.type & MB_DEFMASK) >> 8, buttons.size() - 1);
      b.answer = buttons[def];
    }
  }
  g_boxCv.notify_all();
}

}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

// Registering the same instance and id again replaces the text. A null instance makes it the
// fallback for every instance.
BOOL Plat_RegisterString(HINSTANCE hInstance, UINT id, LPCWSTR text) {
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(g_resMu);
  Strings()[{hInstance, id}] = text;
  return TRUE;
}

// Ids must lie in 1..0xFFFF, the range an integer resource name can carry.
BOOL Plat_RegisterBitmapFile(HINSTANCE hInstance, int id, const char* pngPath) {
  if (!pngPath || id <= 0 || id > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(g_resMu);
  BitmapFiles()[{hInstance, id}] = pngPath;
  return TRUE;
}

// Tries the instance's string first, then the null-instance one. With a size, it copies at most
// cchBufferMax - 1 characters and terminates them: "Hello" into 4 characters gives "Hel" and
// returns 3. With size 0, the buffer receives a pointer into the table.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lk(g_resMu);
  auto it = Strings().find({hInstance, uID});
  if (it == Strings().end()) it = Strings().find({nullptr, uID});
  if (it == Strings().end()) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string& s = it->second;
  if (cchBufferMax == 0) {
    // The string itself, read-only (the table lives as long as the process).
    *reinterpret_cast<const WCHAR**>(lpBuffer) = s.c_str();
    return static_cast<int>(s.size());
  }
  const size_t n = std::min(s.size(), static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(lpBuffer, s.data(), n * sizeof(WCHAR));
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// Only IMAGE_BITMAP is handled. With LR_LOADFROMFILE the name is a path. Otherwise it must be an
// integer id registered for hInst or the null instance. Other fuLoad bits are ignored, and a
// nonzero cx or cy stretches the result.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (type != IMAGE_BITMAP || !name) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  if (fuLoad & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    path = NativePath(name);
  } else {
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    std::lock_guard<std::mutex> lk(g_resMu);
    auto it = BitmapFiles().find({hInst, id});
    if (it == BitmapFiles().end()) it = BitmapFiles().find({nullptr, id});
    if (it == BitmapFiles().end()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    path = it->second;
  }
  HBITMAP bmp = LoadPng(path);
  return bmp ? Stretched(bmp, cx, cy) : nullptr;
}

// Read under g_boxMu but called outside it, and only while the web front end is not running.
void Ui_SetMessageBoxHook(UI_MESSAGEBOX_HOOK hook, void* context) {
  std::lock_guard<std::mutex> lk(g_boxMu);
  g_boxHook = hook;
  g_boxHookContext = context;
}

// Without the web front end, the box is answered at once: by the hook if it returns one of the
// box's buttons, else by the default button. With the front end, the box is listed and this thread
// pumps its own messages until AnswerMessageBox or AnswerAllMessageBoxes sets its answer.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const auto buttons = MessageBoxButtons(uType);
  const size_t def = std::min<size_t>((uType & MB_DEFMASK) >> 8, buttons.size() - 1);
  Trace("ui: message box \"%s\": %s", ToUtf8(lpCaption ? lpCaption : u"Error").c_str(),
        ToUtf8(lpText ? lpText : u"").c_str());
  if (!Ui_WebFrontEndRunning()) {
    UI_MESSAGEBOX_HOOK hook;
    void* ctx;
    {
      std::lock_guard<std::mutex> lk(g_boxMu);
      hook = g_boxHook;
      ctx = g_boxHookContext;
    }
    if (hook) {
      const int r = hook(hWnd, lpText, lpCaption, uType, ctx);
      if (std::find(buttons.begin(), buttons.end(), r) != buttons.end()) return r;
    }
    return buttons[def];
  }
  int id;
  {
    std::lock_guard<std::mutex> lk(g_boxMu);
    id = g_nextBox++;
    g_boxes.push_back({id, hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType, 0});
  }
  Changed();
  // A modal loop: the thread's windows go on working while the box is open.
  int answer = 0;
  for (;;) {
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again so the caller's own loop still sees WM_QUIT. The box then closes with its
        // default button.
        PostQuitMessage(static_cast<int>(msg.wParam));
        quit = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::unique_lock<std::mutex> lk(g_boxMu);
    auto it = std::find_if(g_boxes.begin(), g_boxes.end(), [&](const MessageBoxRequest& b) { return b.id == id; });
    if (quit && !it->answer) it->answer = buttons[def];
    if (it->answer) {
      answer = it->answer;
      g_boxes.erase(it);
      break;
    }
    // After a notification or 20 ms, the loop goes back to dispatch messages that arrived
    // meanwhile.
    g_boxCv.wait_for(lk, std::chrono::milliseconds(20));
  }
  Changed();
  return answer;
}
