// Growing rectangles of the new picture and shrinking holes of the old one:
// after every frame the part that shows one picture is one rectangle at the
// effect's anchor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fx_harness.h"

namespace ov::fxtest {
namespace {

struct Box {
  int32_t x0, y0, x1, y1;  // inclusive; x1 < x0 when empty
  bool Empty() const { return x1 < x0; }
};

// The bounding box of the pixels of one picture, and whether every pixel
// inside it shows that picture.
Box BoxOf(const FxRun& run, Tag tag, bool* solid) {
  Box b{run.state.width, run.state.height, -1, -1};
  for (int32_t y = 0; y < run.state.height; ++y)
    for (int32_t x = 0; x < run.state.width; ++x)
      if (run.At(x, y) == Pixel(run.at.format, tag, x, y)) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  *solid = true;
  for (int32_t y = b.y0; y <= b.y1; ++y)
    for (int32_t x = b.x0; x <= b.x1; ++x)
      if (run.At(x, y) != Pixel(run.at.format, tag, x, y)) *solid = false;
  return b;
}

// 0 start, 1 centre, 2 end along x and y, by effect number.
constexpr int32_t kAnchor[9][2] = {{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};

void ExpectAt(int32_t anchor, int32_t lo, int32_t hi, int32_t extent, const std::string& axis) {
  if (anchor == 0) {
    EXPECT_EQ(lo, 0) << axis;
  } else if (anchor == 2) {
    EXPECT_EQ(hi, extent - 1) << axis;
  } else {
    EXPECT_LE(std::abs(lo - (extent - 1 - hi)), 1) << axis;
  }
}

TEST(Rectangles, FirstRectangleOfRectCenter) {
  FxRun run(38, 640, 480, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();
  bool solid = false;
  const Box b = BoxOf(run, Tag::New, &solid);
  EXPECT_TRUE(solid);
  EXPECT_EQ(b.x0, 315);
  EXPECT_EQ(b.y0, 236);
  EXPECT_EQ(b.x1 - b.x0 + 1, 10);
  EXPECT_EQ(b.y1 - b.y0 + 1, 8);
  EXPECT_EQ(run.PlayToEnd(), 71);
}

TEST(Rectangles, TheNewPictureGrowsAsOneRectangleFromItsAnchor) {
  for (int32_t effect = 38; effect <= 46; ++effect) {
    for (auto [w, h] : {std::pair{41, 30}, std::pair{20, 33}}) {
      SCOPED_TRACE("effect " + std::to_string(effect) + " " + std::to_string(w) + "x" + std::to_string(h));
      FxRun run(effect, w, h, 2);
      ASSERT_EQ(run.Prepare(), 0);
      Box before{0, 0, -1, -1};
      for (int32_t frame = 0; frame < run.state.frameCount; ++frame) {
        run.Next();
        bool solid = false;
        const Box b = BoxOf(run, Tag::New, &solid);
        ASSERT_TRUE(solid) << "frame " << frame;
        ASSERT_FALSE(b.Empty());
        ExpectAt(kAnchor[effect - 38][0], b.x0, b.x1, w, "x");
        ExpectAt(kAnchor[effect - 38][1], b.y0, b.y1, h, "y");
        if (!before.Empty()) {
          ASSERT_TRUE(b.x0 <= before.x0 && b.y0 <= before.y0 && b.x1 >= before.x1 && b.y1 >= before.y1);
        }
        before = b;
      }
    }
  }
}

TEST(Rectangles, TheOldPictureShrinksAsOneHoleTowardTheOppositeSide) {
  for (int32_t effect = 88; effect <= 96; ++effect) {
    for (auto [w, h] : {std::pair{41, 30}, std::pair{20, 33}}) {
      SCOPED_TRACE("effect " + std::to_string(effect) + " " + std::to_string(w) + "x" + std::to_string(h));
      FxRun run(effect, w, h, 3);
      ASSERT_EQ(run.Prepare(), 0);
      Box before{0, 0, w - 1, h - 1};
      for (int32_t frame = 0; frame < run.state.frameCount; ++frame) {
        run.Next();
        bool solid = false;
        const Box hole = BoxOf(run, Tag::Old, &solid);
        ASSERT_TRUE(solid) << "frame " << frame;
        if (frame == run.state.frameCount - 1) {
          EXPECT_TRUE(hole.Empty());
          break;
        }
        ASSERT_FALSE(hole.Empty()) << "frame " << frame;
        // RECTBACKNORTH closes toward the bottom, and so on.
        ExpectAt(2 - kAnchor[effect - 88][0], hole.x0, hole.x1, w, "x");
        ExpectAt(2 - kAnchor[effect - 88][1], hole.y0, hole.y1, h, "y");
        ASSERT_TRUE(hole.x0 >= before.x0 && hole.y0 >= before.y0 && hole.x1 <= before.x1 && hole.y1 <= before.y1);
        before = hole;
      }
    }
  }
}

}  // namespace
}  // namespace ov::fxtest
