// Paths and lines: path objects built by the application side and their
// enumeration (PATHOBJ_vEnumStart, PATHOBJ_bEnum, PATHOBJ_vGetBounds), and
// the services that draw them: EngFillPath, EngStrokePath,
// EngStrokeAndFillPath and EngLineTo. Areas and wide lines are rasterised by
// Cairo without anti-aliasing into a 1-bit coverage mask (a pixel is covered
// when its centre is inside); cosmetic lines are one pixel wide, drawn from
// point to point with the last pixel left out. The mask is then combined
// with the brush and mix through the clip.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine.h"

namespace eng {

// The PATHOBJ is the first member, so the PATHOBJ address handed out by EngHost_CreatePath is the
// Path address that PathFromObj casts back. A figure is a start point followed by runs of
// segments. Consecutive points of the same kind are stored in one Seg.
struct Path {
  PATHOBJ po{};
  struct Seg {
    bool bez = false;
    std::vector<POINTFIX> pts;
  };
  struct Fig {
    POINTFIX start{};
    std::vector<Seg> segs;
    bool closed = false;
  };
  std::vector<Fig> figs;
  // Enumeration records, built at PATHOBJ_vEnumStart.
  struct Rec {
    // A PD_* mask describing this record's points to the enumerator.
    FLONG flags;
    std::vector<POINTFIX> pts;
  };
  std::vector<Rec> recs;
  // The index of the next record that PATHOBJ_bEnum returns.
  size_t cursor = 0;
  // Cleared by every edit (through Update) so that the next PATHOBJ_bEnum rebuilds the records
  // first.
  bool enumerated = false;

  // Lines count one curve per point and Béziers one per three points. PO_ALL_INTEGERS holds while
  // every coordinate is a multiple of 16 in 28.4 fixed point. For example, 0x30 is pixel 3, but
  // 0x38 clears the flag.
  void Update() {
    ULONG curves = 0;
    bool bez = false, ints = true;
    for (const Fig& f : figs) {
      if ((f.start.x & 15) || (f.start.y & 15)) ints = false;
      for (const Seg& s : f.segs) {
        curves += s.bez ? (ULONG)s.pts.size() / 3 : (ULONG)s.pts.size();
        bez |= s.bez;
        for (const POINTFIX& p : s.pts)
          if ((p.x & 15) || (p.y & 15)) ints = false;
      }
    }
    po.cCurves = curves;
    po.fl = (bez ? PO_BEZIERS : 0) | (ints ? PO_ALL_INTEGERS : 0);
    enumerated = false;
  }
};

Path* PathFromObj(PATHOBJ* ppo) { return IsLive(ppo, Kind::Path) ? reinterpret_cast<Path*>(ppo) : nullptr; }

namespace {
// A figure of the path as flat points (Béziers subdivided), for cosmetic lines.
struct FlatFig {
  std::vector<POINTFIX> pts;
  bool closed = false;
};

// The step count comes from the control polygon's length: FIX units divided by 16 give pixels, and
// dividing by 2 gives about one step per two pixels, clamped to 2..512. A 320-unit polygon (20 px)
// gives 10 steps. Points are appended after p0, ending exactly at p3.
void FlattenBezier(POINTFIX p0, POINTFIX c1, POINTFIX c2, POINTFIX p3, std::vector<POINTFIX>* out) {
  double len = std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
               std::hypot(p3.x - c2.x, p3.y - c2.y);
  int n = std::clamp((int)(len / 16 / 2), 2, 512);
  for (int i = 1; i <= n; ++i) {
    double t = (double)i / n, u = 1 - t;
    double x = u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x;
    double y = u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y;
    out->push_back(POINTFIX{(FIX)std::lround(x), (FIX)std::lround(y)});
  }
}

// Reads any PATHOBJ through its enumeration.
std::vector<FlatFig> Flatten(PATHOBJ* ppo) {
  // Flatten restarts the path's enumeration, so any enumeration a caller had in progress starts
  // over.
  std::vector<FlatFig> figs;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  do {
    pd = PATHDATA{};
    more = PATHOBJ_bEnum(ppo, &pd);
    // A record without points is skipped. The do-while still honours `more`, so the loop does not
    // stop early.
    if (!pd.count || !pd.pptfx) continue;
    ULONG i = 0;
    // A first record lacking PD_BEGINSUBPATH still opens a figure, at its first point.
    if ((pd.flags & PD_BEGINSUBPATH) || figs.empty()) {
      figs.emplace_back();
      figs.back().pts.push_back(pd.pptfx[0]);
      i = 1;
    }
    FlatFig& f = figs.back();
    if (pd.flags & PD_BEZIERS) {
      // Each Bézier starts from the figure's current last point. A trailing group of fewer than
      // three points is dropped.
      for (; i + 3 <= pd.count; i += 3) {
        POINTFIX p0 = f.pts.back();
        FlattenBezier(p0, pd.pptfx[i], pd.pptfx[i + 1], pd.pptfx[i + 2], &f.pts);
      }
    } else {
      for (; i < pd.count; ++i) f.pts.push_back(pd.pptfx[i]);
    }
    if (pd.flags & PD_CLOSEFIGURE) f.closed = true;
  } while (more);
  return figs;
}

void AddToCairo(cairo_t* cr, PATHOBJ* ppo) {
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  bool open = false;
  do {
    pd = PATHDATA{};
    more = PATHOBJ_bEnum(ppo, &pd);
    if (!pd.count || !pd.pptfx) continue;
    ULONG i = 0;
    // FIX coordinates carry 4 fractional bits, so dividing by 16 gives pixels.
    auto X = [&](ULONG k) { return pd.pptfx[k].x / 16.0; };
    auto Y = [&](ULONG k) { return pd.pptfx[k].y / 16.0; };
    if ((pd.flags & PD_BEGINSUBPATH) || !open) {
      cairo_move_to(cr, X(0), Y(0));
      open = true;
      i = 1;
    }
    if (pd.flags & PD_BEZIERS) {
      for (; i + 3 <= pd.count; i += 3) cairo_curve_to(cr, X(i), Y(i), X(i + 1), Y(i + 1), X(i + 2), Y(i + 2));
    } else {
      for (; i < pd.count; ++i) cairo_line_to(cr, X(i), Y(i));
    }
    if (pd.flags & PD_CLOSEFIGURE) cairo_close_path(cr);
    // After a subpath ends, the next record must begin with a move_to even if it lacks
    // PD_BEGINSUBPATH.
    if (pd.flags & PD_ENDSUBPATH) open = false;
  } while (more);
}

// The area drawing may touch: the path bounds grown by `grow` pixels, cut to
// the surface and the clip bounds.
bool DrawArea(SURFOBJ* pso, CLIPOBJ* pco, PATHOBJ* ppo, double grow, RECTL* out) {
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  if (b.xLeft > b.xRight) return false;
  // The margins of 1 pixel on the left and top and 2 on the right and bottom cover rounding at the
  // edges. For example, xLeft = 160 (10 px) with grow 2 gives floor(8) - 1 = 7.
  RECTL r{(LONG)std::floor(b.xLeft / 16.0 - grow) - 1, (LONG)std::floor(b.yTop / 16.0 - grow) - 1,
          (LONG)std::ceil(b.xRight / 16.0 + grow) + 2, (LONG)std::ceil(b.yBottom / 16.0 + grow) + 2};
  if (!Intersect(r, SurfaceRect(pso), &r)) return false;
  // Clip bounds count only for a non-trivial clip. A trivial clip leaves the surface rectangle as
  // the limit.
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(r, pco->rclBounds, &r)) return false;
  *out = r;
  return true;
}

// Converts Cairo's A1 rows (least significant bit first on this machine)
// into a mask with the leftmost pixel in the most significant bit.
bool MaskFromCairo(cairo_surface_t* cs, const RECTL& rc, Mask* m) {
  // Flushing makes Cairo's pending drawing visible in the data read below.
  cairo_surface_flush(cs);
  // rev maps bit k to bit 7 - k. For example, 0x01 becomes 0x80 and 0x06 becomes 0x60.
  static BYTE rev[256];
  static bool init = false;
  if (!init) {
    for (int i = 0; i < 256; ++i) {
      BYTE r = 0;
      for (int k = 0; k < 8; ++k)
        if (i & (1 << k)) r |= (BYTE)(0x80 >> k);
      rev[i] = r;
    }
    init = true;
  }
  LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  m->rc = rc;
  m->bm.reset(new TempBitmap(w, h, BMF_1BPP, 0));
  const BYTE* data = cairo_image_surface_get_data(cs);
  int stride = cairo_image_surface_get_stride(cs);
  // Only the bytes that hold the w pixels are copied. Bits past w in the last byte fall in the
  // mask row's padding.
  LONG bytes = (w + 7) / 8;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* s = data + (size_t)y * stride;
    BYTE* d = m->bm->Row(y);
    for (LONG i = 0; i < bytes; ++i) d[i] = rev[s[i]];
  }
  return true;
}

enum class Op { Fill, Stroke };

// The drawing area grows by the line width for strokes, and by six times the width with miter
// joins so that miter points fit. Fills grow by 0. Returns false when nothing is visible or Cairo
// cannot make the surface.
bool CairoMask(SURFOBJ* pso, CLIPOBJ* pco, PATHOBJ* ppo, Op op, FLONG fillMode, const LINEATTRS* la, Mask* m) {
  double width = 1;
  if (op == Op::Stroke && la) width = la->elWidth.e > 0 ? la->elWidth.e : 1;
  RECTL rc;
  if (!DrawArea(pso, pco, ppo, op == Op::Stroke ? width * (la && la->iJoin == JOIN_MITER ? 6 : 1) : 0, &rc))
    return false;
  LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Cairo creates image surfaces cleared to 0, so every pixel starts uncovered.
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
  if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cs);
    return false;
  }
  cairo_t* cr = cairo_create(cs);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The translation puts device pixel (rc.left, rc.top) at mask pixel (0,0).
  cairo_translate(cr, -rc.left, -rc.top);
  AddToCairo(cr, ppo);
  if (op == Op::Fill) {
    cairo_set_fill_rule(cr, fillMode == FP_WINDINGMODE ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, width);
    ULONG cap = la ? la->iEndCap : ENDCAP_ROUND, join = la ? la->iJoin : JOIN_ROUND;
    cairo_set_line_cap(cr, cap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                           : cap == ENDCAP_BUTT ? CAIRO_LINE_CAP_BUTT
                                                : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, join == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                            : join == JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                 : CAIRO_LINE_JOIN_ROUND);
    // Cairo's own miter limit stays in force unless the attributes give one above 1.
    if (la && la->eMiterLimit > 1) cairo_set_miter_limit(cr, la->eMiterLimit);
    // Fewer than 64 entries fit d. A pattern of all zeros would never draw, so it leaves the line
    // solid.
    if (la && (la->fl & LA_STYLED) && la->cstyle && la->pstyle && la->cstyle < 64) {
      double d[64];
      bool any = false;
      for (ULONG i = 0; i < la->cstyle; ++i) {
        d[i] = std::max(0.0, (double)la->pstyle[i].e);
        any |= d[i] > 0;
      }
      if (any) {
        // With a gap first the pattern starts one element in.
        double offset = (la->fl & LA_STARTGAP) ? d[0] : 0;
        // The style state shifts the pattern further, so a line continues a pattern already in
        // progress.
        cairo_set_dash(cr, d, (int)la->cstyle, offset + la->elStyleState.e);
      }
    }
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  // MaskFromCairo builds the mask from the surface before the surface is destroyed.
  bool ok = MaskFromCairo(cs, rc, m);
  cairo_surface_destroy(cs);
  return ok;
}

// Style of a cosmetic line: lengths in pixels, alternating on and off.
struct CosmeticStyle {
  std::vector<LONG> dash;  // empty: solid
  bool alternate = false;
  bool startGap = false;
  LONG pos = 0;            // pixels into the pattern
  bool On() {
    // Alternate lines light every other pixel, starting with the first.
    if (alternate) return (pos++ & 1) == 0;
    if (dash.empty()) return true;
    LONG total = 0;
    for (LONG d : dash) total += d;
    if (total <= 0) return true;
    LONG p = pos++ % total;
    bool on = !startGap;
    for (LONG d : dash) {
      if (p < d) return on;
      p -= d;
      on = !on;
    }
    return on;
  }
};

// Pixels of a one-pixel line from (x0, y0) to (x1, y1), the end left out.
template <class F>
void Bresenham(LONG x0, LONG y0, LONG x1, LONG y1, F plot) {
  // This is the integer error-term line walk, with dy kept negative. The loop ends on reaching the
  // end point without plotting it, so a zero-length line plots nothing.
  LONG dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  LONG sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  LONG err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    plot(x0, y0);
    LONG e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

// The mask rectangle spans the rounded points, one pixel past the maximum on each axis, cut to the
// surface and clip bounds. plot checks each pixel against it because lines run past those cuts.
bool CosmeticMask(SURFOBJ* pso, CLIPOBJ* pco, const std::vector<FlatFig>& figs, CosmeticStyle style, Mask* m) {
  LONG minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
  for (const FlatFig& f : figs)
    for (const POINTFIX& p : f.pts) {
      LONG x = FXTOLROUND(p.x), y = FXTOLROUND(p.y);
      minx = std::min(minx, x); maxx = std::max(maxx, x);
      miny = std::min(miny, y); maxy = std::max(maxy, y);
    }
  if (minx > maxx) return false;
  RECTL rc{minx, miny, maxx + 1, maxy + 1};
  if (!Intersect(rc, SurfaceRect(pso), &rc)) return false;
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(rc, pco->rclBounds, &rc)) return false;
  m->rc = rc;
  m->bm.reset(new TempBitmap(rc.right - rc.left, rc.bottom - rc.top, BMF_1BPP, 0));
  auto plot = [&](LONG x, LONG y) {
    bool on = style.On();
    if (on && x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom)
      WritePixel(m->bm->Row(y - rc.top), x - rc.left, 1, 1);
  };
  for (const FlatFig& f : figs) {
    std::vector<POINTFIX> pts = f.pts;
    // A closed figure repeats its start point, so the closing edge is drawn.
    if (f.closed && pts.size() > 1) pts.push_back(pts.front());
    // Each edge leaves out its end pixel, which is the next edge's first, so joints are not
    // plotted twice. The one style object runs on across edges and figures.
    for (size_t i = 1; i < pts.size(); ++i)
      Bresenham(FXTOLROUND(pts[i - 1].x), FXTOLROUND(pts[i - 1].y), FXTOLROUND(pts[i].x), FXTOLROUND(pts[i].y),
                plot);
  }
  return true;
}

// Each style length is scaled by denStyleStep / xStyleStep of the surface's device, with a minimum
// of 1 pixel. For example, 2 units with den 3 and step 1 give 6 pixels. Without a device, units
// are pixels.
CosmeticStyle StyleFor(SURFOBJ* pso, const LINEATTRS* la) {
  CosmeticStyle st;
  if (!la) return st;
  if (la->fl & LA_ALTERNATE) {
    st.alternate = true;
    return st;
  }
  if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle && la->cstyle < 64) {
    // Cosmetic styles count in style units of denStyleStep / xStyleStep pixels.
    LONG den = 1, step = 1;
    Surface* s = SurfaceFromObj(pso);
    if (Device* d = s ? DeviceFromHandle(s->hdev) : nullptr) {
      if (d->gi.denStyleStep > 0) den = d->gi.denStyleStep;
      if (d->gi.xStyleStep > 0) step = d->gi.xStyleStep;
    }
    for (ULONG i = 0; i < la->cstyle; ++i) st.dash.push_back(std::max<LONG>(1, la->pstyle[i].l * den / step));
    st.startGap = (la->fl & LA_STARTGAP) != 0;
  }
  return st;
}

// Only geometric lines go through Cairo. Everything else is drawn as a cosmetic line.
bool IsWide(const LINEATTRS* la) { return la && (la->fl & LA_GEOMETRIC); }
}  // namespace

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  // The builder emits one record per Seg, and a figure's first record gets the start point
  // prepended with PD_BEGINSUBPATH. A figure with only a start point becomes a one-point record.
  // The figure's last record gets PD_ENDSUBPATH, plus PD_CLOSEFIGURE when closed. The first record
  // of the path carries PD_RESETSTYLE.
  Path* p = PathFromObj(ppo);
  if (!p) return;
  p->recs.clear();
  for (const Path::Fig& f : p->figs) {
    size_t first = p->recs.size();
    if (f.segs.empty()) {
      p->recs.push_back(Path::Rec{PD_BEGINSUBPATH, {f.start}});
    }
    for (size_t i = 0; i < f.segs.size(); ++i) {
      const Path::Seg& seg = f.segs[i];
      Path::Rec r{(FLONG)(seg.bez ? PD_BEZIERS : 0), {}};
      r.pts.reserve(seg.pts.size() + 1);
      if (i == 0) {
        r.flags |= PD_BEGINSUBPATH;
        r.pts.push_back(f.start);
      }
      for (const POINTFIX& q : seg.pts) r.pts.push_back(q);
      p->recs.push_back(std::move(r));
    }
    if (p->recs.size() > first) {
      p->recs.back().flags |= PD_ENDSUBPATH;
      if (f.closed) p->recs.back().flags |= PD_CLOSEFIGURE;
    }
  }
  if (!p->recs.empty()) p->recs.front().flags |= PD_RESETSTYLE;
  p->cursor = 0;
  p->enumerated = true;
}

BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* p = PathFromObj(ppo);
  if (!p || !ppd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An edited or never-started path is enumerated from the beginning.
  if (!p->enumerated) PATHOBJ_vEnumStart(ppo);
  // Past the last record the caller gets an empty record and FALSE.
  if (p->cursor >= p->recs.size()) {
    ppd->flags = 0;
    ppd->count = 0;
    ppd->pptfx = nullptr;
    return FALSE;
  }
  Path::Rec& r = p->recs[p->cursor++];
  ppd->flags = r.flags;
  ppd->count = (ULONG)r.pts.size();
  ppd->pptfx = r.pts.data();
  // FALSE comes with the last record's data, so callers must use pd before stopping. pptfx points
  // into recs, which the next PATHOBJ_vEnumStart clears.
  return p->cursor < p->recs.size();
}

VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  if (!prectfx) return;
  Path* p = PathFromObj(ppo);
  // An empty or unknown path yields the all-zero rectangle instead of inverted bounds.
  RECTFX b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  auto add = [&](const POINTFIX& q) {
    b.xLeft = std::min(b.xLeft, q.x);
    b.yTop = std::min(b.yTop, q.y);
    b.xRight = std::max(b.xRight, q.x);
    b.yBottom = std::max(b.yBottom, q.y);
  };
  if (p)
    for (const Path::Fig& f : p->figs) {
      add(f.start);
      for (const Path::Seg& s : f.segs)
        for (const POINTFIX& q : s.pts) add(q);
    }
  if (b.xLeft > b.xRight) b = RECTFX{0, 0, 0, 0};
  *prectfx = b;
}

// Registering the path lets PathFromObj accept the returned PATHOBJ address.
PATHOBJ* EngHost_CreatePath(void) {
  auto* p = new Path();
  Register(p, Kind::Path);
  return &p->po;
}

// The path is unregistered before deletion, so later calls with this address fail the IsLive
// check.
VOID EngHost_DeletePath(PATHOBJ* ppo) {
  Path* p = PathFromObj(ppo);
  if (!p) return;
  Unregister(p);
  delete p;
}

BOOL EngHost_PathMoveTo(PATHOBJ* ppo, POINTFIX pt) {
  Path* p = PathFromObj(ppo);
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An open figure that still holds only a start point is replaced, so repeated moves leave no
  // stray points.
  if (!p->figs.empty() && p->figs.back().segs.empty() && !p->figs.back().closed) p->figs.pop_back();
  p->figs.emplace_back();
  p->figs.back().start = pt;
  p->Update();
  return TRUE;
}

namespace {
// Bézier input must come in groups of three points: two controls and an end.
BOOL AddSegs(PATHOBJ* ppo, const POINTFIX* ppt, ULONG c, bool bez) {
  Path* p = PathFromObj(ppo);
  if (!p || !ppt || c == 0 || (bez && c % 3)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With no figure yet the new figure starts at (0,0). After a closed figure it starts at that
  // figure's start point.
  if (p->figs.empty() || p->figs.back().closed) {
    // Drawing on from a closed figure starts a new one at its start point.
    POINTFIX start = p->figs.empty() ? POINTFIX{0, 0} : p->figs.back().start;
    p->figs.emplace_back();
    p->figs.back().start = start;
  }
  Path::Fig& f = p->figs.back();
  // Points of the same kind as the last Seg extend it. A change of kind opens a new Seg.
  if (f.segs.empty() || f.segs.back().bez != bez) f.segs.push_back(Path::Seg{bez, {}});
  f.segs.back().pts.insert(f.segs.back().pts.end(), ppt, ppt + c);
  p->Update();
  return TRUE;
}
}  // namespace

BOOL EngHost_PathLineTo(PATHOBJ* ppo, const POINTFIX* ppt, ULONG c) { return AddSegs(ppo, ppt, c, false); }
BOOL EngHost_PathBezierTo(PATHOBJ* ppo, const POINTFIX* ppt, ULONG c) { return AddSegs(ppo, ppt, c, true); }

BOOL EngHost_PathCloseFigure(PATHOBJ* ppo) {
  Path* p = PathFromObj(ppo);
  if (!p || p->figs.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  p->figs.back().closed = true;
  p->Update();
  return TRUE;
}

BOOL EngHost_PathAddEllipse(PATHOBJ* ppo, const RECTFX* r) {
  if (!PathFromObj(ppo) || !r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The ellipse is four quarter-arc Béziers starting at the rightmost point. With y growing
  // downwards, the second point lies at the bottom. k is the standard control-point factor that
  // approximates a quarter circle with a cubic.
  double cx = (r->xLeft + r->xRight) / 2.0, cy = (r->yTop + r->yBottom) / 2.0;
  double rx = (r->xRight - r->xLeft) / 2.0, ry = (r->yBottom - r->yTop) / 2.0;
  const double k = 0.5522847498;
  auto P = [](double x, double y) { return POINTFIX{(FIX)std::lround(x), (FIX)std::lround(y)}; };
  EngHost_PathMoveTo(ppo, P(cx + rx, cy));
  POINTFIX b[12] = {P(cx + rx, cy + k * ry), P(cx + k * rx, cy + ry), P(cx, cy + ry),
                    P(cx - k * rx, cy + ry), P(cx - rx, cy + k * ry), P(cx - rx, cy),
                    P(cx - rx, cy - k * ry), P(cx - k * rx, cy - ry), P(cx, cy - ry),
                    P(cx + k * rx, cy - ry), P(cx + rx, cy - k * ry), P(cx + rx, cy)};
  EngHost_PathBezierTo(ppo, b, 12);
  Path* p = PathFromObj(ppo);
  p->po.fl |= PO_ELLIPSE;
  return EngHost_PathCloseFigure(ppo);
}

BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
  if (!pso || !ppo || !pbo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Mask m;
  // No visible area, or a Cairo failure, counts as success with nothing drawn.
  if (!CairoMask(pso, pco, ppo, Op::Fill, flOptions, nullptr, &m)) return TRUE;
  return PaintMask(pso, pco, pbo, pptlBrushOrg, mix, m);
}

BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  (void)pxo;
  if (!pso || !ppo || !pbo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Mask m;
  bool ok;
  // Geometric lines are rasterised by Cairo at their width. Others are one-pixel lines with
  // cosmetic styling.
  if (IsWide(plineattrs))
    ok = CairoMask(pso, pco, ppo, Op::Stroke, 0, plineattrs, &m);
  else
    ok = CosmeticMask(pso, pco, Flatten(ppo), StyleFor(pso, plineattrs), &m);
  if (!ok) return TRUE;
  return PaintMask(pso, pco, pbo, pptlBrushOrg, mix, m);
}

BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
  // The fill runs first and the stroke second, both with mixFill. A failed fill skips the stroke.
  if (pboFill && !EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
  if (pboStroke && !EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill)) return FALSE;
  return TRUE;
}

BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
  (void)prclBounds;
  if (!pso || !pbo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FlatFig f;
  f.pts = {POINTFIX{LTOFX(x1), LTOFX(y1)}, POINTFIX{LTOFX(x2), LTOFX(y2)}};
  Mask m;
  // A plain unstyled line leaves out its last pixel. It passes no brush origin.
  if (!CosmeticMask(pso, pco, {f}, CosmeticStyle(), &m)) return TRUE;
  return PaintMask(pso, pco, pbo, nullptr, mix, m);
}

WINAPI_END
