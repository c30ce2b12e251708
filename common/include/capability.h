// The printer's capability values: "|"-terminated decimal lists in printer
// data, one per capability kind and named after it (CAP_FEATURE,
// CAP_PAPER ...), written by the capability query and read by both drivers.
#pragma once

#include <stddef.h>

#include "wintypes.h"

enum CapKind {
  CAP_MARGIN = 0,
  CAP_TRAY = 1,
  CAP_ACCESSORY = 2,
  CAP_RESOLUTION = 3,
  CAP_PERSONALITY = 4,
  CAP_COLORMODE = 5,
  CAP_BITDEPTH = 6,
  CAP_PAPER = 7,
  CAP_MEDIATYPE = 8,
  CAP_FEATURE = 9,
  CAP_PPM = 10,
  CAP_KIND_COUNT
};
#define CAP_NAME_CHARS 32
#define CAP_MAX_VALUES 260
#pragma pack(push, 1)
typedef struct _CapName {
  WORD id;
  WCHAR name[CAP_NAME_CHARS];
} CapName;
#pragma pack(pop)
static_assert(sizeof(CapName) == 66);
static_assert(offsetof(CapName, name) == 2);
extern const CapName g_CapNames[CAP_KIND_COUNT];

// Parses a capability text into at most maxValues numbers; the count.
int Cap_ParseText(LPCWSTR text, int* out, int maxValues);
// Reads and parses the printer-data value of kind id (1, 2, 7, 8, 9, 10).
BOOL Cap_GetCapability(HANDLE hPrinter, int* out, int* count, int id);
// The printer's feature bits from its CAP_FEATURE codes.
WORD GetFeatureCapability(HANDLE hPrinter);
