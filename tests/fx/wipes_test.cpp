// Curtains, bars, quarters, reveals, lines and the diagonal: the pieces each
// frame draws, in the order and the sizes the effects promise.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "fx_harness.h"

namespace ov::fxtest {
namespace {

// Draws the next frame on a blank screen and returns the columns (or rows)
// it touched; whole lines only, else the line is reported as -1 - index.
std::vector<int32_t> NextFrameLines(FxRun& run, bool columns) {
  run.Blank();
  run.Next();
  std::vector<int32_t> out;
  const int32_t lines = columns ? run.state.width : run.state.height;
  const int32_t across = columns ? run.state.height : run.state.width;
  for (int32_t i = 0; i < lines; ++i) {
    int32_t drawn = 0;
    for (int32_t j = 0; j < across; ++j) {
      const int32_t x = columns ? i : j, y = columns ? j : i;
      if (run.At(x, y) == NewPixel(x, y)) ++drawn;
    }
    if (drawn == across) out.push_back(i);
    else if (drawn != 0) out.push_back(-1 - i);
  }
  return out;
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> out;
  for (int32_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}
std::vector<int32_t> Join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Curtains, ClosingCurtainOnAHundredColumns) {
  FxRun run(25, 100, 4, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(NextFrameLines(run, true), Join(Range(0, 1), Range(98, 99)));
  for (int32_t i = 1; i < 25; ++i) run.Next();
  EXPECT_EQ(NextFrameLines(run, true), Range(48, 51));
  EXPECT_EQ(run.state.frame, 26);
}

TEST(Curtains, OpeningCurtainGrowsFromTheMiddleAndCutsItsStep) {
  FxRun run(24, 100, 3, 50);
  ASSERT_EQ(run.Prepare(), 0);
  // Strips B .. B + 25 and A - 25 .. A around the middle: 49..74 and 25..50.
  EXPECT_EQ(NextFrameLines(run, true), Range(25, 74));
  EXPECT_EQ(NextFrameLines(run, true), Join(Range(0, 25), Range(74, 99)));
}

TEST(Curtains, HorizontalCurtainsWorkOnRows) {
  FxRun closing(27, 3, 10, 2);
  ASSERT_EQ(closing.Prepare(), 0);
  EXPECT_EQ(NextFrameLines(closing, false), Join(Range(0, 2), Range(7, 9)));
  FxRun opening(26, 3, 10, 2);
  ASSERT_EQ(opening.Prepare(), 0);
  EXPECT_EQ(NextFrameLines(opening, false), Range(3, 6));
}

TEST(Bars, ColumnBarsThenRowBars) {
  // Normal speed: p = 0, 2, 4, 6, 8 grow column bars, then p = 10 row bars
  // of 3 rows.
  FxRun run(28, 40, 40, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(NextFrameLines(run, true), Join(Join(Range(0, 0), Range(16, 16)), Range(32, 39)));
  for (int32_t i = 1; i < 4; ++i) run.Next();
  EXPECT_EQ(NextFrameLines(run, true), Join(Join(Range(0, 8), Range(16, 24)), Range(32, 39)));
  EXPECT_EQ(NextFrameLines(run, false), Join(Join(Range(0, 2), Range(16, 18)), Range(32, 39)));
}

TEST(Bars, TheColumnsPastTheLastCellAreDrawnWhole) {
  FxRun run(28, 20, 5, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(NextFrameLines(run, true), Join(Range(0, 0), Range(16, 19)));
}

TEST(Quarters, LeftQuartersRunDownAndRightQuartersUp) {
  // 9 x 8: mw 4, mh 4, the odd column 8 goes with the right half. Speed 1:
  // two rows a frame, two frames.
  FxRun run(29, 9, 8, 1);
  ASSERT_EQ(run.Prepare(), 0);
  ASSERT_EQ(run.state.frameCount, 2);
  run.Blank();
  run.Next();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const bool left = x < 4;
      const bool drawn = left ? (y <= 1 || (y >= 4 && y <= 5)) : (y >= 2 && y <= 3) || y >= 6;
      EXPECT_EQ(run.At(x, y) == NewPixel(x, y), drawn) << x << "," << y;
    }
}

TEST(Reveals, StripsFromEachEdge) {
  struct Case {
    int32_t effect, w, h, speed, step;
    bool columns;
    std::vector<std::vector<int32_t>> frames;
  };
  const Case cases[] = {
      {30, 10, 2, 3, 3, true, {Range(0, 3), Range(4, 7), Range(6, 9)}},
      {31, 10, 2, 3, 3, true, {Range(6, 9), Range(2, 5), Range(0, 3)}},
      {32, 2, 50, 40, 25, false, {Range(0, 25), Range(24, 49)}},
      {33, 2, 9, 2, 2, false, {Range(6, 8), Range(3, 5), Range(0, 2)}},
      // A large step on the columns falls back to 1.
      {30, 6, 1, 40, 1, true, {Range(0, 1), Range(2, 3), Range(4, 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    FxRun run(c.effect, c.w, c.h, c.speed);
    ASSERT_EQ(run.Prepare(), 0);
    EXPECT_EQ(run.state.step, c.step);
    ASSERT_EQ(run.state.frameCount, static_cast<int32_t>(c.frames.size()));
    for (const auto& lines : c.frames) EXPECT_EQ(NextFrameLines(run, c.columns), lines);
  }
}

TEST(Lines, LineOrders) {
  struct Case {
    int32_t effect, w, h;
    bool columns;
    std::vector<std::vector<int32_t>> frames;
  };
  const Case cases[] = {
      {35, 3, 5, false, {{0, 3}, {1, 2}, {0, 4}, {0, 4}}},
      {34, 4, 2, true, {{0, 3}, {1, 2}, {0, 3}}},
      {36, 3, 4, false, {{0}, {2}, {3}, {3}, {1}}},
      {37, 5, 2, true, {{0}, {2}, {4}, {4}, {3}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    FxRun run(c.effect, c.w, c.h, kFast);
    ASSERT_EQ(run.Prepare(), 0);
    ASSERT_EQ(run.state.frameCount, static_cast<int32_t>(c.frames.size()));
    for (const auto& lines : c.frames) EXPECT_EQ(NextFrameLines(run, c.columns), lines);
  }
}

TEST(Diagonal, OneAntiDiagonalOfCellsAFrame) {
  FxRun run(83, 100, 60, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  // Frame k draws exactly the pixels with x + y = k.
  for (int32_t k = 0; k < 3; ++k) {
    run.Blank();
    run.Next();
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(run.At(x, y) == NewPixel(x, y), x + y == k) << k;
  }
  // Cells of 5 pixels at a speed of 5: the second frame draws the cells
  // (1, 0) and (0, 1).
  FxRun cells(83, 40, 12, 5);
  ASSERT_EQ(cells.Prepare(), 0);
  cells.Next();
  cells.Blank();
  cells.Next();
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool drawn = (x / 5 == 1 && y / 5 == 0) || (x / 5 == 0 && y / 5 == 1);
      ASSERT_EQ(cells.At(x, y) == NewPixel(x, y), drawn) << x << "," << y;
    }
}

}  // namespace
}  // namespace ov::fxtest
