// Halftone threshold cells of the driver: the nine built-in cells the device
// hands to the graphics engine, the four colour-plane cells, the dither
// matrices of the grey pattern brushes, the density gamma table and the
// custom cell file named in the printer data.
//
// The cells are clustered-dot screens. Each is generated once from a spot
// function on a dot lattice that tiles the cell seamlessly: pixels are ranked
// from the dot centres outwards and the ranks spread over the cell's range of
// thresholds, so that a grey level g (white where g >= threshold) grows round
// dots evenly over the whole cell. The first thresholds of row 0 are those
// the printer models were tuned with; they are placed by exchanging them with
// a pixel of the same value, which keeps the set of thresholds of the screen.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "misc.h"

namespace {

struct CellDef {
  const char* name;
  int size;
  int a, b;  // dot lattice vector in dots per cell side (rotation when b != 0)
  int lo, hi, levels;
  int firstCount;
  BYTE first[24];
};

// Built-in cells by halftone type 1..8; index 0 is the 16 x 16 fallback.
const CellDef kCells[9] = {
    {"FINE_TAry_16", 16, 2, 0, 1, 254, 119, 8, {6, 82, 233, 254, 251, 226, 70, 5}},
    {"FINE_TAry_128", 128, 8, 0, 1, 255, 255, 8, {67, 51, 59, 114, 190, 206, 198, 143}},
    {"LSU_106_M41", 64, 11, 0, 1, 255, 255, 8, {1, 8, 90, 248, 253, 249, 199, 14}},
    {"Miska2_212", 64, 22, 0, 1, 255, 255, 8, {1, 2, 20, 52, 100, 200, 232, 246}},
    {"Torvel_212", 64, 22, 0, 1, 255, 255, 8, {6, 22, 86, 224, 248, 232, 168, 29}},
    {"Torvel_106", 64, 11, 0, 1, 255, 255, 8, {7, 49, 254, 153, 13, 62, 245, 134}},
    {"Torvel_1200_160", 64, 8, 0, 0, 255, 256, 8, {0, 52, 246, 201, 3, 75, 240, 186}},
    {"QX7_A4_1200_106LPI", 64, 6, 0, 1, 255, 255, 8, {1, 7, 54, 239, 255, 255, 255, 253}},
    {"A4_LSU_600_212LPI", 64, 22, 0, 0, 255, 256, 8, {0, 58, 255, 231, 0, 95, 251, 221}},
};

// Colour-plane cells (colour printers): black, then the three colour planes,
// each at its own screen angle.
const CellDef kPlaneCells[4] = {
    {"Plane0_96", 96, 6, 2, 1, 255, 255, 8, {6, 34, 206, 248, 220, 45, 2, 31}},
    {"Plane1_128", 128, 8, 3, 1, 255, 255, 8, {12, 44, 130, 56, 8, 40, 134, 49}},
    {"Plane2_128", 128, 3, 8, 1, 255, 255, 8, {1, 14, 170, 119, 62, 91, 220, 248}},
    {"Plane3_128", 128, 9, 0, 1, 255, 255, 8, {1, 29, 169, 126, 64, 92, 218, 246}},
};

// Dither matrix of the 32 x 32 grey brushes.
const BYTE kMatrix16[256] = {
    28,  93,  221, 253, 245, 213, 85,  21,  27,  95,  223, 254, 247, 215, 87,  23,  76,  125, 157, 205, 197, 149,
    117, 67,  75,  127, 159, 207, 199, 151, 119, 68,  188, 140, 109, 61,  53,  101, 131, 179, 187, 139, 111, 63,
    55,  103, 132, 180, 236, 172, 44,  13,  3,   35,  163, 227, 235, 171, 43,  15,  4,   36,  164, 228, 244, 212,
    84,  20,  32,  91,  219, 251, 243, 211, 83,  19,  30,  92,  220, 252, 196, 148, 116, 72,  80,  123, 155, 203,
    195, 147, 115, 70,  78,  124, 156, 204, 52,  100, 136, 184, 192, 144, 107, 59,  51,  99,  134, 182, 190, 142,
    108, 60,  8,   40,  168, 232, 240, 176, 48,  11,  6,   38,  166, 230, 238, 174, 46,  12,  25,  96,  224, 254,
    248, 216, 88,  24,  26,  94,  222, 254, 246, 214, 86,  22,  73,  128, 160, 208, 200, 152, 120, 66,  74,  126,
    158, 206, 198, 150, 118, 65,  185, 137, 112, 64,  56,  104, 130, 178, 186, 138, 110, 62,  54,  102, 129, 177,
    233, 169, 41,  16,  2,   34,  162, 226, 234, 170, 42,  14,  1,   33,  161, 225, 241, 209, 81,  17,  29,  90,
    218, 250, 242, 210, 82,  18,  31,  89,  217, 249, 193, 145, 113, 69,  77,  122, 154, 202, 194, 146, 114, 71,
    79,  121, 153, 201, 49,  97,  133, 181, 189, 141, 106, 58,  50,  98,  135, 183, 191, 143, 105, 57,  5,   37,
    165, 229, 237, 173, 45,  10,  7,   39,  167, 231, 239, 175, 47,  9,
};

// First row of the 24 x 24 matrix of the 96 x 96 grey brushes (1200 dpi).
const BYTE kMatrix24Row0[24] = {8, 13, 42, 84, 197, 240, 254, 251, 236, 194, 81, 38,
                                9, 14, 43, 85, 198, 241, 255, 251, 237, 195, 81, 39};

// Order in which the dots of a cell take their turn at equal spot values, so
// that all dots grow together (a 2-level Bayer order over dot indices).
double DotOrder(int i, int j) {
  static const int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return bayer4[i & 3][j & 3] / 16.0;
}

void GenerateScreen(const CellDef& s, std::vector<BYTE>& out) {
  const int n = s.size;
  const int count = n * n;
  std::vector<std::pair<double, int>> keys(count);
  const double kPi = 3.14159265358979323846;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Lattice coordinates: integer vectors keep the screen periodic in the cell.
      double u = (s.a * (x + 0.5) + s.b * (y + 0.5)) / n;
      double v = (-s.b * (x + 0.5) + s.a * (y + 0.5)) / n;
      double spot = std::cos(2 * kPi * u) + std::cos(2 * kPi * v);  // dot centres at integer u, v
      int di = static_cast<int>(std::floor(u + 0.5));
      int dj = static_cast<int>(std::floor(v + 0.5));
      keys[y * n + x] = {spot + 1e-6 * DotOrder(di, dj), y * n + x};
    }
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
  // The screen's threshold values: `levels` values spread over lo..hi that
  // include the tuned first values.
  std::vector<int> values(s.levels);
  for (int l = 0; l < s.levels; ++l)
    values[l] = s.levels > 1 ? s.lo + (l * (s.hi - s.lo) + (s.levels - 1) / 2) / (s.levels - 1) : s.lo;
  std::vector<bool> fixed(s.levels, false);
  for (int c = 0; c < s.firstCount; ++c) {
    const int want = s.first[c];
    int best = -1;
    for (int l = 0; l < s.levels; ++l) {
      if (values[l] == want) {
        best = l;
        break;
      }
      if (!fixed[l] && (best < 0 || std::abs(values[l] - want) < std::abs(values[best] - want))) best = l;
    }
    if (best >= 0) {
      values[best] = want;
      fixed[best] = true;
    }
  }
  std::sort(values.begin(), values.end());
  out.assign(count, 0);
  for (int r = 0; r < count; ++r) {
    // Rank 0 (a dot centre) gets the highest threshold: it turns black first.
    int level = static_cast<int>((static_cast<long long>(count - 1 - r) * s.levels) / count);
    out[keys[r].second] = static_cast<BYTE>(values[level]);
  }
  // Place the tuned first values of row 0.
  for (int c = 0; c < s.firstCount && c < n; ++c) {
    BYTE want = s.first[c];
    if (out[c] == want) continue;
    int found = -1;
    for (int i = n; i < count && found < 0; ++i)
      if (out[i] == want) found = i;
    for (int i = s.firstCount; i < n && found < 0; ++i)
      if (out[i] == want) found = i;
    if (found >= 0) std::swap(out[c], out[found]);
    else out[c] = want;
  }
}

struct CellStore {
  std::once_flag once;
  std::vector<BYTE> cells[9];
  std::vector<BYTE> planes[4];
  BYTE matrix24[24 * 24];
};

CellStore& Store() {
  static CellStore store;
  std::call_once(store.once, [] {
    for (int i = 0; i < 9; ++i) GenerateScreen(kCells[i], store.cells[i]);
    for (int i = 0; i < 4; ++i) GenerateScreen(kPlaneCells[i], store.planes[i]);
    // 24 x 24: a 12 x 12 clustered dot in each quarter; the quarters differ
    // by at most 1 so that the four dots of a 24 x 24 tile grow in turn.
    CellDef base = {"Matrix24", 12, 1, 0, 1, 254, 144, 12, {}};
    std::memcpy(base.first, kMatrix24Row0, 12);
    std::vector<BYTE> b;
    GenerateScreen(base, b);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        int v = b[(y % 12) * 12 + (x % 12)];
        bool plusOne = (x >= 12) != (y >= 12);
        store.matrix24[y * 24 + x] = static_cast<BYTE>(std::min(255, v + (plusOne ? 1 : 0)));
      }
    std::memcpy(store.matrix24, kMatrix24Row0, 24);
  });
  return store;
}

BYTE* CopyCell(const std::vector<BYTE>& cell) {
  BYTE* p = new (std::nothrow) BYTE[cell.size()];
  if (p) std::memcpy(p, cell.data(), cell.size());
  return p;
}

}  // namespace

int MISC_GetHalftoneTable(DWORD type, DWORD* width, DWORD* height, BYTE** cell) {
  DBG_Scope scope("MISC_GetHalftoneTable");
  if (!width || !height || !cell) return 0;
  const int idx = (type >= 1 && type <= 8) ? static_cast<int>(type) : 0;
  const CellDef& s = kCells[idx];
  *width = *height = static_cast<DWORD>(s.size);
  *cell = CopyCell(Store().cells[idx]);
  DBG_Msg(DBG_INFO, "%d * %d = %d", s.size, s.size, s.size * s.size);
  return *cell ? 1 : 0;
}

int MISC_GetColorPlaneCell(int plane, DWORD* width, DWORD* height, BYTE** cell) {
  if (plane < 0 || plane > 3 || !width || !height || !cell) return 0;
  *width = *height = static_cast<DWORD>(kPlaneCells[plane].size);
  *cell = CopyCell(Store().planes[plane]);
  return *cell ? 1 : 0;
}

const BYTE* Brush_Matrix16(void) { return kMatrix16; }
const BYTE* Brush_Matrix24(void) { return Store().matrix24; }

void MISC_CreateGammaTable(BYTE* table, int density) {
  DBG_Scope scope("MISC_CreateGammaTable");
  static const double kGamma[8] = {1.0, 0.4, 0.6, 1.0, 1.35, 2.0, 2.35, 3.5};
  if (!table) return;
  const double g = (density >= 1 && density <= 7) ? kGamma[density] : 1.0;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(static_cast<int>(255.0 * std::pow(i / 255.0, g) + 0.5));
  DBG_Msg(DBG_INFO, "driver brightness = %d", 255);
  DBG_Msg(DBG_INFO, "driver density = %d", density);
  DBG_Msg(DBG_INFO, "driver gamma = %f", g);
  DBG_Msg(DBG_INFO, "gamma[0] = %d, gamma[64] = %d, gamma[128] = %d", table[0], table[64], table[128]);
}

BYTE* MISC_ReadHalftoneFile(HANDLE hPrinter, DWORD* width, DWORD* height) {
  DBG_Scope scope("MISC_ReadHalftoneFile");
  if (width) *width = 0;
  if (height) *height = 0;
  if (!hPrinter || !width || !height) return nullptr;
  WCHAR name[MAX_PATH + 1] = {};
  MISC_GetPrinterDataString(hPrinter, u"HNAME", name, sizeof(name));
  DWORD w = MISC_GetPrinterDataDWORD(hPrinter, u"HWIDTH", 0);
  DWORD h = MISC_GetPrinterDataDWORD(hPrinter, u"HHEIGHT", 0);
  if (!name[0] || !w || !h || w > 4096 || h > 4096) return nullptr;
  FILE* f = Plat_fopenW(name, "rb");
  if (!f) return nullptr;
  const size_t want = static_cast<size_t>(w) * h;
  BYTE* cell = new (std::nothrow) BYTE[want];
  size_t got = cell ? fread(cell, 1, want, f) : 0;
  fclose(f);
  if (!cell || got != want) {
    delete[] cell;
    return nullptr;
  }
  *width = w;
  *height = h;
  return cell;
}
