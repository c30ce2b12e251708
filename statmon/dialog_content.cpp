// What the status dialog shows for a list of status codes: which rows of
// ErrorSpotTable are active, the order of their labels in two columns, the
// label texts, the leader lines and markers on the printer pictures, and
// which buttons are offered.
#include <string.h>

#include <algorithm>

#include "dbglog.h"
#include "statmon.h"

namespace {
// Dialog units to pixels: one horizontal unit is 1/4 of the dialog font's
// average character width, one vertical unit 1/8 of its height. Courier
// New 10 at 96 dpi has 8 x 16 pixel base units: 2 pixels per unit.
int g_BaseX = 8;
int g_BaseY = 16;

int EffectiveY(int row) {
  const ErrorSpot& spot = ErrorSpotTable[row];
  return static_cast<int>(spot.y) + ((spot.picture == 1 || spot.picture == 3) ? SM_LOWER_Y_OFFSET : 0);
}

bool OnLowerPicture(const ErrorSpot& spot) { return spot.picture == 1 || spot.picture == 3; }

// Selection by effective y over positions [first, end). Among equal values
// the left column takes the last entry, the right column the first.
void OrderColumn(int* indexes, int first, int end, bool leftColumn) {
  for (int p = first; p < end; ++p) {
    int best = p;
    for (int q = p + 1; q < end; ++q) {
      int y = EffectiveY(indexes[q]), bestY = EffectiveY(indexes[best]);
      if (y < bestY || (leftColumn && y == bestY)) best = q;
    }
    std::swap(indexes[p], indexes[best]);
  }
}
}  // namespace

void SM_SetDialogBaseUnits(int baseX, int baseY) {
  if (baseX > 0) g_BaseX = baseX;
  if (baseY > 0) g_BaseY = baseY;
}

// value * base / units, rounded as the dialog manager rounds.
static int Scale(int value, int base, int units) { return (value * base + units / 2) / units; }

RECT SM_DialogUnitsToPixels(int x, int y, int cx, int cy) {
  RECT rc;
  rc.left = Scale(x, g_BaseX, 4);
  rc.top = Scale(y, g_BaseY, 8);
  rc.right = rc.left + Scale(cx, g_BaseX, 4);
  rc.bottom = rc.top + Scale(cy, g_BaseY, 8);
  return rc;
}

SIZE SM_DialogClientSize(void) {
  SIZE size;
  size.cx = Scale(SM_DLG_CX, g_BaseX, 4);
  size.cy = Scale(SM_DLG_CY, g_BaseY, 8);
  return size;
}

int SM_SortXYCoordinate(int indexes[SM_MAX_LABELS], int* count) {
  int n = 0;
  for (int row = 0; row < SM_SPOT_ROWS && n < SM_MAX_LABELS; ++row)
    if (ErrorSpotTable[row].active) indexes[n++] = row;
  // Equal x keeps table order.
  std::stable_sort(indexes, indexes + n,
                   [](int l, int r) { return ErrorSpotTable[l].x < ErrorSpotTable[r].x; });
  int half = (n + 1) / 2;
  OrderColumn(indexes, 0, half, true);
  OrderColumn(indexes, half, n, false);
  *count = n;
  DBG_Msg(DBG_INFO, "Index = %d", n);
  return n;
}

void SM_BuildDialogContent(const DWORD codes[SM_MAX_CODES], const WCHAR* storeName, int cx, int cy,
                           SM_DialogContent* content) {
  *content = SM_DialogContent();
  for (ErrorSpot& spot : ErrorSpotTable) spot.active = 0;
  for (int i = 0; i < SM_MAX_CODES && codes[i]; ++i) {
    for (ErrorSpot& spot : ErrorSpotTable) {
      if (spot.code != codes[i]) continue;
      spot.active = 1;
      DBG_Msg(DBG_INFO, "SM_ShowPrinterStatus::got error code = %d", static_cast<int>(codes[i]));
    }
  }

  content->caption = SM_CAPTION;
  content->group = SM_LocalText(u"group", u"Status Message");
  content->deleteText = SM_LocalText(u"btn001", u"Delete");
  content->continueText = SM_LocalText(u"btn002", u"Continue");
  content->showContinue = codes[0] == SM_CODE_STORE_RENAMED || codes[0] == SM_CODE_MISMATCH;

  const int a = (cx - SM_PICTURE_SIZE) / 2;
  const int b = cy / 2;
  const int c = (b - SM_PICTURE_SIZE) / 2;
  content->pictureX = a;
  content->upperTop = c;
  content->lowerTop = b + c;

  int order[SM_MAX_LABELS];
  int count = 0;
  SM_SortXYCoordinate(order, &count);
  const int half = (count + 1) / 2;
  content->count = count;
  for (int i = 0; i < count; ++i) {
    const ErrorSpot& spot = ErrorSpotTable[order[i]];
    if (spot.picture == 1) content->lowerFault = true;
    const bool left = i < half;
    const int k = left ? i : i - half;
    SM_Label& label = content->labels[i];
    label.id = (left ? IDC_LABEL_FIRST : IDC_LABEL_RIGHT) + k;
    label.row = order[i];
    label.text = SM_MessageText(spot.code, storeName);
    label.rect = SM_DialogUnitsToPixels(left ? SM_LABEL_LEFT_X : SM_LABEL_RIGHT_X, SM_LABEL_Y0 + SM_LABEL_DY * k,
                                        SM_LABEL_CX, SM_LABEL_CY);
    label.hasLine = spot.x > 0 && spot.y > 0;
    if (!label.hasLine) continue;
    const int x = static_cast<int>(spot.x), y = static_cast<int>(spot.y);
    const int top = OnLowerPicture(spot) ? content->lowerTop : content->upperTop;
    const int middle = (label.rect.top + label.rect.bottom) / 2;
    label.line[0] = {left ? label.rect.right + 2 : label.rect.left - 2, middle};
    label.line[1] = {left ? a : a + SM_PICTURE_SIZE, top + y + 4};
    label.line[2] = {a + x + 4, top + y + 4};
    label.marker = {a + x, top + y, a + x + 8, top + y + 8};
  }
}
