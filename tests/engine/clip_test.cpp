// Clip objects: regions from overlapping rectangles, their enumeration in
// batches and directions, and the trivial and single-rectangle forms.
#include <set>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

// Collects every rectangle of the clip in the given direction. Each bEnum call can return up to
// batch rectangles, and calls counts those calls until one returns FALSE.
std::vector<RECTL> Enumerate(CLIPOBJ* pco, ULONG dir, ULONG batch, int* calls) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, dir, 0);
  // The buffer is one ULONG for the count followed by batch RECTLs, each four LONGs wide.
  std::vector<ULONG> buf(1 + 4 * batch);
  BOOL more;
  *calls = 0;
  do {
    more = CLIPOBJ_bEnum(pco, (ULONG)(buf.size() * sizeof(ULONG)), buf.data());
    ++*calls;
    auto* er = reinterpret_cast<ENUMRECTS*>(buf.data());
    // The call that returns FALSE still delivers its last batch, so every call's rectangles are
    // collected.
    for (ULONG i = 0; i < er->c; ++i) out.push_back((&er->arcl[0])[i]);
  } while (more);
  return out;
}

// Expands rectangles into their covered pixels, with right and bottom exclusive. The sets compare
// coverage regardless of how the region is split.
std::set<std::pair<LONG, LONG>> Pixels(const std::vector<RECTL>& rs) {
  std::set<std::pair<LONG, LONG>> s;
  for (const RECTL& r : rs)
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) s.insert({x, y});
  return s;
}

TEST(Clip, ComplexRegionIsNonOverlappingUnion) {
  // Two of the rectangles overlap and the third stands apart, so the bounds are 0..20 by 0..14.
  RECTL in[3] = {{0, 0, 10, 10}, {5, 5, 20, 8}, {2, 12, 4, 14}};
  CLIPOBJ* pco = EngHost_CreateClip(in, 3, nullptr);
  ASSERT_NE(pco, nullptr);
  EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
  EXPECT_NE(pco->iUniq, 0u);
  EXPECT_EQ(pco->rclBounds.left, 0);
  EXPECT_EQ(pco->rclBounds.right, 20);
  EXPECT_EQ(pco->rclBounds.bottom, 14);
  int calls;
  std::vector<RECTL> rs = Enumerate(pco, CD_RIGHTDOWN, 1, &calls);
  EXPECT_EQ(calls, (int)rs.size());  // one rectangle per call with a one-rectangle buffer
  size_t area = 0;
  for (const RECTL& r : rs) area += (size_t)(r.right - r.left) * (r.bottom - r.top);
  auto px = Pixels(rs);
  // The summed area equals the number of distinct pixels only if no two rectangles share a pixel.
  EXPECT_EQ(area, px.size()) << "rectangles overlap";
  EXPECT_EQ(px, Pixels({in[0], in[1], in[2]}));
  // Right-down order sorts by ascending top, then by ascending left within a band.
  for (size_t i = 1; i < rs.size(); ++i)
    EXPECT_TRUE(rs[i].top > rs[i - 1].top || (rs[i].top == rs[i - 1].top && rs[i].left > rs[i - 1].left));
  // Upwards enumeration starts with the bottom band.
  std::vector<RECTL> up = Enumerate(pco, CD_LEFTUP, 16, &calls);
  EXPECT_EQ(calls, 1);
  // The lowest band comes from the rectangle spanning 12..14.
  EXPECT_EQ(up.front().top, 12);
  EXPECT_EQ(up.size(), rs.size());
  // A limit smaller than the count answers "more than that".
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
  // With a limit of 0, the call returns the exact rectangle count.
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0), (ULONG)rs.size());
  CLIPOBJ* other = EngHost_CreateClip(in, 1, nullptr);
  // Each created clip gets its own non-zero id.
  EXPECT_NE(other->iUniq, pco->iUniq);
  EngHost_DeleteClip(other);
  EngHost_DeleteClip(pco);
}

// The trivial form comes from no rectangles. A single rectangle is cut to the limit: {0,0,10,10} ∩
// {3,4,30,40} gives {3,4,10,10}. A rectangle entirely outside the limit leaves the clip empty.
TEST(Clip, SimpleForms) {
  CLIPOBJ* triv = EngHost_CreateClip(nullptr, 0, nullptr);
  EXPECT_EQ(triv->iDComplexity, DC_TRIVIAL);
  RECTL lim{3, 4, 30, 40}, r{0, 0, 10, 10};
  CLIPOBJ* rect = EngHost_CreateClip(&r, 1, &lim);
  EXPECT_EQ(rect->iDComplexity, DC_RECT);
  EXPECT_EQ(rect->rclBounds.left, 3);
  EXPECT_EQ(rect->rclBounds.top, 4);
  EXPECT_EQ(rect->rclBounds.right, 10);
  RECTL far{100, 100, 110, 110};
  CLIPOBJ* empty = EngHost_CreateClip(&far, 1, &lim);
  EXPECT_TRUE(EngHost_IsClipEmpty(empty));
  EXPECT_FALSE(EngHost_IsClipEmpty(rect));
  // A driver's own clip: it sets the rectangle itself; it has no id.
  CLIPOBJ* own = EngCreateClip();
  EXPECT_EQ(own->iUniq, 0u);
  own->iDComplexity = DC_RECT;
  own->rclBounds = RECTL{1, 1, 3, 3};
  int calls;
  // For DC_RECT, enumeration returns rclBounds as the single rectangle.
  std::vector<RECTL> rs = Enumerate(own, CD_ANY, 4, &calls);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].right, 3);
  EngDeleteClip(own);
  EngHost_DeleteClip(empty);
  EngHost_DeleteClip(rect);
  EngHost_DeleteClip(triv);
  // Stale or foreign objects fail instead of crashing.
  CLIPOBJ fake{};
  ULONG buf[5];
  EXPECT_EQ(CLIPOBJ_cEnumStart(&fake, TRUE, CT_RECTANGLES, CD_ANY, 0), 0xFFFFFFFFu);
  EXPECT_FALSE(CLIPOBJ_bEnum(&fake, sizeof buf, buf));
}

}  // namespace
