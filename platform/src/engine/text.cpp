// Fonts and text: font objects for a face found through fontconfig and
// rendered by FreeType as 1-bit glyph bitmaps (FONTOBJ_cGetGlyphs with
// FO_GLYPHBITS, FONTOBJ_pifi), string objects with their glyph positions
// (STROBJ_vEnumStart, STROBJ_bEnum, STROBJ_bEnumPositionsOnly) and
// EngTextOut, which lays the glyph bitmaps into a coverage mask and fills it
// with the text brush.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine.h"

namespace eng {

namespace {
// FreeType's library object is shared; face creation and glyph loading are
// serialised through this lock.
std::mutex g_ftMu;
// Created by the first font creation that reaches FreeType, while g_ftMu is held, and never torn
// down here.
FT_Library g_ft = nullptr;
// Supplies FONTOBJ::iUniq; the first font gets 1.
std::atomic<ULONG> g_fontUniq{1};

// gd.gdf.pgb points into blob, so an entry must not move once built; the font keeps each entry
// behind a unique_ptr so rehashing its map leaves entries in place.
struct GlyphEntry {
  GLYPHDATA gd{};
  std::vector<BYTE> blob;  // GLYPHBITS header + rows
  FT_Vector advance{};     // 26.6, device space (y down)
};

// The registry key is the Font address while lookups use the FONTOBJ address, so fo must stay the
// first member. Glyphs are cached per glyph index for the font's whole life, and positions handed
// out by strings point into that cache.
struct Font {
  FONTOBJ fo{};
  FT_Face face = nullptr;
  FT_Matrix matrix{};
  double angle = 0;  // radians, counter-clockwise
  bool simBold = false;
  LONG ascent = 0, descent = 0, lineHeight = 0;
  IFIMETRICS ifi{};
  std::unordered_map<HGLYPH, std::unique_ptr<GlyphEntry>> glyphs;
};

Font* FontFromObj(FONTOBJ* pfo) { return IsLive(pfo, Kind::Font) ? reinterpret_cast<Font*>(pfo) : nullptr; }

// Owns the glyph positions and a copy of the text that pgp and pwszOrg point into; done records
// whether the single batch has been handed out. The so member must stay first for StrFromObj to
// find it.
struct Str {
  STROBJ so{};
  std::vector<GLYPHPOS> pos;
  std::u16string text;
  bool done = false;
};
Str* StrFromObj(STROBJ* p) { return IsLive(p, Kind::String) ? reinterpret_cast<Str*>(p) : nullptr; }

// Loads and renders one glyph (lock held).
GlyphEntry* Glyph(Font* f, HGLYPH hg) {
  auto it = f->glyphs.find(hg);
  if (it != f->glyphs.end()) return it->second.get();
  auto e = std::make_unique<GlyphEntry>();
  // The transform lives on the face, so it is set before every load to apply this font's rotation
  // and shear.
  FT_Set_Transform(f->face, &f->matrix, nullptr);
  // Embedded bitmaps are ignored so each glyph is rendered from its outline. On a load failure the
  // entry keeps zero metrics and an empty one-byte bitmap, and it is still cached, so the glyph is
  // not retried.
  if (FT_Load_Glyph(f->face, hg, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0) {
    FT_GlyphSlot slot = f->face->glyph;
    if (f->simBold) FT_GlyphSlot_Embolden(slot);
    FT_Render_Glyph(slot, FT_RENDER_MODE_MONO);
    const FT_Bitmap& bm = slot->bitmap;
    LONG w = (LONG)bm.width, h = (LONG)bm.rows;
    // Rows are repacked to (width + 7) / 8 bytes, dropping any extra padding in FreeType's pitch;
    // at least one byte is allocated so an empty glyph still has a bitmap.
    LONG bytes = (w + 7) / 8;
    e->blob.assign(offsetof(GLYPHBITS, aj) + (size_t)std::max<LONG>(1, bytes * h), 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(e->blob.data());
    // bitmap_top counts upward from the baseline, so it is negated for y-down device space: a top
    // of 10 puts the origin 10 rows above the baseline.
    gb->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
    gb->sizlBitmap = SIZEL{w, h};
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer) {
      for (LONG y = 0; y < h; ++y) {
        const BYTE* src = bm.buffer + (ptrdiff_t)y * bm.pitch;
        memcpy(gb->aj + (size_t)y * bytes, src, bytes);
      }
    }
    e->advance = FT_Vector{slot->advance.x, -slot->advance.y};
    // FreeType metrics are 26.6, and shifting right by 2 gives 28.4 FIX, so a 10-pixel advance of
    // 640 becomes 160. ptqD is 32.32, reached by shifting 26.6 left by 26: 640 << 26 equals 10 <<
    // 32.
    e->gd.fxD = (FIX)(slot->advance.x >> 2);
    e->gd.fxA = (FIX)(slot->metrics.horiBearingX >> 2);
    e->gd.fxAB = (FIX)((slot->metrics.horiBearingX + slot->metrics.width) >> 2);
    e->gd.fxInkTop = (FIX)(-(slot->metrics.horiBearingY >> 2));
    e->gd.fxInkBottom = (FIX)((slot->metrics.height - slot->metrics.horiBearingY) >> 2);
    e->gd.rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + w, gb->ptlOrigin.y + h};
    e->gd.ptqD.x.QuadPart = (LONGLONG)slot->advance.x << 26;
    e->gd.ptqD.y.QuadPart = -((LONGLONG)slot->advance.y << 26);
  } else {
    e->blob.assign(offsetof(GLYPHBITS, aj) + 1, 0);
  }
  e->gd.hg = hg;
  e->gd.gdf.pgb = reinterpret_cast<GLYPHBITS*>(e->blob.data());
  GlyphEntry* p = e.get();
  f->glyphs.emplace(hg, std::move(e));
  return p;
}

// The family is lfFaceName up to its first NUL or LF_FACESIZE characters, or Liberation Sans when
// that is empty. A weight of 600 or more asks for bold, 1 to 349 asks for light, and anything
// else, including 0, asks for regular. When fontconfig finds no match, the out-parameters are
// untouched and an empty path is returned.
std::string FindFontFile(const LOGFONTW& lf, int* index, bool* isBold, bool* isItalic) {
  std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  std::string family = plat::ToUtf8(face);
  if (family.empty()) family = "Liberation Sans";
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  int weight = lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : lf.lfWeight > 0 && lf.lfWeight < 350 ? FC_WEIGHT_LIGHT
                                                                                          : FC_WEIGHT_REGULAR;
  FcPatternAddInteger(pat, FC_WEIGHT, weight);
  FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  std::string file;
  if (match) {
    FcChar8* fn = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &fn) == FcResultMatch && fn) file = reinterpret_cast<char*>(fn);
    int idx = 0, w = 0, s = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &idx);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
    // The matched face's own weight and slant are reported so the caller can synthesise whichever
    // style the face lacks.
    FcPatternGetInteger(match, FC_SLANT, 0, &s);
    *index = idx;
    *isBold = w >= FC_WEIGHT_DEMIBOLD;
    *isItalic = s != FC_SLANT_ROMAN;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}
}  // namespace

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

FONTOBJ* EngHost_CreateFont(const LOGFONTW* plf, ULONG dpiX, ULONG dpiY) {
  if (!plf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zero dpi values default to 96, with dpiY following dpiX. The fontconfig lookup and the
  // FreeType setup take the lock separately, and the Font is freed automatically on each early
  // return.
  if (dpiX == 0) dpiX = 96;
  if (dpiY == 0) dpiY = dpiX;
  int index = 0;
  bool bold = false, italic = false;
  std::string file;
  {
    std::lock_guard<std::mutex> lock(g_ftMu);
    file = FindFontFile(*plf, &index, &bold, &italic);
  }
  if (file.empty()) {
    Trace("no font file for the requested face");
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto f = std::make_unique<Font>();
  std::lock_guard<std::mutex> lock(g_ftMu);
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  if (FT_New_Face(g_ft, file.c_str(), index, &f->face) != 0) {
    Trace("cannot open font %s", file.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  FT_Face face = f->face;
  // Em height in pixels: a negative height is the character height, a
  // positive one the cell height (ascent + descent).
  double em;
  // For lfHeight 20 with ascender 1854, descender -434 and 2048 units per em, the cell is 2288
  // units and em is 20 * 2048 / 2288, about 17.9 pixels. A height of 0 means 12 points, which is
  // 16 pixels at 96 dpi.
  double unitsCell = face->units_per_EM ? (double)(face->ascender - face->descender) : 0;
  if (plf->lfHeight < 0) em = -plf->lfHeight;
  else if (plf->lfHeight > 0 && unitsCell > 0) em = plf->lfHeight * (double)face->units_per_EM / unitsCell;
  else em = 12.0 * dpiY / 72.0;
  em = std::clamp(em, 1.0, 20000.0);
  double emX = em;
  if (plf->lfWidth > 0 && face->units_per_EM) {
    // lfWidth is the average character width; scale horizontally to it.
    double avg = 0.5 * em;
    // The average width is taken as half the em, so lfWidth 10 at em 20 leaves emX at 20, while
    // lfWidth 5 halves it to 10.
    emX = em * plf->lfWidth / avg;
  }
  // Sizes are set at 72 dpi so the 26.6 values from FreeType are directly in device pixels.
  FT_Set_Char_Size(face, (FT_F26Dot6)std::lround(emX * 64), (FT_F26Dot6)std::lround(em * 64), 72, 72);
  // lfEscapement is in tenths of a degree, so 900 gives pi / 2.
  f->angle = plf->lfEscapement / 10.0 * M_PI / 180.0;
  double c = std::cos(f->angle), s = std::sin(f->angle);
  double shear = (plf->lfItalic && !italic) ? 0.2 : 0.0;  // simulated italic
  // FreeType works y up: rotation by the angle after the shear.
  f->matrix.xx = (FT_Fixed)std::lround(c * 65536);
  // With no rotation and a shear of 0.2, xy is 0.2 * 65536, about 13107, which slants glyph tops
  // to the right.
  f->matrix.xy = (FT_Fixed)std::lround((c * shear - s) * 65536);
  f->matrix.yx = (FT_Fixed)std::lround(s * 65536);
  f->matrix.yy = (FT_Fixed)std::lround((s * shear + c) * 65536);
  // Bold is synthesised only when a weight of 600 or more was asked for and the matched face is
  // not bold.
  f->simBold = plf->lfWeight >= 600 && !bold;
  // scale converts font units to pixels; a face reporting 0 units per em falls back to 2048.
  double scale = em / (face->units_per_EM ? face->units_per_EM : 2048);
  f->ascent = (LONG)std::lround(face->ascender * scale);
  f->descent = (LONG)std::lround(-face->descender * scale);
  f->lineHeight = (LONG)std::lround(face->height * scale);
  f->fo.iUniq = g_fontUniq.fetch_add(1);
  f->fo.iFace = 1;
  f->fo.cxMax = (ULONG)std::lround(face->max_advance_width * scale);
  f->fo.flFontType = FO_TYPE_TRUETYPE | (f->simBold ? FO_SIM_BOLD : 0) | (shear > 0 ? FO_SIM_ITALIC : 0) |
                     FO_NOGRAY16 | FO_NOCLEARTYPE;
  f->fo.sizLogResPpi = SIZE{(LONG)dpiX, (LONG)dpiY};
  // The point size is derived back from pixels: em 16 at 96 dpi is 12 points.
  f->fo.ulStyleSize = (ULONG)std::lround(em * 72.0 / dpiY);
  IFIMETRICS& ifi = f->ifi;
  ifi.cjThis = sizeof(IFIMETRICS);
  ifi.usWinWeight = (USHORT)(plf->lfWeight ? plf->lfWeight : 400);
  // These metrics stay in font units rather than pixels; the average width is taken as half the
  // widest advance, and the strike-out sits at a third of the ascender.
  ifi.fwdUnitsPerEm = (FWORD)face->units_per_EM;
  ifi.fwdWinAscender = (FWORD)face->ascender;
  ifi.fwdWinDescender = (FWORD)(-face->descender);
  ifi.fwdMacAscender = (FWORD)face->ascender;
  ifi.fwdMacDescender = (FWORD)face->descender;
  ifi.fwdTypoAscender = (FWORD)face->ascender;
  ifi.fwdTypoDescender = (FWORD)face->descender;
  ifi.fwdMaxCharInc = (FWORD)face->max_advance_width;
  ifi.fwdAveCharWidth = (FWORD)(face->max_advance_width / 2);
  ifi.fwdUnderscoreSize = (FWORD)face->underline_thickness;
  ifi.fwdUnderscorePosition = (FWORD)face->underline_position;
  ifi.fwdStrikeoutSize = (FWORD)face->underline_thickness;
  ifi.fwdStrikeoutPosition = (FWORD)(face->ascender / 3);
  ifi.wcFirstChar = u' ';
  ifi.wcLastChar = 0xFFFF;
  ifi.wcDefaultChar = u'?';
  ifi.wcBreakChar = u' ';
  ifi.chFirstChar = 0x20;
  ifi.chLastChar = 0xFF;
  ifi.chDefaultChar = '?';
  ifi.chBreakChar = ' ';
  ifi.ptlBaseline = POINTL{1, 0};
  ifi.ptlAspect = POINTL{1, 1};
  ifi.ptlCaret = POINTL{0, 1};
  // Top is yMax and bottom is yMin because font units grow upward.
  ifi.rclFontBox = RECTL{(LONG)face->bbox.xMin, (LONG)face->bbox.yMax, (LONG)face->bbox.xMax, (LONG)face->bbox.yMin};
  ifi.lItalicAngle = shear > 0 || italic ? -120 : 0;
  // The font is registered only once every step has succeeded; callers get the embedded FONTOBJ,
  // whose address is the registry key.
  Font* raw = f.release();
  Register(raw, Kind::Font);
  return &raw->fo;
}

VOID EngHost_DeleteFont(FONTOBJ* pfo) {
  Font* f = FontFromObj(pfo);
  if (!f) return;
  // The font is unregistered before its face is freed under g_ftMu, since the FreeType library
  // object is shared; cached glyphs are freed with the Font.
  Unregister(f);
  std::lock_guard<std::mutex> lock(g_ftMu);
  FT_Done_Face(f->face);
  delete f;
}

BOOL EngHost_GetFontMetrics(FONTOBJ* pfo, LONG* plAscent, LONG* plDescent, LONG* plHeight) {
  Font* f = FontFromObj(pfo);
  if (!f) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (plAscent) *plAscent = f->ascent;
  if (plDescent) *plDescent = f->descent;
  if (plHeight) *plHeight = f->lineHeight;
  return TRUE;
}

// Width is the sum of each advance vector's length, so rotated text is measured along its
// baseline; height is ascent plus descent whatever the angle. Characters missing from the face map
// to glyph 0, and each glyph is loaded and cached as a side effect.
BOOL EngHost_GetTextExtent(FONTOBJ* pfo, LPCWSTR pwsz, ULONG cwc, SIZEL* psizl) {
  Font* f = FontFromObj(pfo);
  if (!f || (!pwsz && cwc) || !psizl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_ftMu);
  double len = 0;
  for (ULONG i = 0; i < cwc; ++i) {
    GlyphEntry* e = Glyph(f, FT_Get_Char_Index(f->face, pwsz[i]));
    len += std::hypot((double)e->advance.x, (double)e->advance.y) / 64.0;
  }
  psizl->cx = (LONG)std::lround(len);
  psizl->cy = f->ascent + f->descent;
  return TRUE;
}

STROBJ* EngHost_CreateString(FONTOBJ* pfo, LPCWSTR pwsz, ULONG cwc, LONG x, LONG y, const LONG* pdx) {
  Font* f = FontFromObj(pfo);
  if (!f || (!pwsz && cwc) || cwc > 65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_unique<Str>();
  s->text.assign(pwsz, pwsz + cwc);
  s->pos.resize(cwc);
  double c = std::cos(f->angle), sn = std::sin(f->angle);
  // The pen moves in doubles and each position is rounded separately, so rounding error does not
  // build up along the string.
  double px = x, py = y;
  LONG minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
  auto addBox = [&](double ax, double ay) {
    minx = std::min(minx, (LONG)std::floor(ax));
    miny = std::min(miny, (LONG)std::floor(ay));
    maxx = std::max(maxx, (LONG)std::ceil(ax));
    maxy = std::max(maxy, (LONG)std::ceil(ay));
  };
  {
    std::lock_guard<std::mutex> lock(g_ftMu);
    for (ULONG i = 0; i < cwc; ++i) {
      HGLYPH hg = FT_Get_Char_Index(f->face, pwsz[i]);
      GlyphEntry* e = Glyph(f, hg);
      GLYPHPOS& gp = s->pos[i];
      gp.hg = hg;
      gp.pgdf = &e->gd.gdf;
      gp.ptl = POINTL{(LONG)std::lround(px), (LONG)std::lround(py)};
      // Cell box corners at this glyph: ascent above and descent below the baseline.
      addBox(px - sn * f->ascent, py - c * f->ascent);
      addBox(px + sn * f->descent, py + c * f->descent);
      // pdx widths move the pen along the baseline; y decreases for positive angles because device
      // y grows downward.
      if (pdx) {
        px += c * pdx[i];
        py -= sn * pdx[i];
      } else {
        px += e->advance.x / 64.0;
        py += e->advance.y / 64.0;
      }
      // With angle 0, ascent 12, descent 3, a start of (10, 50) and an 8-pixel advance, the
      // corners are (10, 38), (10, 53), (18, 38) and (18, 53), which gives a box of 10, 38, 18,
      // 53.
      addBox(px - sn * f->ascent, py - c * f->ascent);
      addBox(px + sn * f->descent, py + c * f->descent);
    }
  }
  // Without glyphs the extremes would stay at INT32_MAX and INT32_MIN, so the box collapses to the
  // start point instead.
  if (cwc == 0) {
    minx = maxx = x;
    miny = maxy = y;
  }
  s->so.cGlyphs = cwc;
  // SO_HORIZONTAL is set only for zero escapement, and default placement only when no widths were
  // given; ulCharInc of 0 marks glyph widths as varying.
  s->so.flAccel = (f->angle == 0 ? SO_HORIZONTAL : 0) | (pdx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
  s->so.ulCharInc = 0;
  s->so.rclBkGround = RECTL{minx, miny, maxx, maxy};
  s->so.pgp = s->pos.empty() ? nullptr : s->pos.data();
  s->so.pwszOrg = reinterpret_cast<LPWSTR>(s->text.data());
  Str* raw = s.release();
  Register(raw, Kind::String);
  return &raw->so;
}

VOID EngHost_DeleteString(STROBJ* pstro) {
  Str* s = StrFromObj(pstro);
  if (!s) return;
  Unregister(s);
  delete s;
}

VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
  // Clearing done makes the next STROBJ_bEnum hand out the whole batch again.
  if (Str* s = StrFromObj(pstro)) s->done = false;
}

BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  Str* s = StrFromObj(pstro);
  if (!s || !pc || !ppgpos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // All glyphs come in one batch; their bitmaps are ready.
  if (s->done) {
    *pc = 0;
    *ppgpos = nullptr;
    return FALSE;
  }
  s->done = true;
  *pc = (ULONG)s->pos.size();
  *ppgpos = s->pos.empty() ? nullptr : s->pos.data();
  // FALSE here means no further batch follows, even though this call did return glyphs; the next
  // call yields 0 glyphs.
  return FALSE;
}

BOOL APIENTRY STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  // Bitmaps are already attached to every position, so the positions-only form returns exactly the
  // same batch and shares the done flag.
  return STROBJ_bEnum(pstro, pc, ppgpos);
}

DWORD APIENTRY STROBJ_dwGetCodePage(STROBJ* pstro) {
  (void)pstro;
  return 0;  // CP_ACP: the string is Unicode
}

ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  Font* f = FontFromObj(pfo);
  // Only FO_GLYPHBITS is supported and only the first handle is used, so a successful call returns
  // 1. The GLYPHDATA it returns lives in the font's cache until the font is deleted.
  if (!f || iMode != FO_GLYPHBITS || cGlyph == 0 || !phg || !ppvGlyph) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_ftMu);
  *ppvGlyph = &Glyph(f, phg[0])->gd;
  return 1;
}

IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) {
  Font* f = FontFromObj(pfo);
  return f ? &f->ifi : nullptr;
}

XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  (void)pfo;
  // Every font shares this one zeroed static transform object.
  static XFORMOBJ identity{};
  return &identity;
}

VOID APIENTRY FONTOBJ_vGetInfo(FONTOBJ* pfo, ULONG cjSize, FONTINFO* pfi) {
  Font* f = FontFromObj(pfo);
  // Buffers smaller than FONTINFO are left untouched.
  if (!f || !pfi || cjSize < sizeof(FONTINFO)) return;
  memset(pfi, 0, sizeof(FONTINFO));
  pfi->cjThis = sizeof(FONTINFO);
  pfi->cGlyphsSupported = (ULONG)f->face->num_glyphs;
  // Estimates the largest 1-bit glyph from the widest advance and the cell height plus two rows:
  // cxMax 20 with ascent plus descent of 15 gives 3 * 17 = 51 bytes, plus the header.
  ULONG maxBytes = (ULONG)(((f->fo.cxMax + 7) / 8) * (f->ascent + f->descent + 2));
  pfi->cjMaxGlyph1 = maxBytes + (ULONG)offsetof(GLYPHBITS, aj);
}

ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  (void)pxo;
  // Always reports the identity matrix, whatever object is passed.
  if (pxform) *pxform = XFORML{1, 0, 0, 1, 0, 0};
  return GX_IDENTITY;
}

BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  (void)pxo;
  if (!pvIn || !pvOut) return FALSE;
  // Identity: points are copied, converting between whole and 28.4 units.
  auto* in = static_cast<POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);
  for (ULONG i = 0; i < cPoints; ++i) {
    POINTL p = in[i];
    // XF_LTOFX multiplies by 16 (3 becomes 48) and XF_INV_FXTOL shifts right by 4; any other mode
    // copies points unchanged. Each point is read before it is written, so pvIn and pvOut may be
    // the same array.
    if (iMode == XF_LTOFX) p = POINTL{p.x << 4, p.y << 4};
    else if (iMode == XF_INV_FXTOL) p = POINTL{p.x >> 4, p.y >> 4};
    out[i] = p;
  }
  return TRUE;
}

BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  (void)pfo;
  (void)pptlOrg;
  // The opaque rectangle is painted first, then the glyph mask with the foreground brush, then any
  // extra rectangles. pfo is unused because glyph bitmaps come from the string's positions.
  if (!pso || !pstro) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (prclOpaque && pboOpaque) {
    Blit b;
    b.dst = pso;
    b.rcDst = *prclOpaque;
    b.clip = pco;
    b.brush = pboOpaque;
    b.rop4 = ROP4_PATCOPY;
    if (!DoBlit(b)) return FALSE;
  }
  if (!pboFore) return TRUE;
  // Glyph bitmaps laid into one mask over the drawn area.
  STROBJ_vEnumStart(pstro);
  std::vector<GLYPHPOS> all;
  ULONG c;
  GLYPHPOS* gp;
  BOOL more;
  // The loop keeps whatever batch arrives even when STROBJ_bEnum returns FALSE, which for strings
  // made here happens on the very first call.
  do {
    c = 0;
    gp = nullptr;
    more = STROBJ_bEnum(pstro, &c, &gp);
    if (gp)
      for (ULONG i = 0; i < c; ++i) all.push_back(gp[i]);
  } while (more && c);
  // The box covers every glyph bitmap; with no bitmaps the minimum stays above the maximum and no
  // mask is built.
  LONG minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
  for (const GLYPHPOS& g : all) {
    if (!g.pgdf || !g.pgdf->pgb) continue;
    const GLYPHBITS* gb = g.pgdf->pgb;
    LONG x = g.ptl.x + gb->ptlOrigin.x, y = g.ptl.y + gb->ptlOrigin.y;
    minx = std::min(minx, x);
    miny = std::min(miny, y);
    maxx = std::max(maxx, x + gb->sizlBitmap.cx);
    maxy = std::max(maxy, y + gb->sizlBitmap.cy);
  }
  RECTL rc{minx, miny, maxx, maxy};
  // The box is cut to the surface and, unless clipping is trivial, to the clip bounds; the mask is
  // built only when each Intersect call returns true.
  if (minx < maxx && miny < maxy && Intersect(rc, SurfaceRect(pso), &rc) &&
      (!pco || pco->iDComplexity == DC_TRIVIAL || Intersect(rc, pco->rclBounds, &rc))) {
    Mask m;
    m.rc = rc;
    // The mask is 1 bpp, zero-filled and top-down, with one bit for each pixel of rc.
    m.bm.reset(new TempBitmap(rc.right - rc.left, rc.bottom - rc.top, BMF_1BPP, 0));
    for (const GLYPHPOS& g : all) {
      if (!g.pgdf || !g.pgdf->pgb) continue;
      const GLYPHBITS* gb = g.pgdf->pgb;
      // Glyph origins are made relative to the mask, and rows and pixels outside it are skipped
      // one at a time. Bits are ORed so overlapping glyphs combine.
      LONG gx = g.ptl.x + gb->ptlOrigin.x - rc.left, gy = g.ptl.y + gb->ptlOrigin.y - rc.top;
      LONG bytes = (gb->sizlBitmap.cx + 7) / 8;
      for (LONG y = 0; y < gb->sizlBitmap.cy; ++y) {
        LONG ty = gy + y;
        if (ty < 0 || ty >= rc.bottom - rc.top) continue;
        const BYTE* row = gb->aj + (size_t)y * bytes;
        BYTE* mrow = m.bm->Row(ty);
        for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) {
          LONG tx = gx + x;
          if (tx < 0 || tx >= rc.right - rc.left) continue;
          if ((row[x >> 3] >> (7 - (x & 7))) & 1) mrow[tx >> 3] |= (BYTE)(0x80 >> (tx & 7));
        }
      }
    }
    // A failure in PaintMask fails the whole call before any extra rectangles are drawn.
    if (!PaintMask(pso, pco, pboFore, nullptr, mix, m)) return FALSE;
  }
  // Underlines and strike-outs: rectangles until one of all zeros.
  if (prclExtra) {
    // At most 64 rectangles are read, even if no all-zero rectangle appears.
    for (int i = 0; i < 64; ++i) {
      const RECTL& r = prclExtra[i];
      if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
      Blit b;
      b.dst = pso;
      b.rcDst = r;
      b.clip = pco;
      b.brush = pboFore;
      // The low byte of mix becomes a ROP3, and multiplying by 0x101 repeats it in both bytes of
      // the ROP4, so 0xF0 becomes 0xF0F0 and foreground and background use the same operation.
      BYTE rop = Rop3FromMix(mix & 0xFF);
      b.rop4 = (ROP4)(rop * 0x101);
      if (!DoBlit(b)) return FALSE;
    }
  }
  return TRUE;
}

WINAPI_END
