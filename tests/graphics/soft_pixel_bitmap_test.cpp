// What software bitmaps answer of themselves, and the depth new bitmaps
// get from the configured display format.
#include "graphics/soft_pixel_bitmap.h"

#include <gtest/gtest.h>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixel_layouts.h"

namespace ov {
namespace {

TEST(SoftPixelBitmaps, TheDefaultDepthFollowsTheConfiguredFormat) {
  // With -1, no format is configured and the depth falls back to 32. The setting outlives the
  // call, so both tests put -1 back at the end; otherwise later tests would see the last format
  // chosen here.
  SetConfiguredPixelFormat(-1);
  EXPECT_EQ(ConfiguredPixelFormat(), -1);
  EXPECT_EQ(OSGetDefaultDepth(), 32);
  const std::pair<int32_t, int32_t> cases[] = {{PIXFMT_RGB16, 16}, {PIXFMT_RGB15, 15}, {PIXFMT_BGR24, 24},
                                               {PIXFMT_ABGR32, 32}};
  for (const auto& [format, depth] : cases) {
    SetConfiguredPixelFormat(format);
    EXPECT_EQ(OSGetDefaultDepth(), depth) << format;
  }
  SetConfiguredPixelFormat(-1);
}

TEST(SoftPixelBitmaps, AttributesOfTheRecord) {
  SetConfiguredPixelFormat(PIXFMT_RGB16);
  SoftPixelBitmap* bitmap = AllocSoftPixelBitmap(5, 2);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(OSGetDisplayBitmapAttr(bitmap, 21), static_cast<uintptr_t>(PIXFMT_RGB16));
  EXPECT_EQ(OSGetDisplayBitmapAttr(bitmap, 13), 8u);
  EXPECT_EQ(OSGetDisplayBitmapAttr(bitmap, 23), reinterpret_cast<uintptr_t>(bitmap->pixels));
  // Attribute 0 has no value here and the next call has no bitmap; both answer 0, so a caller
  // cannot tell the two apart by the result.
  EXPECT_EQ(OSGetDisplayBitmapAttr(bitmap, 0), 0u);
  EXPECT_EQ(OSGetDisplayBitmapAttr(nullptr, 21), 0u);
  // The 99 differs from the expected 0, so the check below proves that the call stored something.
  uintptr_t word = 99;
  EXPECT_EQ(OSPrepareBitmap(bitmap, 0, &word), 1);
  EXPECT_EQ(word, 0u);
  BitmapLock lock{};
  EXPECT_EQ(LockSoftPixelBitmap(bitmap, &lock), 1);
  OSUnlockBitmap(&lock);
  FreeSoftPixelBitmap(bitmap);
  SetConfiguredPixelFormat(-1);
}

}  // namespace
}  // namespace ov
