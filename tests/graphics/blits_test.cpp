/*
 * Checks how a blit's rectangle is cut to its bitmaps and what then reaches the pixels or the
 * display adapter. ClipBlitRect is driven straight from a table, since it rewrites its position
 * and size arguments in place. The Blits tests work on software bitmaps and plain word arrays:
 * they fill source and destination with telling values, run a copy and read pixels back. The
 * AdapterBlits tests install a fake adapter and chiefly compare the text it logs for a call, so
 * routing and flags count there. They share g_state and the installed reader and adapter, which
 * their fixture resets around each test.
 */
#include "graphics/blits.h"

#include <gtest/gtest.h>

#include <vector>

#include "bitmap_fixtures.h"
#include "fake_adapter.h"
#include "graphics/clip_rect.h"

namespace ov {
namespace {

// What is cut off the left or top moves the source and destination starts by the same amount, so
// the remaining pixels keep their pairing. With dx -3, w 10 and a destination 5 wide, three
// columns go: sx becomes 3, dx 0 and w 7, and the right edge then cuts w to 5.
TEST(ClipBlitRect, Table) {
  struct Case {
    const char* name;
    bool useClip;
    // Holds a position and a size, not two corners: in "region start" the region {10, 0, 20, 100}
    // keeps x 10 to 29, so ow is 20.
    ClipRect clip;
    int32_t sx, sy, dx, dy, w, h;          // in
    int32_t srcW, srcH, dstW, dstH;
    int32_t osx, osy, odx, ody, ow, oh;    // out
  };
  const Case cases[] = {
      {"inside", false, {}, 1, 2, 3, 4, 5, 6, 100, 100, 100, 100, 1, 2, 3, 4, 5, 6},
      {"negative destination x", false, {}, 0, 0, -3, 0, 10, 1, 100, 100, 5, 5, 3, 0, 0, 0, 5, 1},
      {"negative destination y", false, {}, 0, 0, 0, -2, 1, 4, 100, 100, 5, 5, 0, 2, 0, 0, 1, 2},
      {"past the source", false, {}, 8, 0, 0, 0, 10, 1, 10, 1, 100, 100, 8, 0, 0, 0, 2, 1},
      {"region start", true, {10, 0, 20, 100}, 0, 0, 5, 0, 40, 1, 100, 100, 100, 100, 5, 0, 10, 0, 20, 1},
      {"region larger than destination", true, {-10, -10, 500, 500}, 0, 0, -5, -5, 300, 300, 400, 400, 50, 40, 5, 5,
       0, 0, 50, 40},
      {"region partly outside", true, {30, 0, 100, 10}, 0, 0, 0, 0, 200, 5, 300, 300, 40, 40, 30, 0, 30, 0, 10, 5},
      {"region ignored without use clip", false, {10, 10, 5, 5}, 0, 0, 0, 0, 20, 20, 100, 100, 100, 100, 0, 0, 0, 0,
       20, 20},
      {"negative source is corrected", false, {}, -4, -1, 10, 10, 8, 3, 100, 100, 100, 100, 0, 0, 14, 11, 4, 2},
      {"zero size", false, {}, 0, 0, 0, 0, 0, 5, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0},
      {"fully outside", false, {}, 0, 0, 50, 0, 10, 10, 100, 100, 20, 20, 0, 0, 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
    // The region is always handed over; only `useClip` makes it count.
    ClipBlitRect(&c.clip, &sx, &sy, &dx, &dy, &w, &h, c.srcW, c.srcH, c.dstW, c.dstH, c.useClip);
    // An empty result has both sizes at 0: "zero size" goes in with h 5 and must come out with h
    // 0.
    EXPECT_EQ(w, c.ow) << c.name;
    EXPECT_EQ(h, c.oh) << c.name;
    // The positions are compared only while some width is left; for an empty result the table
    // makes no demand on them.
    if (c.ow > 0) {
      EXPECT_EQ(sx, c.osx) << c.name;
      EXPECT_EQ(sy, c.osy) << c.name;
      EXPECT_EQ(dx, c.odx) << c.name;
      EXPECT_EQ(dy, c.ody) << c.name;
    }
  }
}

class Blits : public ::testing::Test {
 protected:
  // A source whose pixel (x, y) holds 0x00XXYY00 + 1.
  BitmapPtr NumberedSource(int32_t w, int32_t h, int32_t format = 10) {
    BitmapPtr bm = MakeBitmap(w, h, format);
    // The low 1 keeps even pixel (0, 0) apart from a zeroed destination. Pixel (2, 1) holds
    // 0x00020101; y must stay below 256 or it would run into the bits of x.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) SetRawPixel(bm.get(), x, y, static_cast<uint32_t>((x << 16) | (y << 8) | 1));
    return bm;
  }
};

TEST_F(Blits, CopyClipsToBothBitmaps) {
  BitmapPtr src = NumberedSource(6, 4);
  BitmapPtr dst = MakeBitmap(5, 5, 10, 0xEEEEEEEE);
  // Larger than both and starting off the destination: only the overlap is written.
  BltBitmap(src.get(), 0, 0, dst.get(), -2, 1, 100, 100);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      // Column 4 would need source x 6 and row 0 source y -1, so both keep the filler, while (0,
      // 1) gets source (2, 0), which is 0x00020001.
      const bool inside = y >= 1 && x < 4;  // source x = x + 2 < 6, source y = y - 1 < 4
      const uint32_t expected = inside ? static_cast<uint32_t>(((x + 2) << 16) | ((y - 1) << 8) | 1) : 0xEEEEEEEEu;
      EXPECT_EQ(RawPixel(dst.get(), x, y), expected) << x << "," << y;
    }
}

TEST_F(Blits, CopyNeedsOneTwoOrFourByteFormatShared) {
  BitmapPtr src16 = MakeBitmap(4, 4, 4, 0x1234);
  BitmapPtr dst16 = MakeBitmap(4, 4, 4, 0);
  BltBitmap(src16.get(), 0, 0, dst16.get(), 1, 1, 2, 2);
  EXPECT_EQ(RawPixel(dst16.get(), 1, 1), 0x1234u);
  EXPECT_EQ(RawPixel(dst16.get(), 0, 0), 0u);
  // Different formats, or 3-byte pixels: nothing is copied.
  BitmapPtr dst32 = MakeBitmap(4, 4, 10, 0);
  BltBitmap(src16.get(), 0, 0, dst32.get(), 0, 0, 4, 4);
  EXPECT_EQ(RawPixel(dst32.get(), 0, 0), 0u);
  BitmapPtr src24 = MakeBitmap(4, 4, 8, 0x123456);
  BitmapPtr dst24 = MakeBitmap(4, 4, 8, 0);
  BltBitmap(src24.get(), 0, 0, dst24.get(), 0, 0, 4, 4);
  EXPECT_EQ(RawPixel(dst24.get(), 0, 0), 0u);
  // Without a source the call just has to return; there is no pixel to compare.
  BltBitmap(nullptr, 0, 0, dst24.get(), 0, 0, 4, 4);
}

TEST_F(Blits, MaskedCopyUsesTheMaskAtTheSourcePosition) {
  BitmapPtr src = NumberedSource(8, 2);
  BitmapPtr dst = MakeBitmap(8, 2, 10, 0);
  BitmapPtr mask(CreateMask(src.get(), 8, 2, true, nullptr, 0));
  PlaneBytesOf(mask.get())[0] = 0x30;  // bits 2 and 3 of row 0
  // Source x 2 lands on destination x 0, so mask bits 2 and 3 let destination pixels 0 and 1
  // through. A mask read at destination positions would write pixels 2 and 3 instead.
  BltBitmapMasked(src.get(), 2, 0, dst.get(), 0, 0, 6, 2, mask.get());
  EXPECT_EQ(RawPixel(dst.get(), 0, 0), static_cast<uint32_t>((2 << 16) | 1));
  EXPECT_EQ(RawPixel(dst.get(), 1, 0), static_cast<uint32_t>((3 << 16) | 1));
  EXPECT_EQ(RawPixel(dst.get(), 2, 0), 0u);
  EXPECT_EQ(RawPixel(dst.get(), 0, 1), 0u);
  // A rectangle beyond the mask is cut to it.
  BltBitmapMasked(src.get(), 0, 0, dst.get(), 0, 0, 100, 100, mask.get());
  BltBitmapMasked(src.get(), 0, 0, dst.get(), 0, 0, 8, 2, nullptr);
}

TEST_F(Blits, AlphaCopyModes) {
  BitmapPtr src = MakeBitmap(4, 1, 10, 0x00FFFFFF);
  BitmapPtr alpha(CreateAlphaChannel(4, 1, true, nullptr, 0));
  uint8_t* a = PlaneBytesOf(alpha.get());
  a[0] = 0;
  a[1] = 128;
  a[2] = 255;
  a[3] = 1;
  BitmapPtr dst = MakeBitmap(4, 1, 10, 0xFF000000);
  // Expected values follow source * alpha / 256, cut down, over black: alpha 128 gives 255 * 128 /
  // 256 = 127, or 0x7F, and alpha 1 gives 0. Alpha 255 would give only 254 that way, so full alpha
  // has to yield the source itself.
  BltBitmapAlpha(src.get(), 0, 0, dst.get(), 0, 0, 4, 1, alpha.get());
  // Alpha 0 leaves the whole word alone, top byte included, whereas the blended pixels below come
  // out with a top byte of 0.
  EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0xFF000000u);
  EXPECT_EQ(RawPixel(dst.get(), 1, 0), 0x007F7F7Fu);
  EXPECT_EQ(RawPixel(dst.get(), 2, 0), 0x00FFFFFFu);
  EXPECT_EQ(RawPixel(dst.get(), 3, 0), 0x00000000u);

  BitmapPtr copyDst = MakeBitmap(4, 1, 10, 0x11111111);
  SoftBltAlphaLocked(src.get(), 0, 0, copyDst.get(), 0, 0, 4, 1, alpha.get(), nullptr, SOFTALPHA_COPY);
  EXPECT_EQ(RawPixel(copyDst.get(), 0, 0), 0x11111111u);
  // In copy mode alpha 1 already brings over the full source colour, where the blend above gave
  // black.
  EXPECT_EQ(RawPixel(copyDst.get(), 3, 0), 0x00FFFFFFu);

  // Compose needs the destination's alpha channel; without one nothing happens.
  BitmapPtr composeDst = MakeBitmap(4, 1, 10, 0);
  SoftBltAlphaLocked(src.get(), 0, 0, composeDst.get(), 0, 0, 4, 1, alpha.get(), nullptr, SOFTALPHA_COMPOSE);
  EXPECT_EQ(RawPixel(composeDst.get(), 1, 0), 0u);
  BitmapPtr destAlpha(CreateAlphaChannel(4, 1, true, nullptr, 0));
  SoftBltAlphaLocked(src.get(), 0, 0, composeDst.get(), 0, 0, 4, 1, alpha.get(), destAlpha.get(), SOFTALPHA_COMPOSE);
  EXPECT_EQ(RawPixel(composeDst.get(), 1, 0), 0x00FFFFFFu);  // over clear alpha: the source
  // Unknown modes and sizes do nothing.
  SoftBltAlphaLocked(src.get(), 0, 0, composeDst.get(), 0, 0, 4, 1, alpha.get(), nullptr, 7);
}

TEST_F(Blits, AlphaBlitOnSixteenBits) {
  BitmapPtr src = MakeBitmap(2, 1, 4, 0xFFFF);
  BitmapPtr dst = MakeBitmap(2, 1, 4, 0);
  BitmapPtr alpha(CreateAlphaChannel(2, 1, true, nullptr, 0));
  PlaneBytesOf(alpha.get())[0] = 128;
  BltBitmapAlpha(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, alpha.get());
  // Each channel is halved within its own bits: 31 * 128 / 256 is 15 for red and blue, 63 * 128 /
  // 256 is 31 for green, and 15, 31, 15 packed as 5-6-5 is 0x7BEF.
  EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0x7BEFu);
  EXPECT_EQ(RawPixel(dst.get(), 1, 0), 0u);
}

TEST_F(Blits, TiledStartsInsideTheTile) {
  // Tile 16 x 2 of ARGB words numbered by position; offset x -1 starts the
  // first column at tile x 15, one pixel wide.
  std::vector<uint32_t> tile(16 * 2);
  for (int32_t i = 0; i < 32; ++i) tile[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
  std::vector<uint32_t> dest(20 * 3, 0xFFFFFFFF);
  BltBitmapTiled(dest.data(), 0, 0, 20, 3, tile.data(), -1, 0, 16, 2, true, 16);
  EXPECT_EQ(dest[0], 15u);
  EXPECT_EQ(dest[1], 0u);
  EXPECT_EQ(dest[16], 15u);
  EXPECT_EQ(dest[17], 0u);
  EXPECT_EQ(dest[19], 2u);
  EXPECT_EQ(dest[20], 31u);       // row 1
  EXPECT_EQ(dest[40], 15u);       // row 2 is tile row 0 again
  // The tile holds only 0 to 31, so a leftover filler word would reveal a gap between two tile
  // pieces.
  for (uint32_t v : dest) EXPECT_NE(v, 0xFFFFFFFFu);

  struct Offset {
    int32_t in, expected;
  };
  // The remainder of a negative number is negative in C++: -17 % 16 is -1 and has to be raised by
  // 16 to reach column 15. Offsets past the tile wrap as well, 37 to 5.
  for (const Offset o : {Offset{-17, 15}, Offset{16, 0}, Offset{37, 5}, Offset{3, 3}}) {
    std::vector<uint32_t> d(4, 0);
    BltBitmapTiled(d.data(), 0, 0, 4, 1, tile.data(), o.in, 0, 16, 2, true, 16);
    EXPECT_EQ(d[0], static_cast<uint32_t>(o.expected)) << o.in;
  }
  // An offset of -16 brings the first column to the tile's width: that piece
  // is empty and the next column starts at 0.
  std::vector<uint32_t> d(4, 9);
  // The filler 9 is none of the expected values, so the checks below also prove that the empty
  // first piece leaves no hole.
  BltBitmapTiled(d.data(), 0, 0, 4, 1, tile.data(), -16, 0, 16, 2, true, 16);
  EXPECT_EQ(d[0], 0u);
  EXPECT_EQ(d[3], 3u);
  // Degenerate tiles draw nothing.
  BltBitmapTiled(d.data(), 0, 0, 4, 1, tile.data(), 0, 0, 0, 2, true, 16);
}

TEST_F(Blits, TiledBitmaps) {
  BitmapPtr tile = NumberedSource(3, 2);
  BitmapPtr dst = MakeBitmap(8, 5, 10, 0);
  // The offset equals the destination start here, so destination (x, y) shows tile (x % 3, y % 2);
  // (7, 4) therefore shows tile (1, 0).
  BltBitmapTiled(dst.get(), 1, 1, 7, 4, tile.get(), 1, 1, 3, 2, false, 0);
  EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0u);
  EXPECT_EQ(RawPixel(dst.get(), 1, 1), static_cast<uint32_t>((1 << 16) | (1 << 8) | 1));  // tile (1, 1)
  EXPECT_EQ(RawPixel(dst.get(), 3, 1), static_cast<uint32_t>((0 << 16) | (1 << 8) | 1));  // next column, tile x 0
  EXPECT_EQ(RawPixel(dst.get(), 1, 2), static_cast<uint32_t>((1 << 16) | (0 << 8) | 1));  // next row, tile y 0
  EXPECT_EQ(RawPixel(dst.get(), 7, 4), static_cast<uint32_t>((1 << 16) | 1));  // third column, tile (1, 0)
  // From a billion pixels to the left the pattern keeps its place: the
  // destination's column 0 is column 1000000001 of the tiling, tile x 2.
  BitmapPtr far = MakeBitmap(4, 2, 10, 0);
  BltBitmapTiled(far.get(), -1000000001, 0, 1000000005, 2, tile.get(), 0, 0, 3, 2, false, 0);
  EXPECT_EQ(RawPixel(far.get(), 0, 0), static_cast<uint32_t>((2 << 16) | 1));
  EXPECT_EQ(RawPixel(far.get(), 1, 1), static_cast<uint32_t>((0 << 16) | (1 << 8) | 1));
  // Near the top of the 32-bit range nothing lands and nothing wraps.
  BitmapPtr none = MakeBitmap(4, 2, 10, 0);
  // Start plus size exceeds INT32_MAX on both axes, and signed overflow is undefined, so the ends
  // cannot be formed in 32 bits.
  BltBitmapTiled(none.get(), INT32_MAX - 5, INT32_MAX - 1, 20, 20, tile.get(), 0, 0, 3, 2, false, 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(RawPixel(none.get(), x, y), 0u);
}

// ---- the display-adapter path ----

DisplayDrawState g_state{};
// Hands out a copy of g_state as it stands at the call, so a test changes what the blits see by
// assigning to g_state between them.
DisplayDrawState ReadState() { return g_state; }

class AdapterBlits : public ::testing::Test {
 protected:
  // g_state outlives the single test, so it is cleared first; otherwise a test would start with
  // the previous one's bitmap pointer.
  void SetUp() override {
    g_state = {};
    SetDisplayDrawStateReader(&ReadState);
  }
  // The active adapter must be dropped before the fake member is destroyed. Bitmaps local to a
  // test body are released earlier still, while the adapter is in place.
  void TearDown() override {
    SetDisplayDrawStateReader(nullptr);
    SetActiveDisplayAdapter(nullptr);
  }
  FakeAdapter fake;
};

TEST_F(AdapterBlits, CapabilitiesSendCopiesToTheAdapter) {
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS, 10, BLTCAP_COPY | BLTCAP_ALPHA);
  BitmapPtr src(CreateBitmap(4, 4, 0, nullptr));
  BitmapPtr dst(CreateBitmap(4, 4, 0, nullptr));
  BitmapPtr mask(CreateMask(nullptr, 4, 4, true, nullptr, 0));
  BitmapPtr alpha(CreateAlphaChannel(4, 4, true, nullptr, 0));
  // Clearing after the setup leaves only entries made by the blits for front() and back() to find.
  fake.log.clear();
  BltBitmap(src.get(), 1, 2, dst.get(), 3, 0, 2, 1);
  EXPECT_EQ(fake.log.back(), "blt 1,2 -> 3,0 2x1 mask 0 alpha 0 flags 2");
  BltBitmapAlpha(src.get(), 0, 0, dst.get(), 0, 0, 2, 2, alpha.get());
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 2x2 mask 0 alpha 1 flags 2");
  // No masked-copy capability: the bitmaps are locked and copied in software.
  fake.log.clear();
  BltBitmapMasked(src.get(), 0, 0, dst.get(), 0, 0, 2, 2, mask.get());
  // An assertion that stops the test, because front() on an empty log would be undefined.
  ASSERT_FALSE(fake.log.empty());
  EXPECT_EQ(fake.log.front(), "lock mode 0");  // the mask's data through attribute 4
}

TEST_F(AdapterBlits, VideoDestinationFlags) {
  fake.Install(ADAPTERFLAG_VIDEO_BITMAPS, 10);
  BitmapPtr video(CreateBitmap(8, 8, CREATEBITMAP_VIDEO, nullptr));
  BitmapPtr videoSource(CreateBitmap(8, 8, CREATEBITMAP_VIDEO, nullptr));
  BitmapPtr soft = MakeBitmap(8, 8, 10, 0);
  BitmapPtr alpha(CreateAlphaChannel(8, 8, true, nullptr, 0));
  fake.log.clear();
  BltBitmap(soft.get(), 0, 0, video.get(), 0, 0, 1, 1);
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 0 flags 4");
  BltBitmap(videoSource.get(), 0, 0, video.get(), 0, 0, 1, 1);
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 0 flags 13");  // 4 + 1 + 8 (adapter word 0)
  // Once the source has been made writable the 8 disappears from the flags, leaving 4 + 1.
  MakeVideoBitmapWritable(videoSource.get());
  BltBitmap(videoSource.get(), 0, 0, video.get(), 0, 0, 1, 1);
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 0 flags 5");
  // The state names the destination itself as its bitmap. That adds 8 and 16 to the plain copy,
  // but only 16 to the alpha blit further down.
  g_state = {video.get(), 0, OUTPUTMODE_ALPHA, SELMODE_COMBO};
  BltBitmap(soft.get(), 0, 0, video.get(), 0, 0, 1, 1);
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 0 flags 28");  // 4 + 8 + 16
  BltBitmapAlpha(soft.get(), 0, 0, video.get(), 0, 0, 1, 1, alpha.get());
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 1 flags 20");  // 4 + 16
  // Double buffering takes the 16 away again, so just the 4 for a video destination remains.
  g_state.doubleBuffered = 1;
  BltBitmapAlpha(soft.get(), 0, 0, video.get(), 0, 0, 1, 1, alpha.get());
  EXPECT_EQ(fake.log.back(), "blt 0,0 -> 0,0 1x1 mask 0 alpha 1 flags 4");
  // A video source into a software bitmap is never read as a software record.
  BltBitmap(video.get(), 0, 0, soft.get(), 0, 0, 2, 2);
  EXPECT_EQ(RawPixel(soft.get(), 0, 0), 0u);
}

}  // namespace
}  // namespace ov
