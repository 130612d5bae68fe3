// Pixel-exact collision of two positioned pictures with masks, alpha
// channels and clip masks.
#include <gtest/gtest.h>

#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "layers/collision.h"

namespace ov {
namespace {

// A 16 x 16 mask with one set rectangle.
struct Mask {
  BitmapHandle* handle = CreateMask(nullptr, 16, 16, true, nullptr, 0);
  Mask(int32_t x, int32_t y, int32_t w, int32_t h) { FillMaskRect(handle, x, y, w, h, MASKVISIBLE); }
  ~Mask() { DeleteMaskBitmap(handle); }
};
struct Alpha {
  BitmapHandle* handle = CreateAlphaChannel(16, 16, true, nullptr, 0);
  Alpha(int32_t x, int32_t y, int32_t w, int32_t h) { FillAlphaRect(handle, x, y, w, h, 1); }
  ~Alpha() { DeleteAlphaBitmap(handle); }
};

CollisionSide Side(int32_t x, int32_t y, const BitmapHandle* mask = nullptr, const BitmapHandle* alpha = nullptr) {
  return CollisionSide{x, y, 16, 16, mask, alpha, 0, 0, nullptr};
}

TEST(Collision, RectanglesAreHalfOpen) {
  struct Case {
    int32_t x2, y2, expected;
  };
  for (const Case& c : {Case{16, 0, 0}, Case{15, 0, 1}, Case{0, 16, 0}, Case{-16, 0, 0}, Case{-15, -15, 1},
                        Case{0, -16, 0}}) {
    EXPECT_EQ(CheckPixelCollision(Side(0, 0), Side(c.x2, c.y2)), c.expected) << c.x2 << "," << c.y2;
    EXPECT_EQ(CheckPixelCollision(Side(c.x2, c.y2), Side(0, 0)), c.expected);
  }
}

TEST(Collision, MasksAndAlphaChannelsDecidePerPixel) {
  // Only the bottom right pixel of the first and the top left of the
  // second are set: they meet when those pixels coincide.
  Mask corner(15, 15, 1, 1);
  Alpha topLeft(0, 0, 1, 1);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, corner.handle), Side(15, 15, nullptr, topLeft.handle)), 1);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, corner.handle), Side(14, 14, nullptr, topLeft.handle)), 0);
  // An empty mask in the overlap collides with nothing there; a set bit
  // beyond the eighth column is found in its byte.
  Mask right(9, 0, 1, 16);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, right.handle), Side(0, 0)), 1);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, right.handle), Side(10, 0)), 0);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, right.handle), Side(9, 0)), 1);
  // Both planes on one side must be set.
  Alpha left(0, 0, 8, 16);
  EXPECT_EQ(CheckPixelCollision(Side(0, 0, right.handle, left.handle), Side(0, 0)), 0);
  // The plane offset shifts the picture under the rectangle.
  CollisionSide shifted{0, 0, 4, 4, right.handle, nullptr, 8, 0, nullptr};
  EXPECT_EQ(CheckPixelCollision(shifted, Side(1, 0)), 1);
  EXPECT_EQ(CheckPixelCollision(shifted, Side(2, 0)), 0);
}

TEST(Collision, ClipMasksLimitTheirSide) {
  Mask shape(4, 4, 2, 2);
  ClipRegion clip{};
  clip.x = 10;
  clip.y = 10;
  clip.width = 16;
  clip.height = 16;
  clip.mask = shape.handle;
  CollisionSide a = Side(0, 0);
  a.width = a.height = 40;
  a.clip = &clip;
  EXPECT_EQ(CheckPixelCollision(a, Side(-2, -2)), 0);  // up to pixel 13: clip mask clear
  EXPECT_EQ(CheckPixelCollision(a, Side(14, 14)), 1);  // pixel (14, 14) is mask (4, 4)
  CollisionSide small{16, 16, 4, 4, nullptr, nullptr, 0, 0, nullptr};
  EXPECT_EQ(CheckPixelCollision(a, small), 0);
}

}  // namespace
}  // namespace ov
