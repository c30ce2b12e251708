// Drawing of parsed scripts on a device context. Script coordinates are in
// 1/600 inch from the top-left corner of the printable area.
#include "doc.h"
#include "plat.h"

namespace doc {
namespace {

// One painter serves one DrawScript call; it keeps the page count and the current script line for
// failure reports, and owns the pen, brush and font it has created, deleting them on each new page
// and on destruction.
class ScriptPainter {
 public:
  ScriptPainter(HDC hdc, const std::string& baseDir, const std::string& file, Failure* failure, PageDone done,
                void* context)
      : hdc_(hdc), baseDir_(baseDir), file_(file), failure_(failure), done_(done), context_(context) {
    dpiX_ = GetDeviceCaps(hdc, LOGPIXELSX);
    dpiY_ = GetDeviceCaps(hdc, LOGPIXELSY);
    // Without a reported resolution, one script unit becomes one device unit.
    if (dpiX_ <= 0) dpiX_ = 600;
    if (dpiY_ <= 0) dpiY_ = 600;
  }
  ~ScriptPainter() { ReleaseObjects(); }

  // A "page" command ends any open page and begins the next; any other command first opens a page
  // if none is open, so a script without "page" still prints one page, and only a script with no
  // commands at all reaches the "draws nothing" failure.
  bool Run(const Script& script) {
    for (const ScriptCommand& cmd : script.commands) {
      line_ = cmd.line;
      if (cmd.op == "page") {
        if (pageOpen_ && !EndCurrentPage()) return false;
        if (!BeginPage()) return false;
        continue;
      }
      if (!pageOpen_ && !BeginPage()) return false;
      if (!Execute(cmd)) return false;
    }
    if (!pageOpen_ && page_ == 0) {
      line_ = 0;
      return Fail("the script draws nothing");
    }
    return !pageOpen_ || EndCurrentPage();
  }

 private:
  // Converts 1/600 inch to device units through 64 bits so large coordinates do not overflow; at
  // 300 dpi, 1200 gives 600.
  int X(long v) const { return static_cast<int>(static_cast<int64_t>(v) * dpiX_ / 600); }
  int Y(long v) const { return static_cast<int>(static_cast<int64_t>(v) * dpiY_ / 600); }

  // Fills every field of the failure and returns false, so callers can end with "return
  // Fail(...)".
  bool Fail(const std::string& what) {
    failure_->file = file_;
    failure_->page = page_;
    failure_->line = line_;
    failure_->what = what;
    return false;
  }

  bool BeginPage() {
    // Counted before StartPage so that a refused page is reported with its own number.
    ++page_;
    if (StartPage(hdc_) <= 0) return Fail("the printer refused the page (StartPage failed)");
    pageOpen_ = true;
    // Every page starts from the same attributes, as a new page of an
    // application does after its own set-up.
    ReleaseObjects();
    SetBkMode(hdc_, TRANSPARENT);
    SetTextColor(hdc_, RGB(0, 0, 0));
    return true;
  }

  bool EndCurrentPage() {
    pageOpen_ = false;
    if (EndPage(hdc_) <= 0) return Fail("the printer could not print the page (EndPage failed)");
    // The callback hears of a page only after EndPage succeeded, with its 1-based number.
    if (done_) done_(page_, context_);
    return true;
  }

  // Selects a new object of the kind and deletes the one it replaces.
  void Select(HGDIOBJ obj, HGDIOBJ* slot) {
    // A failed creation leaves the current object selected; the old object is deleted only once
    // the new one has replaced it in the device context.
    if (!obj) return;
    SelectObject(hdc_, obj);
    if (*slot) DeleteObject(*slot);
    *slot = obj;
  }

  void ReleaseObjects() {
    // Stock objects go in first so that the created ones are no longer selected when they are
    // deleted.
    SelectObject(hdc_, GetStockObject(BLACK_PEN));
    SelectObject(hdc_, GetStockObject(WHITE_BRUSH));
    SelectObject(hdc_, GetStockObject(DEVICE_DEFAULT_FONT));
    for (HGDIOBJ* o : {&pen_, &brush_, &font_}) {
      if (*o) DeleteObject(*o);
      *o = nullptr;
    }
  }

  std::vector<POINT> Points(const std::vector<long>& n) const {
    std::vector<POINT> pts;
    // Numbers are read as X Y pairs; an odd last number would be dropped.
    for (size_t i = 0; i + 1 < n.size(); i += 2) pts.push_back({X(n[i]), Y(n[i + 1])});
    return pts;
  }

  bool LoadImage(const std::string& name, Image* img) {
    std::string path = name;
    // Names not starting with "/" are taken relative to the script's directory.
    if (!path.empty() && path[0] != '/') path = baseDir_ + "/" + name;
    std::string error;
    if (!ReadImage(path, img, &error)) return Fail("image " + name + ": " + error);
    return true;
  }

  bool Blt(const ScriptCommand& c) {
    Image img;
    if (!LoadImage(c.words[0], &img)) return false;
    const int w = X(c.numbers[2]), h = Y(c.numbers[3]);
    // A zero or negative size draws nothing and counts as success.
    if (w <= 0 || h <= 0) return true;
    // The picture goes through a memory device context, as an application
    // that composes off screen does, then to the page with the operation.
    HDC mem = CreateCompatibleDC(hdc_);
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = mem ? CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bmp) {
      HGDIOBJ old = SelectObject(mem, bmp);
      DibHeader hdr;
      MakeDibHeader(img, &hdr);
      // The DIB section already has the target size, so the image is stretched into it first and
      // BitBlt then applies the raster operation from numbers[4] unscaled.
      ok = StretchDIBits(mem, 0, 0, w, h, 0, 0, img.width, img.height, img.bits.data(),
                         reinterpret_cast<const BITMAPINFO*>(&hdr), DIB_RGB_COLORS, SRCCOPY) > 0 &&
           BitBlt(hdc_, X(c.numbers[0]), Y(c.numbers[1]), w, h, mem, 0, 0, static_cast<DWORD>(c.numbers[4]));
      // The original bitmap goes back into mem before bmp is deleted.
      SelectObject(mem, old);
      DeleteObject(bmp);
    }
    if (mem) DeleteDC(mem);
    return ok || Fail("cannot draw image " + c.words[0]);
  }

  bool Execute(const ScriptCommand& c) {
    // Argument counts and ranges were checked by ParseCommand, so n and c.words are indexed
    // without checks; an op not listed here draws nothing and succeeds.
    const std::vector<long>& n = c.numbers;
    const std::string& op = c.op;
    bool ok = true;
    if (op == "pen") {
      // Width 0 stays 0; any other width is at least one device unit, so at 300 dpi a width of 1,
      // which X turns into 0, still gives 1.
      const int width = n[0] == 0 ? 0 : std::max(1, X(n[0]));
      Select(CreatePen(static_cast<int>(n[4]), width, RGB(n[1], n[2], n[3])), &pen_);
    } else if (op == "brush") {
      const std::string& kind = c.words[0];
      if (kind == "solid") {
        Select(CreateSolidBrush(RGB(n[0], n[1], n[2])), &brush_);
      } else if (kind == "hatch") {
        Select(CreateHatchBrush(static_cast<int>(n[0]), RGB(n[1], n[2], n[3])), &brush_);
      } else if (kind == "null") {
        // The stock null brush is not kept in brush_; the created brush is deleted only after it
        // has been deselected.
        SelectObject(hdc_, GetStockObject(NULL_BRUSH));
        if (brush_) DeleteObject(brush_);
        brush_ = nullptr;
      } else {  // pattern: 8 rows, 1 bits white, 0 bits black, rows WORD aligned
        BYTE rows[16] = {};
        // Two hex digits per row go into the first byte of each two-byte row; "FF00FF00FF00FF00"
        // gives alternating white and black rows.
        for (int i = 0; i < 8; ++i) rows[2 * i] = static_cast<BYTE>(std::stoul(c.words[1].substr(2 * i, 2), nullptr, 16));
        HBITMAP bmp = CreateBitmap(8, 8, 1, 1, rows);
        Select(bmp ? CreatePatternBrush(bmp) : nullptr, &brush_);
        if (bmp) DeleteObject(bmp);
      }
    } else if (op == "font") {
      std::u16string face = plat::FromUtf8(c.words[0]);
      // A negative height asks GDI for the character height rather than the cell height; n[3]
      // serves as both escapement and orientation.
      Select(CreateFontW(-Y(n[0]), 0, static_cast<int>(n[3]), static_cast<int>(n[3]), static_cast<int>(n[1]),
                         n[2] != 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH, face.c_str()),
             &font_);
    } else if (op == "textcolor") {
      SetTextColor(hdc_, RGB(n[0], n[1], n[2]));
    } else if (op == "bkcolor") {
      SetBkColor(hdc_, RGB(n[0], n[1], n[2]));
    } else if (op == "bkmode") {
      SetBkMode(hdc_, static_cast<int>(n[0]));
    } else if (op == "fillmode") {
      SetPolyFillMode(hdc_, static_cast<int>(n[0]));
    } else if (op == "rop2") {
      SetROP2(hdc_, static_cast<int>(n[0]));
    } else if (op == "text") {
      std::u16string text = plat::FromUtf8(c.words[0]);
      ok = TextOutW(hdc_, X(n[0]), Y(n[1]), text.c_str(), static_cast<int>(text.size()));
    } else if (op == "rect") {
      ok = Rectangle(hdc_, X(n[0]), Y(n[1]), X(n[2]), Y(n[3]));
    } else if (op == "ellipse") {
      ok = Ellipse(hdc_, X(n[0]), Y(n[1]), X(n[2]), Y(n[3]));
    } else if (op == "polygon" || op == "polyline") {
      std::vector<POINT> pts = Points(n);
      ok = op == "polygon" ? Polygon(hdc_, pts.data(), static_cast<int>(pts.size()))
                           : Polyline(hdc_, pts.data(), static_cast<int>(pts.size()));
    } else if (op == "moveto") {
      ok = MoveToEx(hdc_, X(n[0]), Y(n[1]), nullptr);
    } else if (op == "lineto") {
      ok = LineTo(hdc_, X(n[0]), Y(n[1]));
    } else if (op == "patblt") {
      ok = PatBlt(hdc_, X(n[0]), Y(n[1]), X(n[2]), Y(n[3]), static_cast<DWORD>(n[4]));
    } else if (op == "image") {
      Image img;
      if (!LoadImage(c.words[0], &img)) return false;
      // Right and bottom come from the sums in script units before conversion, so the box ends
      // where X and Y put that point.
      RECT box = {X(n[0]), Y(n[1]), X(n[0] + n[2]), Y(n[1] + n[3])};
      ok = DrawImageFitted(hdc_, img, box);
    } else if (op == "blt") {
      return Blt(c);
    }
    // Any failing drawing call becomes a failure naming the command.
    return ok || Fail("'" + op + "' failed on the device");
  }

  HDC hdc_;
  std::string baseDir_, file_;
  Failure* failure_;
  PageDone done_;
  void* context_;
  int dpiX_ = 600, dpiY_ = 600;
  // page_ counts pages begun; line_ is the script line of the command being run, 0 for failures of
  // the whole script.
  int page_ = 0, line_ = 0;
  bool pageOpen_ = false;
  // Objects this painter created and has selected; null while a stock object stands in.
  HGDIOBJ pen_ = nullptr, brush_ = nullptr, font_ = nullptr;
};

}  // namespace

bool DrawScript(HDC hdc, const Script& script, const std::string& baseDir, const std::string& file,
                Failure* failure, PageDone done, void* context) {
  ScriptPainter painter(hdc, baseDir, file, failure, done, context);
  return painter.Run(script);
}

}  // namespace doc
