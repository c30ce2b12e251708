// spool printer caps NAME: every answer of the interface driver's
// DrvDeviceCapabilities for the printer, as an application would ask.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "commands.h"
#include "windows.h"
#include "winddiui.h"

namespace spool {
namespace {

// Tells PrintAnswer how to read an answer: Number and Extent are read from the returned count
// alone, and every other shape from the filled output buffer.
enum class Shape { Number, Words, Dwords, Points, Names, Resolutions, Extent };

struct CapQuery {
  WORD index;
  const char* name;
  Shape shape;
  // Names entries are fixed-width char16_t slots of this many characters, and PrintAnswer steps
  // through the buffer by it; the other shapes leave it zero.
  int nameChars;  // for Names
};

// The queries run in this order, and the same printer handle is used for all of them.
const CapQuery kQueries[] = {
    {DC_FIELDS, "DC_FIELDS", Shape::Number, 0},
    {DC_PAPERS, "DC_PAPERS", Shape::Words, 0},
    {DC_PAPERSIZE, "DC_PAPERSIZE", Shape::Points, 0},
    {DC_MINEXTENT, "DC_MINEXTENT", Shape::Extent, 0},
    {DC_MAXEXTENT, "DC_MAXEXTENT", Shape::Extent, 0},
    {DC_BINS, "DC_BINS", Shape::Words, 0},
    {DC_DUPLEX, "DC_DUPLEX", Shape::Number, 0},
    {DC_SIZE, "DC_SIZE", Shape::Number, 0},
    {DC_EXTRA, "DC_EXTRA", Shape::Number, 0},
    {DC_VERSION, "DC_VERSION", Shape::Number, 0},
    {DC_DRIVER, "DC_DRIVER", Shape::Number, 0},
    {DC_BINNAMES, "DC_BINNAMES", Shape::Names, CCHBINNAME},
    {DC_ENUMRESOLUTIONS, "DC_ENUMRESOLUTIONS", Shape::Resolutions, 0},
    {DC_FILEDEPENDENCIES, "DC_FILEDEPENDENCIES", Shape::Number, 0},
    {DC_TRUETYPE, "DC_TRUETYPE", Shape::Number, 0},
    {DC_PAPERNAMES, "DC_PAPERNAMES", Shape::Names, CCHPAPERNAME},
    {DC_ORIENTATION, "DC_ORIENTATION", Shape::Number, 0},
    {DC_COPIES, "DC_COPIES", Shape::Number, 0},
    {DC_BINADJUST, "DC_BINADJUST", Shape::Number, 0},
    {DC_COLLATE, "DC_COLLATE", Shape::Number, 0},
    {DC_PERSONALITY, "DC_PERSONALITY", Shape::Names, CCHPERSONALITY},
    {DC_MEDIAREADY, "DC_MEDIAREADY", Shape::Names, CCHPAPERNAME},
    {DC_STAPLE, "DC_STAPLE", Shape::Number, 0},
    {DC_PRINTRATEPPM, "DC_PRINTRATEPPM", Shape::Number, 0},
    {DC_COLORDEVICE, "DC_COLORDEVICE", Shape::Number, 0},
    {DC_MEDIATYPENAMES, "DC_MEDIATYPENAMES", Shape::Names, CCHPAPERNAME},
    {DC_MEDIATYPES, "DC_MEDIATYPES", Shape::Dwords, 0},
};

void PrintAnswer(const CapQuery& q, DWORD count, const std::vector<BYTE>& out) {
  const DWORD kError = static_cast<DWORD>(-1);
  printf("%-20s ", q.name);
  // An answer of -1 is printed as it is for any shape, and the buffer is not read.
  if (count == kError) {
    printf("-1\n");
    return;
  }
  switch (q.shape) {
    case Shape::Number: printf("%u\n", static_cast<unsigned>(count)); return;
    case Shape::Extent:
      // The low 16 bits hold the width and the high 16 bits the height: for example 0x00640032
      // prints "50 x 100".
      printf("%u x %u (tenths of a millimetre)\n", static_cast<unsigned>(count & 0xFFFF),
             static_cast<unsigned>(count >> 16));
      return;
    default: break;
  }
  printf("%u:", static_cast<unsigned>(count));
  // Reads count entries from the buffer that RunCaps sized from the same count; Points and
  // Resolutions entries are two LONGs each.
  for (DWORD i = 0; i < count; ++i) {
    switch (q.shape) {
      case Shape::Words: {
        WORD v;
        memcpy(&v, out.data() + i * sizeof(WORD), sizeof(v));
        printf(" %u", v);
        break;
      }
      case Shape::Dwords: {
        DWORD v;
        memcpy(&v, out.data() + i * sizeof(DWORD), sizeof(v));
        printf(" %u", static_cast<unsigned>(v));
        break;
      }
      case Shape::Points:
      case Shape::Resolutions: {
        LONG v[2];
        memcpy(v, out.data() + i * sizeof(v), sizeof(v));
        printf(" %dx%d", static_cast<int>(v[0]), static_cast<int>(v[1]));
        break;
      }
      case Shape::Names: {
        // The whole slot is copied, padding included, and handed on as a zero-ended string, so the
        // printed name ends at its first zero character.
        std::u16string name(reinterpret_cast<const char16_t*>(out.data()) + i * q.nameChars,
                            static_cast<size_t>(q.nameChars));
        printf(" \"%s\"", plat::ToUtf8(name.c_str()).c_str());
        break;
      }
      default: break;
    }
  }
  printf("\n");
}

int RunCaps(const Args& args) {
  if (args.size() != 1) {
    fprintf(stderr, "usage: spool printer caps NAME\n");
    return 2;
  }
  // Every return after a successful load frees the module before leaving.
  HMODULE module = LoadLibraryW(u"libuidrv.so");
  if (!module) {
    fprintf(stderr, "spool printer caps: the interface driver libuidrv.so is not installed (run spool install)\n");
    return 1;
  }
  auto caps = reinterpret_cast<PFN_DrvDeviceCapabilities>(
      reinterpret_cast<void*>(GetProcAddress(module, "DrvDeviceCapabilities")));
  std::u16string name = plat::FromUtf8(args[0]);
  HANDLE printer = nullptr;
  if (!caps || !OpenPrinterW(name.data(), &printer, nullptr)) {
    fprintf(stderr, "spool printer caps: %s\n",
            caps ? ("no printer '" + args[0] + "'").c_str() : "libuidrv.so has no DrvDeviceCapabilities");
    FreeLibrary(module);
    return 1;
  }
  for (const CapQuery& q : kQueries) {
    // With a null output buffer, the driver only reports how many entries the answer has, or the
    // value itself for Number and Extent.
    const DWORD count = caps(printer, name.data(), q.index, nullptr, nullptr);
    std::vector<BYTE> out;
    // Number and Extent answers are complete in the count, so only the array shapes get a second
    // call with a buffer.
    if (count != static_cast<DWORD>(-1) && q.shape != Shape::Number && q.shape != Shape::Extent) {
      // Generous room: the largest entry is a 64-character name.
      out.assign((static_cast<size_t>(count) + 1) * 64 * sizeof(WCHAR), 0);
      // The return value of this second call is ignored; the count from the first call decides how
      // many entries are printed.
      caps(printer, name.data(), q.index, out.data(), nullptr);
    }
    PrintAnswer(q, count, out);
  }
  ClosePrinter(printer);
  FreeLibrary(module);
  return 0;
}

}  // namespace

// Registers the command under the two-word name "printer caps", with RunCaps receiving the words
// after it.
SPOOL_COMMAND("printer caps", "NAME  every device capability the interface driver reports", RunCaps);

}  // namespace spool
