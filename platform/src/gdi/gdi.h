// Internal records of the application-side graphics interface: GDI objects,
// device contexts and the page journal that a printer device context plays
// through its driver at the end of each page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_host.h"
#include "windows.h"
#include "winddi.h"
#include "wingdi.h"

namespace plat::gdi {

// ---- objects -----------------------------------------------------------------------
// A DIB-like pixel block: 1, 8, 24 or 32 bits per pixel, rows top-down and DWORD
// aligned; for 1 and 8 bpp a palette of 0x00BBGGRR colours.
struct Pixels {
  int width = 0;
  int height = 0;
  int bpp = 0;
  std::vector<ULONG> palette;
  std::vector<uint8_t> bits;
  bool bottomUp = false;  // rows stored from the bottom (bottom-up DIB sections)
  size_t Stride() const { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }
  uint8_t* Row(int y) { return bits.data() + Stride() * static_cast<size_t>(bottomUp ? height - 1 - y : y); }
  const uint8_t* Row(int y) const {
    return bits.data() + Stride() * static_cast<size_t>(bottomUp ? height - 1 - y : y);
  }
  ULONG Format() const { return bpp == 1 ? BMF_1BPP : bpp == 8 ? BMF_8BPP : bpp == 32 ? BMF_32BPP : BMF_24BPP; }
  // The colour of pixel x of a row (0x00BBGGRR).
  COLORREF Color(const uint8_t* row, int x) const {
    if (bpp == 24) return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    if (bpp == 32) return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    const unsigned idx = bpp == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
    return idx < palette.size() ? palette[idx] : 0;
  }
};

struct PenDesc {
  int style = PS_SOLID;  // PS_* style (low bits)
  DWORD flags = 0;       // end cap, join, geometric
  int width = 0;         // device pixels; 0 and 1 are cosmetic
  COLORREF color = 0;
};

struct BrushDesc {
  UINT style = BS_SOLID;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<const Pixels> pattern;
};

enum class Kind { Pen, Brush, Font, Bitmap, Dc };

struct Bitmap;
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  bool stock = false;
  PenDesc pen;
  BrushDesc brush;
  LOGFONTW font = {};
  std::shared_ptr<Bitmap> bitmap;
};

// A bitmap selected into at most one memory device context; its pixels are
// an engine surface the Eng* services draw on.
struct Bitmap {
  Pixels px;
  HBITMAP engine = nullptr;  // EngCreateBitmap over px.bits
  SURFOBJ* surface = nullptr;
  bool selected = false;
  ~Bitmap();
};
std::shared_ptr<Bitmap> MakeBitmap(int width, int height, int bpp, const std::vector<ULONG>& palette,
                                   bool bottomUp = false);

// Live-handle registry: a handle is the address of its record.
Object* GetObject(HGDIOBJ h);                 // nullptr for unknown handles
Object* GetObjectOf(HGDIOBJ h, Kind kind);
HGDIOBJ AddObject(std::unique_ptr<Object> obj);

// ---- the page journal ----------------------------------------------------------------
enum class Op { PatBlt, Blt, Path, LineTo, Text };

// What one drawing call needs to be played again on any band.
struct Record {
  Op op;
  RECTL bounds;  // device pixels the call may touch (right/bottom exclusive)
  // attributes at the time of the call
  PenDesc pen;
  BrushDesc brush;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  POINT brushOrg = {0, 0};
  // PatBlt and Blt: destination; Blt: the source pixels and rectangle
  RECTL dst = {};
  DWORD rop = 0;
  RECTL src = {};
  int srcWidth = 0, srcHeight = 0, srcBpp = 0;
  std::vector<ULONG> srcPalette;
  uint64_t srcOffset = 0;  // in the journal's pixel file (printer) ...
  std::shared_ptr<const Pixels> srcPixels;  // ... or kept here (memory DCs)
  // Path: points (28.4) with one type per point; fill and/or stroke
  std::vector<POINTFIX> points;
  std::vector<BYTE> types;  // PT_* below
  bool fill = false, stroke = false;
  bool ellipse = false;  // the path is the ellipse inscribed in dst
  // LineTo
  POINT from = {}, to = {};
  // Text
  LOGFONTW font = {};
  std::u16string text;
  std::vector<LONG> dx;
  POINT origin = {};  // baseline origin of the first glyph
  UINT textOptions = 0;
  RECTL opaque = {};
  // ExtTextOutW with ETO_CLIPPED: the call draws only inside clipRect
  bool clipped = false;
  RECTL clipRect = {};
};
enum : BYTE { PT_MOVETO = 1, PT_LINETO = 2, PT_BEZIERTO = 3, PT_CLOSE = 0x80 };

// The recorded calls of the page being drawn. Pixel data of bitmaps go to
// a temporary file so that a page of images costs disk, not memory; a band
// reads back only the rows it needs.
class Journal {
 public:
  ~Journal();
  bool Open();  // a fresh, empty journal
  void Clear();
  // Appends rows of pixels; returns the offset or UINT64_MAX on failure.
  uint64_t StorePixels(const uint8_t* rows, size_t bytes);
  bool LoadPixels(uint64_t offset, uint8_t* out, size_t bytes) const;
  std::vector<Record> records;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// ---- device contexts -----------------------------------------------------------------
enum class DcType { Printer, Info, Memory };

using PFN_EnablePDEV = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                  HANDLE);
using PFN_CompletePDEV = VOID (*)(DHPDEV, HDEV);
using PFN_ResetPDEV = BOOL (*)(DHPDEV, DHPDEV);
using PFN_DisablePDEV = VOID (*)(DHPDEV);
using PFN_EnableSurface = HSURF (*)(DHPDEV);
using PFN_DisableSurface = VOID (*)(DHPDEV);
using PFN_DisableDriver = VOID (*)(void);
using PFN_StartDoc = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using PFN_EndDoc = BOOL (*)(SURFOBJ*, FLONG);
using PFN_StartPage = BOOL (*)(SURFOBJ*);
using PFN_SendPage = BOOL (*)(SURFOBJ*);
using PFN_Band = BOOL (*)(SURFOBJ*, POINTL*);
using PFN_Escape = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

struct SavedState;

struct DC {
  DcType type = DcType::Memory;
  // Attributes
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr;
  HGDIOBJ ownBitmap = nullptr;  // the 1 x 1 bitmap a memory context starts with
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  UINT textAlign = TA_TOP | TA_LEFT;
  POINT pos = {0, 0}, brushOrg = {0, 0};
  std::vector<SavedState> saved;

  // Printer: the driver and its device
  HANDLE printer = nullptr;
  HMODULE module = nullptr;
  DRVENABLEDATA ded = {};
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* pso = nullptr;
  GDIINFO gdiInfo = {};
  DEVINFO devInfo = {};
  std::vector<BYTE> devmode;
  std::u16string deviceName, driverPath;
  // Printer: the document
  bool inDoc = false, inPage = false, aborted = false;
  DWORD jobId = 0;
  int pages = 0;
  Journal journal;
  // Rows of recorded bitmaps read back while a page plays; kept between
  // records and bands so that each one does not need fresh memory.
  std::vector<uint8_t> playRows;
  // Fonts realised for this device, by their LOGFONTW bytes.
  std::map<std::string, FONTOBJ*> fonts;

  PFN DriverFn(ULONG index) const { return hdev ? EngHost_GetDriverFunction(hdev, index) : nullptr; }
  int DpiX() const { return type == DcType::Memory ? 96 : static_cast<int>(gdiInfo.ulLogPixelsX); }
  int DpiY() const { return type == DcType::Memory ? 96 : static_cast<int>(gdiInfo.ulLogPixelsY); }
};

struct SavedState {
  HGDIOBJ pen, brush, font;
  COLORREF textColor, bkColor;
  int bkMode, rop2, fillMode, stretchMode;
  UINT textAlign;
  POINT pos, brushOrg;
};

// The DC behind a handle (nullptr with ERROR_INVALID_HANDLE).
DC* GetDC(HDC hdc);
HDC AddDC(std::unique_ptr<DC> dc);
void RemoveDC(HDC hdc);  // deletes the record
// One lock serialises all GDI calls of the process.
std::recursive_mutex& GdiLock();

// Current attributes of a DC as copied into a record.
void CaptureAttributes(const DC& dc, Record* r);
// A realised font of the DC (cached until the DC is deleted).
FONTOBJ* FontFor(DC& dc, const LOGFONTW& lf);

// Plays one record on a surface whose (0, 0) is page pixel (ox, oy); the
// drawing is clipped to clip (surface coordinates).
bool PlayRecord(DC& dc, SURFOBJ* pso, const Record& r, LONG ox, LONG oy, const RECTL& clip);
// Records a call on a printer DC (journal) or plays it at once on a memory DC.
bool Submit(DC& dc, Record&& r);

// Ends the document on the driver and the spooler (EndDoc and AbortDoc).
int FinishDocument(DC& dc, bool abort);
// Releases the driver of a printer DC (DeleteDC).
void DisableDevice(DC& dc);
// The default pen, brush and font selected into a new DC.
void SelectDefaults(DC& dc);

}  // namespace plat::gdi
