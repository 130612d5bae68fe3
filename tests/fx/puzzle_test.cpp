// The puzzle's tile order: a permutation drawn with drand48, each entry the
// drawn number or the nearest free one below it, else above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fx/renderers/puzzle.h"
#include "fx_harness.h"

namespace ov::fxtest {
namespace {

// The order as the plain search over the entries so far finds it.
std::vector<int32_t> NaiveOrder(int32_t n) {
  std::vector<int32_t> order(static_cast<size_t>(n), -1);
  auto taken = [&](int32_t v) { return std::find(order.begin(), order.end(), v) != order.end(); };
  for (int32_t k = 0; k < n; ++k) {
    const int32_t r = static_cast<int32_t>(drand48() * n);
    int32_t pick = -1;
    for (int32_t v = r; v >= 0 && pick < 0; --v)
      if (!taken(v)) pick = v;
    for (int32_t v = r + 1; v < n && pick < 0; ++v)
      if (!taken(v)) pick = v;
    order[static_cast<size_t>(k)] = pick;
  }
  return order;
}

std::vector<int32_t> BitmapOrder(int32_t n) {
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::vector<uint64_t> used(static_cast<size_t>((n + 63) / 64), 0);
  DrawPuzzleOrder(order, used);
  return order;
}

TEST(Puzzle, TheOrderIsThatOfTheSearchOverTheEntries) {
  for (int32_t n : {1, 2, 63, 64, 65, 441, 1000}) {
    srand48(n);
    const std::vector<int32_t> naive = NaiveOrder(n);
    srand48(n);
    EXPECT_EQ(BitmapOrder(n), naive) << n;
  }
}

TEST(Puzzle, AFullScreenOfFivePixelTilesIsAPermutation) {
  const int32_t n = (1920 / 5 + 1) * (1080 / 5 + 1);
  std::vector<int32_t> order = BitmapOrder(n);
  std::sort(order.begin(), order.end());
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(Puzzle, EachTileIsDrawnOnceAndTheFrameCountIsTheTileCount) {
  FxRun run(82, 100, 100, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  // Every pixel is drawn by exactly one frame, and a frame draws one tile of
  // 5 x 5 or, for the row and column of tiles past the edge, nothing.
  std::vector<int32_t> hits(100 * 100, 0);
  int32_t emptyFrames = 0;
  for (int32_t frame = 0; frame < 441; ++frame) {
    run.Blank();
    EXPECT_EQ(run.Next(), frame == 440 ? 1 : 0);
    const std::vector<uint32_t> screen = run.Screen();
    int32_t pixels = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x)
        if (screen[static_cast<size_t>(y * 100 + x)] == NewPixel(x, y)) {
          ++hits[static_cast<size_t>(y * 100 + x)];
          ++pixels;
        }
    ASSERT_TRUE(pixels == 0 || pixels == 25) << frame;
    emptyFrames += pixels == 0 ? 1 : 0;
  }
  EXPECT_EQ(emptyFrames, 41);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 100 * 100);
}

}  // namespace
}  // namespace ov::fxtest
