// The standard and common controls the dialogs use: buttons (push, check,
// radio, group box, owner-drawn), statics (text, picture, owner-drawn),
// edits, combo boxes, list boxes, list views, up-down controls and track
// bars. Each keeps its state in its window record and answers its
// messages; what a user does to it (through the web front end) arrives as
// an action on its thread and produces the notifications a real control
// sends to its parent.
#include <algorithm>
#include <cstring>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

// Copies a string out as LB_GETTEXT and friends do (no size given).
LRESULT CopyText(const std::u16string& s, LPARAM lp) {
  // A null lp only asks for the length. Otherwise the whole string and its terminator are written,
  // and the caller must have made room for them.
  if (!lp) return static_cast<LRESULT>(s.size());
  auto* out = reinterpret_cast<WCHAR*>(lp);
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return static_cast<LRESULT>(s.size());
}

// Truncates to cap-1 units and always terminates: cap 4 with "hello" writes "hel" and returns 3. A
// null buffer or cap <= 0 writes nothing and returns 0.
LRESULT CopyTextMax(const std::u16string& s, WCHAR* out, int cap) {
  if (!out || cap <= 0) return 0;
  const size_t n = std::min(s.size(), static_cast<size_t>(cap - 1));
  std::memcpy(out, s.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// Case-insensitive search that starts after `after` and wraps around. With n = 5 and after = 3 the
// order is 4, 0, 1, 2, 3; a negative after starts at 0. When exact is false, a prefix match is
// enough. An empty list returns -1 without searching.
int FindItem(const std::vector<ListItem>& items, int after, LPCWSTR text, bool exact) {
  if (!text) return -1;
  const std::u16string want = Fold(text);
  const int n = static_cast<int>(items.size());
  for (int k = 1; k <= n; ++k) {
    const int i = ((after < 0 ? -1 : after) + k) % n;
    const std::u16string have = Fold(items[static_cast<size_t>(i)].text);
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
  }
  return -1;
}

// Messages of combo and list boxes; the two use different numbers for the
// same operations.
struct ListMsgs {
  // One table for each control kind lets ListMessage serve both combo and list boxes by comparing
  // against the table's message numbers.
  UINT add, insert, del, reset, getCount, getCur, setCur, getText, getTextLen, find, findExact, select, getData,
      setData;
  LRESULT err;
};
constexpr ListMsgs kCombo = {CB_ADDSTRING,   CB_INSERTSTRING,    CB_DELETESTRING,  CB_RESETCONTENT, CB_GETCOUNT,
                             CB_GETCURSEL,   CB_SETCURSEL,       CB_GETLBTEXT,     CB_GETLBTEXTLEN, CB_FINDSTRING,
                             CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETITEMDATA, CB_SETITEMDATA,  CB_ERR};
constexpr ListMsgs kList = {LB_ADDSTRING,   LB_INSERTSTRING,    LB_DELETESTRING,  LB_RESETCONTENT, LB_GETCOUNT,
                            LB_GETCURSEL,   LB_SETCURSEL,       LB_GETTEXT,       LB_GETTEXTLEN,   LB_FINDSTRING,
                            LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_GETITEMDATA, LB_SETITEMDATA,  LB_ERR};

// Handles a list message; *handled false when it is not one.
LRESULT ListMessage(Window& w, const ListMsgs& m, bool combo, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  const int n = static_cast<int>(w.items.size());
  const int i = static_cast<int>(wp);
  const bool sorted = combo ? (w.style & CBS_SORT) : (w.style & LBS_SORT);
  // Selects exactly one item (or none when k is -1) and keeps cursel and the items' selected flags
  // in step.
  auto setCur = [&](int k) {
    w.cursel = k;
    for (size_t j = 0; j < w.items.size(); ++j) w.items[j].selected = static_cast<int>(j) == k;
    // A drop-down list shows the chosen item as its text.
    if (combo) w.text = k >= 0 ? w.items[static_cast<size_t>(k)].text : u"";
    Changed();
  };
  if (msg == m.add || msg == m.insert) {
    if (!lp) return m.err;
    ListItem item{reinterpret_cast<LPCWSTR>(lp), 0, false};
    int at;
    // A sorted add goes after the last item whose folded text is not greater, so equal texts keep
    // their adding order. With "a" and "c", adding "B" gives index 1.
    if (msg == m.add && sorted) {
      const std::u16string key = Fold(item.text);
      at = 0;
      while (at < n && Fold(w.items[static_cast<size_t>(at)].text) <= key) ++at;
    } else if (msg == m.add || i < 0) {
      at = n;
    } else {
      if (i > n) return m.err;
      at = i;
    }
    w.items.insert(w.items.begin() + at, std::move(item));
    // Moves cursel along so it still marks the same item after the insert.
    if (w.cursel >= at) ++w.cursel;
    Changed();
    return at;
  }
  if (msg == m.del) {
    if (i < 0 || i >= n) return m.err;
    w.items.erase(w.items.begin() + i);
    // Deleting the selected item clears the selection, and the remaining count is returned.
    if (w.cursel == i) w.cursel = -1;
    else if (w.cursel > i) --w.cursel;
    Changed();
    return n - 1;
  }
  if (msg == m.reset) {
    w.items.clear();
    w.cursel = -1;
    if (combo) w.text.clear();
    Changed();
    return 0;
  }
  if (msg == m.getCount) return n;
  if (msg == m.getCur) return w.cursel;
  if (msg == m.setCur) {
    // An out-of-range index, such as -1, clears the selection but still returns the error value.
    if (i < 0 || i >= n) {
      setCur(-1);
      return m.err;
    }
    setCur(i);
    return i;
  }
  if (msg == m.getText) return i < 0 || i >= n ? m.err : CopyText(w.items[static_cast<size_t>(i)].text, lp);
  if (msg == m.getTextLen) return i < 0 || i >= n ? m.err : static_cast<LRESULT>(w.items[static_cast<size_t>(i)].text.size());
  if (msg == m.find || msg == m.findExact) {
    const int k = FindItem(w.items, i, reinterpret_cast<LPCWSTR>(lp), msg == m.findExact);
    return k < 0 ? m.err : k;
  }
  if (msg == m.select) {
    // SELECTSTRING uses the prefix search and then selects what it found.
    const int k = FindItem(w.items, i, reinterpret_cast<LPCWSTR>(lp), false);
    if (k < 0) return m.err;
    setCur(k);
    return k;
  }
  if (msg == m.getData) return i < 0 || i >= n ? m.err : w.items[static_cast<size_t>(i)].data;
  if (msg == m.setData) {
    if (i < 0 || i >= n) return m.err;
    w.items[static_cast<size_t>(i)].data = lp;
    return TRUE;
  }
  *handled = false;
  return 0;
}

// Owner-drawn controls paint by asking their parent to draw them.
void PaintOwnerDrawn(HWND h, UINT ctlType) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  HWND parent;
  DRAWITEMSTRUCT dis = {};
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    parent = w ? w->parent : nullptr;
    dis.CtlType = ctlType;
    dis.CtlID = w ? static_cast<UINT>(w->id) : 0;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = w && !w->enabled ? ODS_DISABLED : 0;
    dis.hwndItem = h;
    dis.hDC = dc;
    // rcItem is in the control's own coordinates, with its origin at 0,0.
    if (w) dis.rcItem = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  EndPaint(h, &ps);
}

LRESULT ButtonProc(Window& w, HWND h, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  switch (msg) {
    case BM_GETCHECK: return w.check;
    case BM_SETCHECK:
      // Only the checked and indeterminate bits are kept; every other bit of wp is dropped.
      w.check = static_cast<int>(wp) & (BST_CHECKED | BST_INDETERMINATE);
      Changed();
      return 0;
    case BM_GETSTATE: return w.check;
    case BM_SETSTATE: return 0;
    case BM_SETIMAGE: {
      HBITMAP old = w.image;
      w.image = reinterpret_cast<HBITMAP>(lp);
      // paintCount is bumped so a new image is seen as new paint.
      ++w.paintCount;
      Changed();
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_CLICK: {
      (void)h;
      *handled = false;  // done outside the lock (below)
      return 0;
    }
  }
  *handled = false;
  return 0;
}

LRESULT StaticProc(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  switch (msg) {
    case STM_SETIMAGE: {
      if (wp != IMAGE_BITMAP) return 0;
      HBITMAP old = w.image;
      w.image = reinterpret_cast<HBITMAP>(lp);
      ++w.paintCount;
      Changed();
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(w.image);
  }
  *handled = false;
  return 0;
}

LRESULT EditProc(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  (void)lp;
  *handled = true;
  switch (msg) {
    // wp = 0 stands for the largest limit, 0x7FFFFFFE.
    case EM_LIMITTEXT: w.limit = wp ? static_cast<UINT>(wp) : 0x7FFFFFFE; return 0;
    // A limit of 0 means none was set, and 30000 is reported.
    case EM_GETLIMITTEXT: return w.limit ? w.limit : 30000;
    case EM_SETSEL: return 0;
    // Both the start and end of the selection are reported at the end of the text.
    case EM_GETSEL: return MAKELRESULT(w.text.size(), w.text.size());
    case EM_SETREADONLY:
      if (wp) w.style |= ES_READONLY;
      else w.style &= ~static_cast<DWORD>(ES_READONLY);
      Changed();
      return TRUE;
    case EM_SETPASSWORDCHAR: return 0;
  }
  *handled = false;
  return 0;
}

LRESULT UpDownProc(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  switch (msg) {
    // The low word holds the maximum and the high word the minimum, each sign-extended from 16
    // bits: MAKELONG(100, 0) gives max 100, min 0.
    case UDM_SETRANGE:
      w.rangeMax = static_cast<short>(LOWORD(lp));
      w.rangeMin = static_cast<short>(HIWORD(lp));
      return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(w.rangeMax), static_cast<WORD>(w.rangeMin));
    case UDM_SETRANGE32:
      w.rangeMin = static_cast<int>(wp);
      w.rangeMax = static_cast<int>(lp);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = w.rangeMin;
      if (lp) *reinterpret_cast<int*>(lp) = w.rangeMax;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = w.pos;
      // The range may be reversed, so the new position is clamped between the smaller and the
      // larger bound.
      const int lo = std::min(w.rangeMin, w.rangeMax), hi = std::max(w.rangeMin, w.rangeMax);
      // UDM_SETPOS takes a sign-extended 16-bit value from the low word of lp; UDM_SETPOS32 takes
      // lp whole.
      w.pos = std::clamp(static_cast<int>(msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : lp), lo, hi);
      Changed();
      return old;
    }
    case UDM_GETPOS: return MAKELONG(static_cast<WORD>(w.pos), 0);
    case UDM_GETPOS32:
      // FALSE in the error flag means the returned position is valid.
      if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
      return w.pos;
    case UDM_SETBUDDY: {
      HWND old = w.buddy;
      w.buddy = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(w.buddy);
  }
  *handled = false;
  return 0;
}

LRESULT TrackbarProc(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  switch (msg) {
    case TBM_GETPOS: return w.pos;
    // When the maximum lies below the minimum, every position clamps to the minimum.
    case TBM_SETPOS: w.pos = std::clamp(static_cast<int>(lp), w.rangeMin, std::max(w.rangeMin, w.rangeMax)); Changed(); return 0;
    case TBM_SETRANGE:
      w.rangeMin = static_cast<short>(LOWORD(lp));
      w.rangeMax = static_cast<short>(HIWORD(lp));
      w.pos = std::clamp(w.pos, w.rangeMin, std::max(w.rangeMin, w.rangeMax));
      Changed();
      return 0;
    case TBM_SETRANGEMIN: w.rangeMin = static_cast<int>(lp); Changed(); return 0;
    case TBM_SETRANGEMAX: w.rangeMax = static_cast<int>(lp); Changed(); return 0;
    case TBM_GETRANGEMIN: return w.rangeMin;
    case TBM_GETRANGEMAX: return w.rangeMax;
    case TBM_SETTICFREQ:
    case TBM_SETPAGESIZE:
    case TBM_SETLINESIZE: (void)wp; return 0;
  }
  *handled = false;
  return 0;
}

// List view messages that need no notification.
LRESULT ListViewProc(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  const int n = static_cast<int>(w.rows.size());
  const int i = static_cast<int>(wp);
  // Gives a reference to a subitem's cell, growing the row with empty cells as needed; a negative
  // subitem means the first cell.
  auto cellOf = [&](ListRow& row, int sub) -> std::u16string& {
    if (sub < 0) sub = 0;
    if (row.cells.size() <= static_cast<size_t>(sub)) row.cells.resize(static_cast<size_t>(sub) + 1);
    return row.cells[static_cast<size_t>(sub)];
  };
  switch (msg) {
    case LVM_INSERTCOLUMNW: {
      const auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c) return -1;
      // The column index is clamped into 0..count, and the width defaults to 80 when none is
      // given.
      const int at = std::clamp(i, 0, static_cast<int>(w.columns.size()));
      w.columns.insert(w.columns.begin() + at,
                       {(c->mask & LVCF_TEXT) && c->pszText ? c->pszText : u"", (c->mask & LVCF_WIDTH) ? c->cx : 80});
      Changed();
      return at;
    }
    case LVM_INSERTITEMW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it || it->iItem < 0) return -1;
      // An item index past the end appends the row.
      const int at = std::min(it->iItem, n);
      ListRow row;
      row.cells.push_back((it->mask & LVIF_TEXT) && it->pszText ? it->pszText : u"");
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      if (it->mask & LVIF_STATE) row.state = it->state & it->stateMask;
      w.rows.insert(w.rows.begin() + at, std::move(row));
      Changed();
      return at;
    }
    case LVM_SETITEMTEXTW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it || i < 0 || i >= n) return FALSE;
      cellOf(w.rows[static_cast<size_t>(i)], it->iSubItem) = it->pszText ? it->pszText : u"";
      Changed();
      return TRUE;
    }
    case LVM_SETITEMW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it || it->iItem < 0 || it->iItem >= n) return FALSE;
      ListRow& row = w.rows[static_cast<size_t>(it->iItem)];
      if (it->mask & LVIF_TEXT) cellOf(row, it->iSubItem) = it->pszText ? it->pszText : u"";
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      // Only the bits in stateMask change; the rest of the row's state is kept.
      if (it->mask & LVIF_STATE) row.state = (row.state & ~it->stateMask) | (it->state & it->stateMask);
      Changed();
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || i < 0 || i >= n) return 0;
      return CopyTextMax(cellOf(w.rows[static_cast<size_t>(i)], it->iSubItem), it->pszText, it->cchTextMax);
    }
    case LVM_GETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || it->iItem < 0 || it->iItem >= n) return FALSE;
      ListRow& row = w.rows[static_cast<size_t>(it->iItem)];
      if (it->mask & LVIF_TEXT) CopyTextMax(cellOf(row, it->iSubItem), it->pszText, it->cchTextMax);
      if (it->mask & LVIF_PARAM) it->lParam = row.param;
      if (it->mask & LVIF_STATE) it->state = row.state & it->stateMask;
      return TRUE;
    }
    case LVM_GETITEMCOUNT: return n;
    case LVM_DELETEITEM:
      if (i < 0 || i >= n) return FALSE;
      w.rows.erase(w.rows.begin() + i);
      Changed();
      return TRUE;
    case LVM_DELETEALLITEMS: w.rows.clear(); Changed(); return TRUE;
    case LVM_GETITEMSTATE: return i < 0 || i >= n ? 0 : w.rows[static_cast<size_t>(i)].state & static_cast<UINT>(lp);
    case LVM_GETNEXTITEM: {
      // The search starts after wp, so -1 starts at the first row. Only the selected and focused
      // flags filter the rows; any other row matches.
      for (int k = i + 1; k < n; ++k) {
        const UINT s = w.rows[static_cast<size_t>(k)].state;
        if ((lp & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
        if ((lp & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
        return k;
      }
      return -1;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return 0;
  }
  *handled = false;
  return 0;
}

// Sets list view item states and sends LVN_ITEMCHANGED for each change.
void SetListViewState(HWND h, int item, UINT state, UINT mask) {
  struct Change {
    int item;
    UINT oldState, newState;
    LPARAM param;
  };
  std::vector<Change> changes;
  HWND parent;
  LONG_PTR id;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    if (!w) return;
    parent = w->parent;
    id = w->id;
    // Single selection: selecting an item deselects the others.
    const bool single = (w->style & LVS_SINGLESEL) && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED);
    for (int k = 0; k < static_cast<int>(w->rows.size()); ++k) {
      ListRow& row = w->rows[static_cast<size_t>(k)];
      UINT next = row.state;
      if (item < 0 || k == item) next = (row.state & ~mask) | (state & mask);
      else if (single) next = row.state & ~static_cast<UINT>(LVIS_SELECTED);
      if (next != row.state) changes.push_back({k, row.state, next, row.param}), row.state = next;
    }
  }
  if (!changes.empty()) Changed();
  for (const Change& c : changes) {
    NMLISTVIEW nm = {};
    nm.hdr = {h, static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
    nm.iItem = c.item;
    nm.uNewState = c.newState;
    nm.uOldState = c.oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = c.param;
    if (parent) SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
  }
}

// A click on a button: automatic check boxes and radio buttons change
// their state first, then the parent hears BN_CLICKED.
void Click(HWND h) {
  std::vector<HWND> uncheck;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    if (!w || !w->enabled) return;
    // Only automatic styles change state here; other buttons just notify.
    switch (w->style & BS_TYPEMASK) {
      case BS_AUTOCHECKBOX: w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
      // A three-state button cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
      case BS_AUTO3STATE: w->check = (w->check + 1) % 3; break;
      case BS_AUTORADIOBUTTON: {
        w->check = BST_CHECKED;
        // The other automatic radio buttons of its group.
        Window* p = Find(w->parent);
        if (!p) break;
        auto me = std::find(p->children.begin(), p->children.end(), h);
        auto groupStart = me;
        // Walks back to the nearest earlier sibling with WS_GROUP, or to the first child.
        while (groupStart != p->children.begin()) {
          Window* cw = Find(*groupStart);
          if (cw && (cw->style & WS_GROUP)) break;
          --groupStart;
        }
        for (auto it = groupStart; it != p->children.end(); ++it) {
          Window* cw = Find(*it);
          if (!cw) continue;
          // The group ends at the next sibling that has WS_GROUP.
          if (it != groupStart && (cw->style & WS_GROUP)) break;
          if (*it != h && KindOf(*cw) == Ctl::Button && (cw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            cw->check = BST_UNCHECKED;
          }
        }
        break;
      }
      default: break;
    }
  }
  // The change is published and the parent told only after the lock is released.
  Changed();
  Notify(h, BN_CLICKED);
}

void SetBuddyText(HWND buddy, int pos) {
  if (buddy) SetWindowTextW(buddy, FromUtf8(std::to_string(pos)).c_str());
}

}  // namespace

// Class names match case-insensitively; any other class is Ctl::None.
Ctl KindOf(const Window& w) {
  static const std::pair<const char16_t*, Ctl> kinds[] = {
      {u"Button", Ctl::Button},        {u"Static", Ctl::Static},        {u"Edit", Ctl::Edit},
      {u"ComboBox", Ctl::Combo},       {u"ListBox", Ctl::List},         {u"SysListView32", Ctl::ListView},
      {u"msctls_updown32", Ctl::UpDown}, {u"msctls_trackbar32", Ctl::Trackbar}};
  for (const auto& [name, kind] : kinds)
    if (EqualNoCase(w.cls, name)) return kind;
  return Ctl::None;
}

// State messages are answered under the UI lock. Messages that notify or click are handled after
// the lock is released, and anything left over goes to DefWindowProcW.
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Ctl kind;
  DWORD style;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    if (!w) return 0;
    kind = KindOf(*w);
    style = w->style;
    bool handled = false;
    LRESULT r = 0;
    switch (kind) {
      case Ctl::Button: r = ButtonProc(*w, h, msg, wp, lp, &handled); break;
      case Ctl::Static: r = StaticProc(*w, msg, wp, lp, &handled); break;
      case Ctl::Edit: r = EditProc(*w, msg, wp, lp, &handled); break;
      case Ctl::Combo: r = ListMessage(*w, kCombo, true, msg, wp, lp, &handled); break;
      case Ctl::List: r = ListMessage(*w, kList, false, msg, wp, lp, &handled); break;
      case Ctl::ListView: r = ListViewProc(*w, msg, wp, lp, &handled); break;
      case Ctl::UpDown: r = UpDownProc(*w, msg, wp, lp, &handled); break;
      case Ctl::Trackbar: r = TrackbarProc(*w, msg, wp, lp, &handled); break;
      case Ctl::None: break;
    }
    if (handled) return r;
    // lp = -1 sets or clears the selection of every item.
    if (kind == Ctl::List && msg == LB_SETSEL) {
      const int i = static_cast<int>(lp);
      for (size_t k = 0; k < w->items.size(); ++k)
        if (i < 0 || static_cast<int>(k) == i) w->items[k].selected = wp != 0;
      Changed();
      return 0;
    }
    if (kind == Ctl::List && msg == LB_GETSEL) {
      const int i = static_cast<int>(wp);
      return i < 0 || i >= static_cast<int>(w->items.size()) ? LB_ERR : w->items[static_cast<size_t>(i)].selected;
    }
    // CB_LIMITTEXT reaches this point because ListMessage does not handle it.
    if ((kind == Ctl::Edit || kind == Ctl::Combo) && (msg == EM_LIMITTEXT || msg == CB_LIMITTEXT)) {
      w->limit = wp ? static_cast<UINT>(wp) : 0x7FFFFFFE;
      return TRUE;
    }
  }
  switch (msg) {
    case BM_CLICK:
      if (kind == Ctl::Button) Click(h);
      return 0;
    case WM_KEYUP:
      // Space on a focused button or check box is a click.
      if (kind == Ctl::Button && wp == VK_SPACE && (style & BS_TYPEMASK) != BS_GROUPBOX) Click(h);
      return 0;
    case LVM_SETITEMSTATE: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (kind != Ctl::ListView || !it) return FALSE;
      SetListViewState(h, static_cast<int>(wp), it->state, it->stateMask);
      return TRUE;
    }
    case WM_SETTEXT: {
      // The text is stored by DefWindowProcW before the notifications, so handlers read the new
      // text.
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      // Single-line edits report a changed text even when the program set it.
      if (kind == Ctl::Edit && !(style & ES_MULTILINE)) {
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
      }
      return r;
    }
    case WM_PAINT:
      if (kind == Ctl::Button && (style & BS_TYPEMASK) == BS_OWNERDRAW) {
        PaintOwnerDrawn(h, ODT_BUTTON);
        return 0;
      }
      if (kind == Ctl::Static && (style & SS_TYPEMASK) == SS_OWNERDRAW) {
        PaintOwnerDrawn(h, ODT_STATIC);
        return 0;
      }
      break;
    // Returning 1 reports the background as erased.
    case WM_ERASEBKGND: return 1;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void RegisterControlClasses() {
  for (const char16_t* name : {u"Button", u"Static", u"Edit", u"ComboBox", u"ListBox", u"SysListView32",
                               u"msctls_updown32", u"msctls_trackbar32"}) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // CS_GLOBALCLASS makes these classes usable from any module.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = ControlProc;
    wc.lpszClassName = name;
    RegisterClassInternal(wc);
  }
}

// Takes a snapshot of the control under the lock, then acts without holding it. Returns whether
// the action applied to this kind of control.
bool UserAction(HWND h, const std::string& action, const std::string& value) {
  Ctl kind;
  DWORD style;
  HWND parent, buddy;
  LONG_PTR id;
  UINT limit;
  int pos, lo, hi;
  bool dialog;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    if (!w) return false;
    // A close request is still accepted from a disabled control.
    if (!w->enabled && action != "close") return false;  // disabled controls ignore the user
    kind = KindOf(*w);
    style = w->style;
    parent = w->parent;
    buddy = w->buddy;
    id = w->id;
    limit = w->limit;
    pos = w->pos;
    lo = w->rangeMin, hi = w->rangeMax;
    dialog = w->dialog;
  }
  long long number = 0;
  try {
    // An empty or non-numeric value gives 0; stoll reads a leading number, so "12abc" gives 12.
    number = value.empty() ? 0 : std::stoll(value);
  } catch (...) {
    number = 0;
  }
  if (action == "close") {
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  // Keys are passed on only for dialog windows.
  if (action == "key") return dialog && PostKey(h, value);
  if (action == "focus") {
    // The user put the focus on a control (a click, the mouse in a field).
    const bool takesFocus = kind != Ctl::None && kind != Ctl::Static &&
                            !(kind == Ctl::Button && (style & BS_TYPEMASK) == BS_GROUPBOX);
    if (!takesFocus || !IsWindowVisible(h)) return false;
    SetFocus(h);
    return true;
  }
  if (action == "click") {
    if (kind == Ctl::Button) Click(h);
    else if (kind == Ctl::Static && (style & SS_NOTIFY)) Notify(h, STN_CLICKED);
    else return dialog ? false : kind == Ctl::Static;
    return true;
  }
  if (action == "text" && (kind == Ctl::Edit || kind == Ctl::Combo)) {
    std::u16string text = FromUtf8(value);
    // The limit counts UTF-16 units.
    if (limit && text.size() > limit) text.resize(limit);  // the limit stops the typing
    // Going straight to DefWindowProcW skips ControlProc's WM_SETTEXT, which would send EN_UPDATE
    // and EN_CHANGE itself; they are sent exactly once below.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (kind == Ctl::Edit) {
      Notify(h, EN_UPDATE);
      Notify(h, EN_CHANGE);
    } else {
      Notify(h, CBN_EDITCHANGE);
    }
    return true;
  }
  if (action == "select" && (kind == Ctl::Combo || kind == Ctl::List)) {
    const LRESULT count = SendMessageW(h, kind == Ctl::Combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    // The index must name an existing item; -1 does not clear the selection here.
    if (number < 0 || number >= count) return false;  // no such item to choose
    SendMessageW(h, kind == Ctl::Combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(number), 0);
    if (kind == Ctl::Combo) {
      // A combo box reports SELENDOK first, then SELCHANGE, in that order.
      Notify(h, CBN_SELENDOK);
      Notify(h, CBN_SELCHANGE);
    } else if (style & LBS_NOTIFY) {
      Notify(h, LBN_SELCHANGE);
    }
    return true;
  }
  if (action == "select" && kind == Ctl::ListView) {
    SetListViewState(h, static_cast<int>(number), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return true;
  }
  if (action == "pos" && kind == Ctl::Trackbar) {
    // The position is clamped before TBM_SETPOS so the scroll messages carry the value actually
    // stored.
    const int p = std::clamp(static_cast<int>(number), lo, std::max(lo, hi));
    SendMessageW(h, TBM_SETPOS, TRUE, p);
    const UINT scroll = (style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // The parent sees the thumb position first and then the end of tracking.
    SendMessageW(parent, scroll, MAKEWPARAM(TB_THUMBPOSITION, p), reinterpret_cast<LPARAM>(h));
    SendMessageW(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(h));
    return true;
  }
  if (action == "delta" && kind == Ctl::UpDown) {
    // The range may run downwards (UDM_SETRANGE with max below min).
    const int step = (number < 0 ? -1 : 1) * (hi >= lo ? 1 : -1);
    NMUPDOWN nm = {};
    nm.hdr = {h, static_cast<UINT_PTR>(id), UDN_DELTAPOS};
    nm.iPos = pos;
    nm.iDelta = step;
    // A nonzero reply from the parent cancels the change.
    if (SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm))) return true;
    const int a = std::min(lo, hi), b = std::max(lo, hi);
    int next = pos + step;
    // Example with range 0..10 and position 10 stepping +1: UDS_WRAP gives 0, otherwise the
    // position stays 10.
    if (next < a || next > b) next = (style & UDS_WRAP) ? (next < a ? b : a) : std::clamp(next, a, b);
    SendMessageW(h, UDM_SETPOS32, 0, next);
    // With UDS_SETBUDDYINT, the buddy shows the new position as decimal text.
    if (style & UDS_SETBUDDYINT) SetBuddyText(buddy, next);
    const UINT scroll = (style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    SendMessageW(parent, scroll, MAKEWPARAM(4 /* SB_THUMBPOSITION */, next), reinterpret_cast<LPARAM>(h));
    return true;
  }
  return false;
}

}  // namespace plat::ui
