// Clip objects: trivial, single-rectangle and complex regions, their
// rectangle enumeration (CLIPOBJ_cEnumStart / CLIPOBJ_bEnum) and the
// application side's factory that turns any list of rectangles into a
// region of non-overlapping rectangles in bands from top to bottom.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "engine.h"

namespace eng {

namespace {
// Registered wrapper whose co is what callers receive. rects is filled only for complex regions.
// order and cursor hold the state of one enumeration, from CLIPOBJ_cEnumStart through
// CLIPOBJ_bEnum.
struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // complex regions: bands top to bottom, left to right
  std::vector<RECTL> order;  // enumeration order of the current enumeration
  size_t cursor = 0;
};
// Source of iUniq values. Being atomic, concurrent creations each get a distinct value.
std::atomic<ULONG> g_clipUniq{1};

Clip* ClipFromObj(CLIPOBJ* pco) { return IsLive(pco, Kind::Clip) ? reinterpret_cast<Clip*>(pco) : nullptr; }

// Zero-width, zero-height and inverted rectangles all count as empty.
bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// Union of rectangles as y-x banded non-overlapping rectangles.
std::vector<RECTL> Normalize(const std::vector<RECTL>& in) {
  std::vector<RECTL> src;
  for (const RECTL& r : in)
    if (!Empty(r)) src.push_back(r);
  // Every distinct top and bottom becomes a band edge. Between two consecutive edges, the set of
  // rectangles covering the band does not change.
  std::vector<LONG> ys;
  for (const RECTL& r : src) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECTL> out;
  std::vector<std::pair<LONG, LONG>> prev;
  size_t prevStart = 0;
  LONG prevBottom = INT32_MIN;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    std::vector<std::pair<LONG, LONG>> iv;
    for (const RECTL& r : src)
      if (r.top <= y0 && r.bottom >= y1) iv.push_back({r.left, r.right});
    std::sort(iv.begin(), iv.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto& p : iv) {
      // Overlapping or touching spans merge; [0, 5) and [5, 9) become [0, 9).
      if (!merged.empty() && p.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, p.second);
      else
        merged.push_back(p);
    }
    // Identical spans in the band directly above, with no gap between, are grown downward. For
    // example, {0,0,10,5} and {0,5,10,8} end up as the single rectangle {0,0,10,8}.
    if (!merged.empty() && merged == prev && prevBottom == y0) {
      // Same spans as the band above: extend it.
      for (size_t k = prevStart; k < out.size(); ++k) out[k].bottom = y1;
    } else if (!merged.empty()) {
      prevStart = out.size();
      for (auto& p : merged) out.push_back(RECTL{p.first, y0, p.second, y1});
    }
    prev = merged;
    // An empty band resets prevBottom, so a later band cannot join one above a gap.
    prevBottom = merged.empty() ? INT32_MIN : y1;
  }
  return out;
}
}  // namespace

bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  // r is computed before out is written, so out may alias a or b. out is left untouched when the
  // result is empty.
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Empty(r)) return false;
  *out = r;
  return true;
}

// Trivial or null clips yield bounds itself. Complex regions yield each stored piece clipped to
// bounds. Everything else, including objects not created here, yields rclBounds clipped to bounds.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& bounds) {
  std::vector<RECTL> out;
  RECTL r;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    if (!Empty(bounds)) out.push_back(bounds);
    return out;
  }
  Clip* c = ClipFromObj(pco);
  if (pco->iDComplexity == DC_COMPLEX && c && !c->rects.empty()) {
    for (const RECTL& cr : c->rects)
      if (Intersect(cr, bounds, &r)) out.push_back(r);
    return out;
  }
  if (Intersect(pco->rclBounds, bounds, &r)) out.push_back(r);
  return out;
}

}  // namespace eng

using namespace eng;

namespace {
Clip* NewClip() {
  auto* c = new Clip();
  Register(c, Kind::Clip);
  return c;
}
}  // namespace

WINAPI_BEGIN

CLIPOBJ* APIENTRY EngCreateClip(void) {
  Clip* c = NewClip();
  // rclBounds stays zero; a trivial clip is never narrowed by its bounds in ClipRects.
  c->co.iDComplexity = DC_TRIVIAL;
  c->co.iFComplexity = FC_RECT;
  c->co.iMode = TC_RECTANGLES;
  return &c->co;
}

VOID APIENTRY EngDeleteClip(CLIPOBJ* pco) {
  Clip* c = ClipFromObj(pco);
  if (!c) return;
  Unregister(c);
  delete c;
}

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  (void)bAll;
  Clip* c = ClipFromObj(pco);
  // Only rectangle enumeration is supported; errors return 0xFFFFFFFF.
  if (!c || iType != CT_RECTANGLES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  c->order.clear();
  if (pco->iDComplexity == DC_COMPLEX && !c->rects.empty()) {
    // A copy is taken so that reordering leaves the stored bands intact. Rectangle and trivial
    // clips enumerate rclBounds alone, or nothing when it is empty.
    c->order = c->rects;
  } else if (!Empty(pco->rclBounds)) {
    c->order.push_back(pco->rclBounds);
  }
  // Stored order is right-down; other directions reorder the bands.
  bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
  bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
  if (up || left) {
    // Stable sort by top, then by left, each ascending or descending according to the direction.
    std::stable_sort(c->order.begin(), c->order.end(), [&](const RECTL& a, const RECTL& b) {
      if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
      return left ? a.left > b.left : a.left < b.left;
    });
  }
  c->cursor = 0;
  ULONG n = (ULONG)c->order.size();
  // Exceeding cLimit reports 0xFFFFFFFF, but the enumeration is still prepared and cursor reset.
  return (cLimit != 0 && n > cLimit) ? 0xFFFFFFFF : n;
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  Clip* c = ClipFromObj(pco);
  if (!c || !pul || cj < sizeof(ENUMRECTS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* er = reinterpret_cast<ENUMRECTS*>(pul);
  // The number of RECTLs that fit in cj bytes after the ENUMRECTS header.
  size_t cap = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  size_t n = std::min(cap, c->order.size() - c->cursor);
  for (size_t i = 0; i < n; ++i) memcpy(&er->arcl[0] + i, &c->order[c->cursor + i], sizeof(RECTL));
  er->c = (ULONG)n;
  c->cursor += n;
  // TRUE while rectangles remain. After the last batch it returns FALSE, and further calls return
  // c = 0.
  return c->cursor < c->order.size();
}

PATHOBJ* APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  (void)pco;
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

CLIPOBJ* EngHost_CreateClip(const RECTL* prcl, ULONG c, const RECTL* prclLimit) {
  if (c && !prcl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Clip* cl = NewClip();
  cl->co.iUniq = g_clipUniq.fetch_add(1);
  // 0 is skipped when the counter wraps around.
  if (cl->co.iUniq == 0) cl->co.iUniq = g_clipUniq.fetch_add(1);
  cl->co.iMode = TC_RECTANGLES;
  cl->co.iFComplexity = FC_RECT;
  if (!prcl && !prclLimit) {
    cl->co.iDComplexity = DC_TRIVIAL;
    // With neither rectangles nor a limit, the clip is trivial with bounds of plus or minus 2^27.
    cl->co.rclBounds = RECTL{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};
    return &cl->co;
  }
  std::vector<RECTL> region;
  if (prcl) {
    std::vector<RECTL> in;
    for (ULONG i = 0; i < c; ++i) {
      RECTL r = prcl[i];
      // Each rectangle is clipped to the limit, and those wholly outside it are dropped.
      if (prclLimit && !Intersect(r, *prclLimit, &r)) continue;
      in.push_back(r);
    }
    region = Normalize(in);
  } else if (!Empty(*prclLimit)) {
    region.push_back(*prclLimit);
  }
  // An empty region becomes a rectangle clip with empty bounds, so ClipRects yields nothing and no
  // drawing happens.
  if (region.empty()) {
    cl->co.iDComplexity = DC_RECT;
    cl->co.rclBounds = RECTL{0, 0, 0, 0};
  } else if (region.size() == 1) {
    cl->co.iDComplexity = DC_RECT;
    cl->co.rclBounds = region[0];
  } else {
    cl->co.iDComplexity = DC_COMPLEX;
    cl->co.iFComplexity = FC_COMPLEX;
    // rclBounds is the bounding box of every piece.
    RECTL b = region[0];
    for (const RECTL& r : region) {
      b.left = std::min(b.left, r.left);
      b.top = std::min(b.top, r.top);
      b.right = std::max(b.right, r.right);
      b.bottom = std::max(b.bottom, r.bottom);
    }
    cl->co.rclBounds = b;
    cl->rects = std::move(region);
  }
  return &cl->co;
}

VOID EngHost_DeleteClip(CLIPOBJ* pco) { EngDeleteClip(pco); }

BOOL EngHost_IsClipEmpty(CLIPOBJ* pco) {
  if (!pco) return FALSE;
  // A trivial clip is never empty, and neither is a null one.
  if (pco->iDComplexity == DC_TRIVIAL) return FALSE;
  return Empty(pco->rclBounds);
}

WINAPI_END
