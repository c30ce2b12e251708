// Which kind a document file is, and drawing it on a printer device context.
#include <cstdio>
#include <cstring>

#include "doc.h"

namespace doc {

std::string Failure::Text() const {
  std::string s = file;
  if (page > 0) s += ": page " + std::to_string(page);
  if (line > 0) s += (page > 0 ? ", line " : ": line ") + std::to_string(line);
  return s + ": " + what;
}

Kind DetectKind(const std::string& path) {
  // The head starts zero-filled and n stays 0 when the file cannot be opened or is empty, so then
  // only the extension decides the kind.
  unsigned char head[1024] = {};
  size_t n = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Kind::Jpeg;
  if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return Kind::Tiff;
  // The PBM family: "P", a digit 1 to 6, then a blank or a comment sign.
  if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
      (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t' || head[2] == '#'))
    return Kind::Pbm;
  // PDF readers accept the header anywhere in the first kilobyte.
  for (size_t i = 0; i + 5 <= n; ++i)
    if (std::memcmp(head + i, "%PDF-", 5) == 0) return Kind::Pdf;
  std::string ext;
  size_t dot = path.find_last_of('.');
  // Only a dot after the last slash starts an extension, so "dir.d/file" has none; the extension
  // is then compared in lower case.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "pdf") return Kind::Pdf;
  if (ext == "png") return Kind::Png;
  if (ext == "jpg" || ext == "jpeg") return Kind::Jpeg;
  if (ext == "tif" || ext == "tiff") return Kind::Tiff;
  if (ext == "pbm" || ext == "pgm" || ext == "ppm") return Kind::Pbm;
  // Scripts have no signature to look for and are known only by these extensions.
  if (ext == "bws" || ext == "txt" || ext == "script") return Kind::Script;
  return Kind::Unknown;
}

bool DrawDocument(HDC hdc, const std::string& path, Failure* failure, PageDone done, void* context) {
  *failure = Failure{};
  failure->file = path;
  // Opened here first so that a missing or unreadable file of any kind fails with the system's
  // reason.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    failure->what = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  std::string text;
  const Kind kind = DetectKind(path);
  // Only scripts are read into memory; reading stops once 64 MiB have been gathered, so the text
  // can exceed that by less than one buffer.
  if (kind == Kind::Script) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (64u << 20)) text.append(buf, n);
  }
  std::fclose(f);

  switch (kind) {
    case Kind::Pdf:
      return DrawPdf(hdc, path, failure, done, context);
    case Kind::Png:
    case Kind::Jpeg:
    case Kind::Tiff:
    case Kind::Pbm: {
      Image img;
      if (!ReadImage(path, &img, &failure->what)) return false;
      failure->page = 1;
      // The image is fitted into the printable area, in device units.
      RECT box = {0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
      if (StartPage(hdc) <= 0) {
        failure->what = "the printer refused the page (StartPage failed)";
        return false;
      }
      if (!DrawImageFitted(hdc, img, box)) {
        failure->what = "the printer could not take the image";
        return false;
      }
      if (EndPage(hdc) <= 0) {
        failure->what = "the printer could not print the page (EndPage failed)";
        return false;
      }
      if (done) done(1, context);
      failure->page = 0;
      return true;
    }
    case Kind::Script: {
      Script script;
      if (!ParseScript(text, &script, &failure->line, &failure->what)) {
        // The page the bad line would have drawn on.
        int page = 0;
        bool drawing = false;
        // ParseScript keeps the commands before the bad line, and they are counted the way
        // ScriptPainter::Run opens pages: for rect, page and then a bad line, rect opens page 1
        // and page makes it 2.
        for (const ScriptCommand& c : script.commands) {
          if (c.op == "page") ++page, drawing = false;
          else if (page == 0 && !drawing) ++page, drawing = true;
        }
        // An empty command list still points at page 1.
        failure->page = page == 0 ? 1 : page;
        return false;
      }
      std::string dir = ".";
      size_t slash = path.find_last_of('/');
      // Relative image names in the script are resolved against this directory: "/a.bws" gives
      // "/", "a.bws" gives ".".
      if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
      return DrawScript(hdc, script, dir, path, failure, done, context);
    }
    case Kind::Unknown:
      break;
  }
  failure->what = "unknown document kind (PDF, PNG, JPEG, TIFF, PBM or a drawing script .bws)";
  return false;
}

}  // namespace doc
