// The printer description: the values a model's installation stores in the
// printer data (feature bits, paper, tray and media list texts, printable
// area, description defaults), the lists the drivers build from them and the
// reads of the per-driver registry key. Compiled into both drivers.
#pragma once

#include "paper.h"
#include "windows.h"

// Registry key of a driver model (the driver name in place of %s) under
// HKEY_LOCAL_MACHINE; also the key of the status monitor's settings (its
// base name in place of %s).
#define DRIVER_SETTING_KEY_FMT u"software\\Brinwell\\Printer\\%s"

// Printer-data strings are read with a 520-byte buffer.
#define DESC_STRING_BYTES 520
#define DESC_STRING_CHARS (DESC_STRING_BYTES / 2)

// DriverFeature bits.
#define DF_DISABLE_COMPRESS 0x00000001u    // bit 0
#define DF_BORDER_FILTER 0x00000008u       // bit 3
#define DF_OKTAV_ATM 0x00000010u           // bit 4
#define DF_TWIN_COLOR 0x00000200u          // bit 9
#define DF_BOOKLET 0x00000400u             // bit 10
#define DF_BOOKLET_NOREDUCE 0x00000800u    // bit 11
#define DF_JOB_BUILD 0x00001000u           // bit 12
#define DF_CUSTOM_INCH 0x00002000u         // bit 13
#define DF_MONOTYPE_WM 0x00004000u         // bit 14
#define DF_CHANGE_PAPER_SIZE 0x00008000u   // bit 15
#define DF_SORTING 0x00010000u             // bit 16
#define DF_PJL_COPY_INDEX 0x00020000u      // bit 17
#define DF_UNKNOWN_SIGNATURE 0x00040000u   // bit 18
#define DF_LONG_PAPER 0x00080000u          // bit 19
#define DF_DISABLE_CAPABILITY 0x00100000u  // bit 20
#define DF_COLOR_PRINTER 0x00200000u       // bit 21
#define DF_SOLID_RED 0x00400000u           // bit 22
#define DF_600X1200 0x00800000u            // bit 23
#define DF_QX7_CHIP 0x01000000u            // bit 24
#define DF_A3 0x02000000u                  // bit 25
#define DF_FAKE_PRINTER 0x04000000u        // bit 26
#define DF_GDI 0x08000000u                 // bit 27
#define DF_XL 0x10000000u                  // bit 28
#define DF_PS 0x20000000u                  // bit 29
#define DF_FAX 0x40000000u                 // bit 30

// The labelled DriverFeature bits in order, with their diagnostic labels
// ("Disable Compress = %d" ...); bit 19 has a description but no label.
typedef struct _DriverFeatureBit {
  int bit;
  const char* label;        // printf format with one %d, null for bit 19
  const char* description;  // what the bit means, for people
} DriverFeatureBit;
extern const DriverFeatureBit g_DriverFeatureBits[];
extern const int g_DriverFeatureBitCount;

// Printable-area limits (tenths of a millimetre), in this order.
enum {
  AREA_MIN_WIDTH = 0,
  AREA_MAX_WIDTH,
  AREA_MIN_LENGTH,
  AREA_MAX_LENGTH,
  AREA_DUPLEX_MIN_WIDTH,
  AREA_DUPLEX_MAX_WIDTH,
  AREA_DUPLEX_MIN_LENGTH,
  AREA_DUPLEX_MAX_LENGTH,
  AREA_LIMIT_COUNT
};

// Splits a list text ("2|15|1|") into its numbers: each number followed by
// "|" is converted as a decimal integer (leading blanks and a sign allowed,
// stopping at the first other character; out-of-range values saturate); a
// last number without a "|" is ignored. Returns how many were stored (at
// most maxValues).
int Desc_ParseListText(LPCWSTR text, long* values, int maxValues);

// Builds the paper list (LIST_SIZE rows) from the "DriverPaperFormat" text.
// Returns the number of rows before the end row.
int MISC_FillPaperFromINF(DWORD driverFeature, LPCWSTR text, PaperEntry* paperList, const PaperEntry* builtInTable);
// Builds the tray list (LIST_SIZE rows) from the "DriverPaperTray" text.
int FillTrayFromINF(DWORD driverFeature, LPCWSTR text, TrayEntry* trayList, const TrayEntry* trayTable);
// Builds the media list (LIST_SIZE rows) from the "DriverMediaType" text.
// (The printer-interface driver calls it with the text held in its UI data.)
int FillMediatypeFromINF(LPCWSTR text, MediaEntry* mediaList);
// Reads "PrintArea" into limits[8]; limits the text does not give keep
// their values. Returns the number of limits read.
int MISC_FillPrintableArea(HANDLE hPrinter, LONG* limits);
// Parses a "PrintArea" text the same way.
int Desc_ParsePrintArea(LPCWSTR text, LONG* limits);

// Logs "DriverFeature = %x" and every labelled bit.
void MISC_DisplayDriverFeature(DWORD driverFeature);

// Reads of the driver model's registry key (named by the printer's driver
// name). 1 when found; on failure the value is 0 or the text empty.
int MISC_GetValueFromDriverSetting(HANDLE hPrinter, LPCWSTR valueName, DWORD* value);
int MISC_GetStringFromDriverSetting(HANDLE hPrinter, LPCWSTR valueName, LPWSTR text, DWORD cbText);
// The same with a given key name.
int MISC_GetRegValue(LPCWSTR valueName, DWORD* value, LPCWSTR keyName);
int MISC_GetRegString(LPCWSTR valueName, LPWSTR text, DWORD cbText, LPCWSTR keyName);

// 1 when the process that loaded the driver is one of the known printer
// driver test programs ("printdrvstress.exe", "DevModeCorruptW.exe",
// "PrDeviceCapabilities.exe", "PGremlin2.exe") / the printer test program.
int MISC_IsDTM(void);
int MISC_IsPrinterTestApp(void);
// The comparison behind them, on a given executable path.
int MISC_IsTestProgramName(const char* exePath, int printerTest);
