// Constant tables of the status monitor: the message of each status code,
// the place of each fault on the printer pictures, the spooler printer
// status of each code and the text index of each language id.
#include "statmon.h"

// SM_MessageText uses the first row whose code matches. It looks up the key in section "string" of
// smen.ini and falls back to the English text. Codes that share an English text have separate
// keys, so each can be translated on its own.
const StatusMessage StatusMessageTable[SM_MESSAGE_ROWS] = {
    {126, u"msg001", u"Power Off or Cable problem."},
    {1, u"msg002", u"Service Call."},
    {2, u"msg003", u"No Cassette."},
    {3, u"msg004", u"Companent Fail."},
    {5, u"msg005", u"Front cover open."},
    {6, u"msg006", u"No Cartridge."},
    {7, u"msg007", u"No Toner."},
    {32, u"msg008", u"Paper Empty."},
    {33, u"msg009", u"Paper Jam."},
    {34, u"msg010", u"Paper Size Error."},
    {35, u"msg011", u"Paper Mismatch."},
    {112, u"msg012", u"Printer is busy for other job."},
    {130, u"msg013", u"Warm up..."},
    {129, u"msg014", u"Pause..."},
    {133, u"msg015", u"Sleep..."},
    {134, u"msg016", u"Memory is full."},
    {135, u"msg017", u"Toner low."},
    {80, u"msg018", u"Please make the printed side face down."},
    {256, u"msg019", u"MFP error."},
    {257, u"msg020", u"Duplex modul error."},
    {258, u"msg021", u"Printer module Error."},
    {259, u"msg022", u"No fuser."},
    {260, u"msg023", u"Paper jam."},
    {261, u"msg024", u"Paper jam."},
    {262, u"msg025", u"Paper jam."},
    {263, u"msg026", u"Paper jam ."},
    {264, u"msg027", u"Paper jam."},
    {265, u"msg028", u"Rear cover open."},
    {266, u"msg029", u"Duplex module rear cover open."},
    {267, u"msg030", u"Manual tray open."},
    {268, u"msg031", u"Main tray open."},
    {269, u"msg032", u"Manual tray paper empty."},
    {270, u"msg033", u"Main tray paper empty."},
    {271, u"msg034", u"Fuser low."},
    {136, u"msg035", u"Toner empty."},
    {272, u"msg036", u"Main unit error."},
    {273, u"msg037", u"Transfer roller error."},
    {274, u"msg038", u"Feed roller error."},
    {275, u"msg039", u"MFP memory full."},
    {276, u"msg040", u"Store job fail."},
    {277, u"msg041", u"Store job name change to"},
    {278, u"msg042", u"Tray 2 Open."},
    {279, u"msg043", u"Tray 2 paper empty."},
    {65535, u"msg044", u"Unknow error."},
    {280, u"msg045", u"Please make the printed side face up."},
    {281, u"msg046", u"Please make the printed side face up."},
    {282, u"msg047", u"MFP Paper Mismatch."},
    {283, u"msg048", u"Paper jam."},
};

// Each row holds code, x, y, active, picture; x and y are pixel offsets into the 170 x 170
// pictures. Rows at 0, 0 have a message but no spot. Code 265 has two rows, one on the upper
// picture (0) and one on the lower (3). Rows with picture 1 or 3 place their spot on the lower
// picture, which is then drawn as 1127. Every active flag starts at 0 and is set per display.
ErrorSpot ErrorSpotTable[SM_SPOT_ROWS] = {
    {1, 0, 0, 0, 0},      {2, 115, 118, 0, 0},  {3, 0, 0, 0, 0},       {4, 115, 118, 0, 0},
    {5, 92, 101, 0, 0},   {6, 119, 90, 0, 0},   {7, 0, 0, 0, 0},       {32, 0, 0, 0, 0},
    {33, 0, 0, 0, 0},     {34, 0, 0, 0, 0},     {35, 0, 0, 0, 0},      {48, 0, 0, 0, 0},
    {80, 94, 83, 0, 0},   {112, 0, 0, 0, 0},    {117, 0, 0, 0, 0},     {118, 0, 0, 0, 0},
    {126, 0, 0, 0, 0},    {65535, 0, 0, 0, 0},  {135, 119, 88, 0, 0},  {136, 119, 88, 0, 0},
    {256, 0, 0, 0, 0},    {257, 28, 113, 0, 1}, {258, 0, 0, 0, 0},     {259, 0, 0, 0, 0},
    {260, 92, 70, 0, 0},  {261, 94, 41, 0, 0},  {262, 36, 132, 0, 1},  {263, 76, 78, 0, 1},
    {264, 76, 100, 0, 1}, {265, 94, 58, 0, 0},  {265, 58, 88, 0, 3},   {266, 74, 80, 0, 1},
    {267, 94, 71, 0, 0},  {268, 91, 115, 0, 0}, {269, 94, 71, 0, 0},   {270, 91, 115, 0, 0},
    {271, 0, 0, 0, 0},    {272, 0, 0, 0, 0},    {273, 0, 0, 0, 0},     {274, 0, 0, 0, 0},
    {276, 0, 0, 0, 0},    {275, 0, 0, 0, 0},    {277, 0, 0, 0, 0},     {278, 91, 137, 0, 2},
    {279, 91, 141, 0, 2}, {280, 91, 115, 0, 0}, {281, 91, 137, 0, 2},  {282, 0, 0, 0, 0},
};

// Example: 265 gives PRINTER_STATUS_DOOR_OPEN. 129 and 131 give 0, which clears the spooler
// status. A code not listed, such as 136, returns false and leaves *status untouched.
bool SM_PrinterStatusOfCode(DWORD code, DWORD* status) {
  DWORD s;
  switch (code) {
    case 1: s = PRINTER_STATUS_USER_INTERVENTION; break;
    case 2: case 3: case 4: case 6: case 48: case 256: case 257: case 258: case 259: case 271: case 275:
    case 276: case 277:
      s = PRINTER_STATUS_ERROR;
      break;
    case 5: case 265: case 266: case 267: case 268: s = PRINTER_STATUS_DOOR_OPEN; break;
    case 7: s = PRINTER_STATUS_NO_TONER; break;
    case 32: case 269: case 270: s = PRINTER_STATUS_PAPER_OUT; break;
    case 33: case 260: case 261: case 262: case 263: case 264: s = PRINTER_STATUS_PAPER_JAM; break;
    case 34: case 35: case 282: s = PRINTER_STATUS_PAPER_PROBLEM; break;
    case 112: s = PRINTER_STATUS_BUSY; break;
    case 126: s = PRINTER_STATUS_OFFLINE; break;
    case 129: case 131: s = 0; break;
    case 130: s = PRINTER_STATUS_WARMING_UP; break;
    case 132: s = PRINTER_STATUS_PRINTING; break;
    case 135: s = PRINTER_STATUS_TONER_LOW; break;
    default: return false;
  }
  *status = s;
  return true;
}

int SM_LanguageIndex(DWORD languageId) {
  static const struct {
    DWORD id;
    int index;
  } kIndexes[] = {{1025, 11}, {1028, 1}, {1031, 4}, {1036, 3},  {1040, 9}, {1045, 5},
                  {1046, 8},  {1049, 6}, {1055, 10}, {1065, 12}, {2052, 2}, {3082, 7}};
  // A language id not in the table gives index 0. For example, 1031 gives 4 and 1033 gives 0. The
  // ids are distinct, so the scan finds at most one match.
  int index = 0;
  for (const auto& entry : kIndexes)
    if (entry.id == languageId) index = entry.index;
  return index;
}
