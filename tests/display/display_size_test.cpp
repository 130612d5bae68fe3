// Display sizes without a window: the letterbox of a scaled picture that
// keeps its proportions, regions cut to the display, sizes that keep a
// picture's aspect ratio, and the fill of a display's own picture.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_services.h"
#include "display/display_size.h"
#include "display_test_support.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

struct LetterboxCase {
  bool keep, shaped;
  int32_t picture_width, picture_height, width, height;
  int32_t scaled_width, scaled_height, left, top, right, bottom;
};

TEST(Letterbox, TableOfCases) {
  const LetterboxCase cases[] = {
      // A 640 x 480 picture in 1000 x 1000: full width, bands above and below.
      {true, false, 640, 480, 1000, 1000, 1000, 750, 0, 125, 0, 125},
      // Too tall for the width: full height, bands left and right.
      {true, false, 480, 640, 1000, 1000, 750, 1000, 125, 0, 125, 0},
      // A spare of 5 pixels: 2 on the left, 3 on the right.
      {true, false, 100, 100, 105, 100, 100, 100, 2, 0, 3, 0},
      // An odd spare vertically as well.
      {true, false, 100, 50, 100, 55, 100, 50, 0, 2, 0, 3},
      // Proportions exactly met: no bands.
      {true, false, 320, 240, 640, 480, 640, 480, 0, 0, 0, 0},
      // Heights are cut toward zero: 333 / 1000 * 100 = 33.3.
      {true, false, 1000, 333, 100, 100, 100, 33, 0, 33, 0, 34},
      // Without keep-proportions, or for a shaped picture: the whole area.
      {false, false, 640, 480, 1000, 1000, 1000, 1000, 0, 0, 0, 0},
      {true, true, 640, 480, 1000, 1000, 1000, 1000, 0, 0, 0, 0},
  };
  for (const LetterboxCase& c : cases) {
    Display d{};
    d.flags = c.keep ? uint32_t{DISPF_KEEPPROPORTIONS} : 0u;
    ComputeLetterbox(&d, c.picture_width, c.picture_height, c.shaped, c.width, c.height);
    SCOPED_TRACE(testing::Message() << c.picture_width << "x" << c.picture_height << " in " << c.width << "x"
                                    << c.height);
    EXPECT_EQ(d.scaled_width, c.scaled_width);
    EXPECT_EQ(d.scaled_height, c.scaled_height);
    EXPECT_EQ(d.letterbox_left, c.left);
    EXPECT_EQ(d.letterbox_top, c.top);
    EXPECT_EQ(d.letterbox_right, c.right);
    EXPECT_EQ(d.letterbox_bottom, c.bottom);
  }
}

struct ClampCase {
  DisplayRegionRecord in, out;
};

TEST(Regions, ClampedToTheDisplayTableOfCases) {
  const ClampCase cases[] = {
      {{14, 600, 10, 100, 10}, {14, 600, 10, 40, 10}},     // cut at the right edge
      {{14, 10, 470, 10, 100}, {14, 10, 470, 10, 10}},     // cut at the bottom
      {{14, 0, 0, 640, 480}, {14, 0, 0, 640, 480}},        // exactly the display
      {{14, 700, 0, 10, 10}, {14, 639, 0, 1, 10}},         // right of the display: its last column
      {{14, 0, 500, 10, 10}, {14, 0, 479, 10, 1}},         // below it: its last row
      {{14, 640, 480, 5, 5}, {14, 639, 479, 1, 1}},        // the corner just outside
  };
  Display d{};
  d.width = 640;
  d.height = 480;
  for (const ClampCase& c : cases) {
    DisplayRegionRecord r = c.in;
    ClampDisplayRegions(&d, &r, 1);
    EXPECT_EQ(r.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(r.y, c.out.y) << c.in.x << "," << c.in.y;
    EXPECT_EQ(r.width, c.out.width) << c.in.x << "," << c.in.y;
    EXPECT_EQ(r.height, c.out.height) << c.in.x << "," << c.in.y;
  }
}

TEST(Regions, DefaultsStandInForRegionsTheScriptDidNotGive) {
  Display d{};
  d.width = 320;
  d.height = 200;
  SetDefaultDisplayRegions(&d);
  ASSERT_EQ(d.drag_region_count, 1u);
  EXPECT_EQ(d.drag_regions[0].width, 320);
  EXPECT_EQ(d.drag_regions[0].height, 15);
  ASSERT_EQ(d.size_region_count, 1u);
  EXPECT_EQ(d.size_regions[0].x, 310);
  EXPECT_EQ(d.size_regions[0].y, 190);

  d.drag_regions_set = 1;
  d.drag_regions[0] = {14, 5, 5, 20, 20};
  SetDefaultDisplayRegions(&d);
  EXPECT_EQ(d.drag_regions[0].x, 5);
}

TEST(KeepAspect, OneSideFollowsTheOther) {
  int32_t w = KEEPASPRAT, h = 240;
  EXPECT_EQ(KeepAspectSize(640, 480, &w, &h), 0);
  EXPECT_EQ(w, 320);
  w = 800;
  h = KEEPASPRAT;
  EXPECT_EQ(KeepAspectSize(640, 480, &w, &h), 0);
  EXPECT_EQ(h, 600);
  // 1.5 rounds up.
  w = KEEPASPRAT;
  h = 1;
  EXPECT_EQ(KeepAspectSize(3, 2, &w, &h), 0);
  EXPECT_EQ(w, 2);
  w = h = KEEPASPRAT;
  EXPECT_EQ(KeepAspectSize(3, 2, &w, &h), ERR_WRONGUSAGE);
  w = 0;
  h = 10;
  EXPECT_EQ(KeepAspectSize(3, 2, &w, &h), ERR_BADDIMENSIONS);
}

// The fill of a display's own picture.
class DisplayFillTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetDisplayServices();
    SetGradientRenderer(nullptr);
    DeleteBitmap(texture_);
    g_texture = nullptr;
  }
  static inline BitmapHandle* g_texture = nullptr;
  BitmapHandle* texture_ = nullptr;
};

uint32_t PixelAt(BitmapHandle* bitmap, int32_t x, int32_t y) {
  uint32_t* argb = ReadBitmapToARGB(bitmap, x, y, 1, 1, LOCKBITMAP_READ);
  const uint32_t value = argb[0] & 0xFFFFFF;
  FreeARGBArray(argb);
  return value;
}

TEST_F(DisplayFillTest, ColourFillsTheBitmapOrTheImage) {
  DisplayFill fill{};
  fill.style = FILLSTYLE_COLOR;
  fill.colour = 0x123456;
  BitmapHandle* bitmap = CreateBitmap(4, 3, 0, nullptr);
  ASSERT_EQ(RenderDisplayFill(nullptr, &fill, bitmap, 4, 3, nullptr, false), 0);
  EXPECT_EQ(PixelAt(bitmap, 3, 2), 0x123456u);
  DeleteBitmap(bitmap);
  std::vector<uint32_t> image(12, 0);
  ASSERT_EQ(RenderDisplayFill(nullptr, &fill, nullptr, 4, 3, image.data(), false), 0);
  EXPECT_EQ(image[11], 0x123456u);
}

TEST_F(DisplayFillTest, TextureTilesFromItsOffsetAndKeepsACopy) {
  // A 2 x 1 texture: red, green.
  texture_ = CreateBitmap(2, 1, 0, nullptr);
  FillBitmapRect(texture_, 0, 0, 1, 1, 0xFF0000);
  FillBitmapRect(texture_, 1, 0, 1, 1, 0x00FF00);
  g_texture = texture_;
  DisplayServices services{};
  services.brush_bitmap = [](VMState*, const ObjectID& id, const BitmapHandle** bitmap, int32_t* w, int32_t* h) {
    if (id.number != 7) return static_cast<int32_t>(ERR_FINDBRUSH);
    *bitmap = g_texture;
    *w = 2;
    *h = 1;
    return 0;
  };
  InstallDisplayServices(services);
  DisplayFill fill{};
  fill.style = FILLSTYLE_TEXTURE;
  fill.texture_brush = ObjectID{7, nullptr};
  fill.texture_x = 1;
  std::vector<uint32_t> image(4, 0);
  ASSERT_EQ(RenderDisplayFill(nullptr, &fill, nullptr, 4, 1, image.data(), false), 0);
  EXPECT_EQ(image[0] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(image[1] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image[2] & 0xFFFFFF, 0x00FF00u);
  ASSERT_NE(fill.texture_copy, nullptr);
  EXPECT_EQ(fill.texture_width, 2);
  // The kept copy serves later fills even when the brush changed.
  FillBitmapRect(texture_, 0, 0, 2, 1, 0x0000FF);
  BitmapHandle* bitmap = CreateBitmap(2, 1, 0, nullptr);
  ASSERT_EQ(RenderDisplayFill(nullptr, &fill, bitmap, 2, 1, nullptr, true), 0);
  EXPECT_EQ(PixelAt(bitmap, 1, 0), 0xFF0000u);
  DeleteBitmap(bitmap);
  DeleteBitmap(fill.texture_copy);

  fill.texture_brush = ObjectID{8, nullptr};
  fill.texture_copy = nullptr;
  EXPECT_EQ(RenderDisplayFill(nullptr, &fill, nullptr, 4, 1, image.data(), false), ERR_FINDBRUSH);
}

TEST_F(DisplayFillTest, GradientsGoThroughTheRendererAlsoIntoImages) {
  SetGradientRenderer([](BitmapHandle* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, const GradientDef* def) {
    FillBitmapRect(bitmap, x, y, w, h, def->startColour);
  });
  DisplayFill fill{};
  fill.style = FILLSTYLE_GRADIENT;
  fill.gradient.startColour = 0x00ABCDEF;
  std::vector<uint32_t> image(6, 0);
  ASSERT_EQ(RenderDisplayFill(nullptr, &fill, nullptr, 3, 2, image.data(), false), 0);
  EXPECT_EQ(image[5], 0xFFABCDEFu);
}

}  // namespace
}  // namespace ov::test
