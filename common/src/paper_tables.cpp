// The built-in paper, resolution, tray and media tables.
#include "paper.h"

namespace {
constexpr PaperEntry Row(int16_t code, int16_t doubleCode, int16_t nameId, int32_t width, int32_t length,
                         int16_t printerId) {
  return PaperEntry{code, doubleCode, nameId, 0, nameId, 0, 0, 0, 0, 0, 0, 0, 0, width, length, printerId, 0, 0, 1};
}
}  // namespace

// Sizes in hundredths of a millimetre. Row 3 (A6) stores 105 mm; row 23 is
// the user-defined paper with the largest custom size.
const PaperEntry g_PaperTable[PAPER_TABLE_ROWS + 1] = {
    Row(8, 0, 2007, 29700, 42000, 1),      // A3
    Row(9, 8, 2001, 21000, 29700, 2),      // A4
    Row(11, 9, 2004, 14800, 21000, 3),     // A5
    Row(70, 11, 2024, 10500, 14800, 4),    // A6
    Row(12, 0, 2006, 25700, 36400, 11),    // B4
    Row(13, 12, 2005, 18200, 25700, 12),   // B5
    Row(88, 13, 2026, 12800, 18200, 13),   // B6
    Row(41, 0, 2003, 21590, 33020, 17),    // Legal 13
    Row(43, 0, 2011, 10000, 14800, 28),    // Japanese postcard
    Row(5, 0, 2002, 21590, 35560, 16),     // Legal
    Row(1, 3, 2000, 21590, 27940, 15),     // Letter
    Row(285, 286, 2019, 19500, 26700, 32), // 16K
    Row(286, 0, 2020, 26700, 39000, 31),   // 8K
    Row(3, 0, 2031, 27940, 43180, 30),     // Ledger
    Row(6, 1, 2010, 13970, 21590, 142),    // Statement
    Row(7, 0, 2009, 18410, 26670, 20),     // Executive
    Row(272, 0, 2042, 20320, 17780, 37),   // 8 x 7 inch
    Row(273, 0, 2043, 20320, 20320, 38),   // 8 x 8 inch
    Row(275, 0, 2045, 21590, 27940, 39),   // 8.5 x 11 inch
    Row(276, 0, 2046, 21590, 30480, 41),   // 8.5 x 12 inch
    Row(278, 0, 2048, 24130, 25400, 42),   // 9.5 x 10 inch
    Row(279, 0, 2049, 24130, 27940, 43),   // 9.5 x 11 inch
    Row(280, 0, 2082, 24130, 30480, 44),   // 9.5 x 12 inch
    Row(256, 0, 2022, 30480, 43180, 96),   // User Define
    PaperEntry{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

const ResolutionEntry g_ResolutionTable[RESOLUTION_TABLE_ROWS + 1] = {
    {0, 600, 600, 0}, {1, 300, 300, 0},   {2, 360, 360, 0}, {3, 600, 600, 1},
    {4, 1200, 1200, 1}, {5, 600, 1200, 1}, {-1, 0, 0, 0},
};

const TrayMediaEntry g_TrayTable[TRAY_TABLE_ROWS + 1] = {
    {7, 2153, 250, 0, 0},   // Auto Selection
    {4, 2150, 0, 0, 0},     // Manual Tray
    {14, 2151, 1, 0, 0},    // Main Tray
    {257, 2152, 2, 0, 0},   // Tray 2
    {258, 2154, 3, 0, 0},   // Tray 3
    {259, 2155, 4, 0, 0},   // Tray 4
    {-1, 0, 0, 0, 0},
};

const TrayMediaEntry g_MediaTable[MEDIA_TABLE_ROWS + 1] = {
    {264, 2117, 0, 0, 0},   // Any Type
    {257, 2100, 8, 0, 0},   // Plain
    {260, 2109, 10, 0, 0},  // Bond
    {262, 2102, 2, 0, 0},   // Transparency
    {258, 2101, 17, 0, 0},  // Thick
    {261, 2116, 19, 0, 0},  // Thin
    {263, 2118, 20, 0, 0},  // Laser
    {259, 2104, 1, 0, 0},   // CardStock
    {265, 2103, 3, 0, 0},   // Envelope
    {277, 2120, 5, 0, 0},   // Post Card
    {-1, 0, 0, 0, 0},
};

const char* Paper_EnglishName(int32_t stringId) {
  struct Name {
    int32_t id;
    const char* text;
  };
  static const Name kNames[] = {
      {2000, "Letter (215 x 279 mm)"},
      {2001, "A4 (210 x 297 mm)"},
      {2002, "Legal (215 x 355 mm)"},
      {2003, "Legal 13 (215 x 330 mm)"},
      {2004, "A5 (148 x 210 mm)"},
      {2005, "B5 (182 x 257 mm)"},
      {2006, "B4 (257 x 364 mm)"},
      {2007, "A3 (297 x 420 mm)"},
      {2009, "Executive (184 x 266 mm)"},
      {2010, "Statement (139 x 215 mm)"},
      {2011, "Japanse PostCard (100 x 148 mm)"},
      {2019, "16K (195 x 267 mm)"},
      {2020, "8K (267 x 390 mm)"},
      {2022, "User Define"},
      {2024, "A6 (106 x 148 mm)"},
      {2026, "B6 (128 x 182 mm)"},
      {2031, "Ledger (279 x 431 mm)"},
      {2042, "8 x 7 inch"},
      {2043, "8 x 8 inch"},
      {2045, "8.5 x 11 inch"},
      {2046, "8.5 x 12 inch"},
      {2048, "9.5 x 10 inch"},
      {2049, "9.5 x 11 inch"},
      {2082, "9.5 x 12 inch"},
      {2100, "Plain"},
      {2101, "Thick"},
      {2102, "Transparency"},
      {2103, "Envelope"},
      {2104, "CardStock"},
      {2109, "Bond"},
      {2116, "Thin"},
      {2117, "Any Type"},
      {2118, "Laser"},
      {2120, "Post Card"},
      {2150, "Manual Tray"},
      {2151, "Main Tray"},
      {2152, "Tray 2"},
      {2153, "Auto Selection"},
      {2154, "Tray 3"},
      {2155, "Tray 4"},
  };
  for (const Name& n : kNames)
    if (n.id == stringId) return n.text;
  return nullptr;
}
