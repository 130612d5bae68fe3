// A virtual machine with the brush, draw and vectorgraphics groups open and
// a display record made current (no window), for drawing into selected
// brushes and the display's buffers through the commands.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../pictures/brush_group_support.h"
#include "draw/draw_groups.h"
#include "draw/form_style.h"
#include "draw/vector_engine.h"
#include "graphics/pixel_ops.h"
#include "pictures/brush_record.h"

namespace ov::test {

class DrawCommandsTest : public BrushGroupTest {
 protected:
  static constexpr int32_t kSide = 40;

  void SetUp() override {
    BrushGroupTest::SetUp();
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenDrawLib(L), 0);
    ASSERT_EQ(OpenVectorGraphicsLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override {
    FreeAllPaths(L);
    FreeDrawBuffers();
    SetForcePathUse(0);
    BrushGroupTest::TearDown();
  }

  // Numbers, then a table of named numbers when `table` is not empty.
  int32_t CallT(const char* name, std::initializer_list<double> numbers,
                const std::vector<std::pair<std::string, double>>& table) {
    return Call(name, [&] {
      for (double a : numbers) VMPushNumber(L, a);
      VMNewTable(L);
      for (const auto& [key, value] : table) {
        VMPushString(L, key.c_str());
        VMPushNumber(L, value);
        VMSetTable(L, -3);
      }
      return static_cast<int>(numbers.size()) + 1;
    });
  }

  // Polygon(x, y, {points}, count [, colour]).
  int32_t CallPolygon(double x, double y, std::initializer_list<double> points, double count, const double* colour) {
    return Call("Polygon", [&] {
      VMPushNumber(L, x);
      VMPushNumber(L, y);
      VMNewTable(L);
      int32_t i = 0;
      for (double v : points) {
        VMPushNumber(L, v);
        VMRawSetI(L, -2, i++);
      }
      VMPushNumber(L, count);
      if (colour) VMPushNumber(L, *colour);
      return colour ? 5 : 4;
    });
  }

  // A black kSide x kSide brush number 1 selected as the output target.
  BrushRecord* SelectCanvas(bool mask = false, bool alpha = false) {
    BrushRecord* b = NewBrush(1, kSide, kSide, 0xFF000000, mask, alpha);
    EXPECT_EQ(CallN("SelectBrush", {1}), 0);
    return b;
  }

  // Which pixels of the bitmap hold the colour, as rows of '#' and '.'.
  static std::vector<std::string> Picture(const BitmapHandle* bitmap, uint32_t colour, int32_t w = kSide,
                                          int32_t h = kSide) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((ReadBitmapPixel(bitmap, x, y, false) & 0xFFFFFF) == colour) rows[size_t(y)][size_t(x)] = '#';
    return rows;
  }
  // The same picture made by the test from a rule.
  template <typename Rule>
  static std::vector<std::string> Expected(Rule inside, int32_t w = kSide, int32_t h = kSide) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (inside(x, y)) rows[size_t(y)][size_t(x)] = '#';
    return rows;
  }
  static int32_t Count(const std::vector<std::string>& rows) {
    int32_t n = 0;
    for (const std::string& r : rows)
      for (char c : r) n += c == '#';
    return n;
  }
  // Sum of one channel in units of full intensity.
  static double ChannelSum(const BitmapHandle* bitmap, int32_t shift, int32_t w = kSide, int32_t h = kSide) {
    double sum = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) sum += (ReadBitmapPixel(bitmap, x, y, false) >> shift) & 0xFF;
    return sum / 255.0;
  }
  double PixelResult(double x, double y) {
    EXPECT_EQ(CallN("ReadPixel", {x, y}), 0);
    return VMToNumber(L, -1);
  }
};

}  // namespace ov::test
