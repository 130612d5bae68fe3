// The blits that draw a transition into a layer's work picture, and the
// clipped copy used outside that mode, on plain bitmaps without a display.
#include <gtest/gtest.h>

#include "../graphics/bitmap_fixtures.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"

namespace ov {
namespace {

// Exercises FxBlitRect and FxCopyRect on 8x8 bitmaps in which source and destination each hold a
// single colour, so one pixel read tells whether that spot was written. The FxBlitRect tests build
// a fresh Work each and check the picture together with its mask, alpha channel or state copy,
// because a call may change one and leave another alone. The FxCopyRect test compares whole
// destinations with a table of expected rectangles.
constexpr uint32_t kNew = 0x00112233, kOld = 0x00445566;

// The mask is created from the picture, and members initialise in declaration order, so picture
// has to stay above mask. The tests also count on the mask starting with no bit set.
struct Work {
  BitmapPtr source = MakeBitmap(8, 8, PIXFMT_ARGB32, kNew);
  BitmapPtr picture = MakeBitmap(8, 8, PIXFMT_ARGB32, kOld);
  BitmapPtr mask{CreateMask(picture.get(), 8, 8, true, nullptr, 0)};
  BitmapPtr alpha{CreateAlphaChannel(8, 8, true, nullptr, 0)};
};

TEST(FxBlitRect, ANegativeSourceOriginDrawsNothing) {
  Work w;
  FxBlitRect(w.source.get(), -1, 0, w.picture.get(), w.mask.get(), nullptr, 0, 0, 4, 4, 8, 8, 8, 8, nullptr,
             nullptr, nullptr, 0);
  EXPECT_EQ(RawPixel(w.picture.get(), 1, 1), kOld);
  EXPECT_FALSE(MaskBitOf(w.mask.get(), 1, 1));
}

TEST(FxBlitRect, CopiesAndOpensTheWorkMaskClippedToBothPictures) {
  Work w;
  // From 6,6 only 2 of the 4 columns and rows fit into 8, so pixels 6 to 7 change and 5 keeps the
  // old colour.
  FxBlitRect(w.source.get(), 2, 2, w.picture.get(), w.mask.get(), nullptr, 6, 6, 4, 4, 8, 8, 8, 8, nullptr, nullptr,
             nullptr, 0);
  EXPECT_EQ(RawPixel(w.picture.get(), 7, 7), kNew);
  EXPECT_TRUE(MaskBitOf(w.mask.get(), 7, 7));
  EXPECT_EQ(RawPixel(w.picture.get(), 5, 5), kOld);
  EXPECT_FALSE(MaskBitOf(w.mask.get(), 5, 6));
}

TEST(FxBlitRect, EraseHidesTheRectangleWithoutTouchingPixels) {
  Work w;
  // Opened first, since a bit that was already clear could not show that the erase hid anything.
  FillMaskRect(w.mask.get(), 0, 0, 8, 8, MASKVISIBLE);
  FxBlitRect(w.source.get(), 0, 0, w.picture.get(), w.mask.get(), nullptr, 2, 2, 3, 3, 8, 8, 8, 8, nullptr, nullptr,
             nullptr, FXBLIT_ERASE);
  EXPECT_EQ(RawPixel(w.picture.get(), 3, 3), kOld);
  EXPECT_FALSE(MaskBitOf(w.mask.get(), 3, 3));
  // The erased square covers 2 to 4 on both axes, so 5,5 lies just past its corner.
  EXPECT_TRUE(MaskBitOf(w.mask.get(), 5, 5));
  // With the visible flag it opens instead, and an alpha channel wins.
  FxBlitRect(w.source.get(), 0, 0, w.picture.get(), w.mask.get(), w.alpha.get(), 2, 2, 3, 3, 8, 8, 8, 8, nullptr,
             nullptr, nullptr, FXBLIT_ERASE | FXBLIT_ERASE_VISIBLE);
  EXPECT_EQ(AlphaOf(w.alpha.get(), 3, 3), 255);
  // Still clear from the first erase: with an alpha channel passed, the opening goes there and the
  // mask is left alone.
  EXPECT_FALSE(MaskBitOf(w.mask.get(), 3, 3));
}

TEST(FxBlitRect, KeepsTheRevealedAreaInTheStateCopies) {
  Work w;
  BitmapPtr sourceMask{CreateMask(w.source.get(), 8, 8, true, nullptr, 0)};
  // Only column 0 is visible, so within the 2x2 blit x = 0 and x = 1 must differ in the work mask.
  FillMaskRect(sourceMask.get(), 0, 0, 1, 8, MASKVISIBLE);
  BitmapPtr copy{CreateMask(w.picture.get(), 8, 8, true, nullptr, 0)};
  TransitionFxState state{};
  state.maskCopy = copy.get();
  FxBlitRect(w.source.get(), 0, 0, w.picture.get(), w.mask.get(), nullptr, 0, 0, 2, 2, 8, 8, 8, 8, sourceMask.get(),
             nullptr, &state, FXBLIT_NO_UPDATE);
  // The work mask takes the picture's own mask, the copy the whole rectangle.
  EXPECT_TRUE(MaskBitOf(w.mask.get(), 0, 1));
  EXPECT_FALSE(MaskBitOf(w.mask.get(), 1, 1));
  EXPECT_TRUE(MaskBitOf(copy.get(), 1, 1));
  EXPECT_FALSE(MaskBitOf(copy.get(), 2, 2));
  // Erasing the same rectangle would show up at 1,1 if the keep flag did not protect the copy.
  FxBlitRect(w.source.get(), 0, 0, w.picture.get(), w.mask.get(), nullptr, 0, 0, 2, 2, 8, 8, 8, 8, nullptr, nullptr,
             &state, FXBLIT_ERASE | FXBLIT_NO_UPDATE | FXBLIT_KEEP_COPIES);
  EXPECT_TRUE(MaskBitOf(copy.get(), 1, 1));
}

TEST(FxCopyRect, NegativePositionsOnEitherSideMoveTheOtherAndShortenTheRectangle) {
  // First row traced: sx = -2 with width 4 drops two columns, so dx moves from 0 to 2 and columns
  // 2 to 3 are written.
  struct Case {
    int32_t sx, sy, dx, dy, w, h;
    int32_t firstX, firstY;  // first destination pixel written
    int32_t lastX, lastY;    // last one
  } cases[] = {
      {-2, 0, 0, 0, 4, 2, 2, 0, 3, 1},
      {0, -3, 1, 1, 2, 5, 1, 4, 2, 5},
      {0, 0, -1, -1, 3, 3, 0, 0, 1, 1},
      {6, 6, 0, 0, 4, 4, 0, 0, 1, 1},
      {0, 0, 7, 7, 4, 4, 7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    BitmapPtr source = MakeBitmap(8, 8, PIXFMT_ARGB32, kNew);
    BitmapPtr dest = MakeBitmap(8, 8, PIXFMT_ARGB32, kOld);
    FxCopyRect(source.get(), c.sx, c.sy, dest.get(), c.dx, c.dy, c.w, c.h, 8, 8, 8, 8);
    int32_t written = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
        EXPECT_EQ(RawPixel(dest.get(), x, y), inside ? kNew : kOld) << c.sx << "," << c.sy << " at " << x << "," << y;
        written += inside;
      }
    // Guards the table itself: a row with an empty expected range would otherwise pass when
    // nothing is drawn.
    EXPECT_GT(written, 0);
  }
  BitmapPtr source = MakeBitmap(8, 8, PIXFMT_ARGB32, kNew);
  BitmapPtr dest = MakeBitmap(8, 8, PIXFMT_ARGB32, kOld);
  // Shifting by 5 uses up the whole width of 4, so nothing may be copied.
  FxCopyRect(source.get(), -5, 0, dest.get(), 0, 0, 4, 4, 8, 8, 8, 8);
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kOld);
}

}  // namespace
}  // namespace ov
