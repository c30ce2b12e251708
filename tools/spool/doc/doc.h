// Documents that `spool print` draws on a printer device context: PDF files
// (poppler), PNG, JPEG, TIFF and PBM images, and drawing scripts (a small
// text format with one drawing command per line, see README "Drawing
// scripts").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"
#include "wingdi.h"

namespace doc {

// Where and why a document could not be drawn.
struct Failure {
  std::string file;
  int page = 0;  // 1-based; 0 when the file failed before its first page
  int line = 0;  // drawing scripts only
  std::string what;
  // "FILE: page P, line L: what"
  std::string Text() const;
};

// Called after each page the document drew (1-based page number).
using PageDone = void (*)(int page, void* context);

// Draws every page of the file (StartPage ... EndPage for each) on a printer
// device context whose document is started. Returns false and fills *failure
// when the file is unreadable, damaged, locked by a password or not a known
// kind; pages drawn before the failure have been ended.
bool DrawDocument(HDC hdc, const std::string& path, Failure* failure, PageDone done, void* context);

// ---- images ---------------------------------------------------------------------
// A decoded image as a DIB: 1 bpp (0 = black, 1 = white palette), 8 bpp grey
// or 24 bpp (B, G, R); rows top-down, DWORD aligned.
struct Image {
  int width = 0;
  int height = 0;
  int bpp = 0;
  std::vector<uint8_t> bits;
  size_t Stride() const { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }
};
// Header + palette for StretchDIBits (top-down, negative height).
struct DibHeader {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
void MakeDibHeader(const Image& img, DibHeader* hdr);

enum class Kind { Unknown, Pdf, Png, Jpeg, Tiff, Pbm, Script };
// By the file's first bytes, else by its extension (.bws, .txt, .script are
// drawing scripts).
Kind DetectKind(const std::string& path);
// Decodes PNG, JPEG, TIFF (first page) or PBM. On failure returns false with
// a message in *error.
bool ReadImage(const std::string& path, Image* img, std::string* error);

// Draws an image fitted into the rectangle keeping its aspect ratio, centred.
bool DrawImageFitted(HDC hdc, const Image& img, const RECT& box);

// ---- drawing scripts ------------------------------------------------------------------
struct ScriptCommand {
  std::string op;                 // "page", "pen", "rect", ...
  std::vector<long> numbers;      // numeric arguments in order
  std::vector<std::string> words; // keywords and strings in order
  int line = 0;
};
struct Script {
  std::vector<ScriptCommand> commands;
};
// Parses script text. Returns false with *errorLine and *error set for the
// first bad line (unknown command, wrong or malformed arguments).
bool ParseScript(const std::string& text, Script* script, int* errorLine, std::string* error);
// Draws the parsed script; image paths are relative to baseDir.
bool DrawScript(HDC hdc, const Script& script, const std::string& baseDir, const std::string& file,
                Failure* failure, PageDone done, void* context);

// ---- PDF ------------------------------------------------------------------------------
// Renders each page at the device resolution in horizontal strips of at most
// stripBytes bytes and hands their non-white parts to the device context as
// 24-bit DIBs.
bool DrawPdf(HDC hdc, const std::string& path, Failure* failure, PageDone done, void* context,
             size_t stripBytes = 16u << 20);

}  // namespace doc
