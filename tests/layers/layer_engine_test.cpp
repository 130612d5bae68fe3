// The compositor against plain bitmaps (a picture and its layers, no
// window), the dirty-rectangle lists, and the transform matrices of layers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/event_buttons.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "layers/layer_commands.h"
#include "layers/layer_engine_core.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "display/display_record.h"
#include "graphics/safe_blt.h"
#include "pictures/draw_tags.h"
#include "pictures/output_target.h"
#include "runtime/object_data_item.h"

namespace ov {
namespace {

// A size with different sides, so that swapped x and y or width and height would show.
constexpr int32_t W = 32, H = 24;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
// Colours equal but for rounding: no channel more than 1 apart.
bool Near(uint32_t a, uint32_t b) {
  // The compositor may round a blend differently from the reference, so one step per channel is
  // allowed.
  for (int shift : {0, 8, 16})
    if (std::abs(int(Channel(a, shift)) - int(Channel(b, shift))) > 1) return false;
  return true;
}
// Adding 127 before dividing by 255 rounds to the nearest value. With a = 127, 0x00FF00 over
// 0x202020 gives green (255 * 127 + 32 * 128 + 127) / 255 = 143. At a = 0 the result is dst, at a
// = 255 it is src.
uint32_t Blend(uint32_t src, uint32_t dst, uint32_t a) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const uint32_t v = (Channel(src, shift) * a + Channel(dst, shift) * (255 - a) + 127) / 255;
    out |= v << shift;
  }
  return out;
}

// Describes one layer for both Add and Reference, so the real composition and the expected one
// come from the same data. An alpha of -1 means no alpha channel, while 0 is a real level; a
// transparency of 0 is opaque.
struct Layer {
  uint32_t colour;
  int32_t x, y, w, h;
  bool masked = false;  // only the even columns
  int32_t alpha = -1;   // an alpha channel of this level
  int32_t transparency = 0;
  bool hidden = false;
};

// Builds a picture with a flat background and no window, adds layers through AddLayer, and
// compares RedrawLayers with a simple pixel loop. Tests that change the stacking or hide a layer
// must change their own list of layers in the same way.
class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blits without a window go through the record SafeBlt lends while no
    // display exists.
    InstallOutputServices();
    std::memset(static_cast<void*>(&fallback_), 0, sizeof(fallback_));
    fallback_.output_kind = OUTPUT_SELECTION;
    SetFallbackDisplay(&fallback_);
    std::memset(static_cast<void*>(&pic_), 0, sizeof(pic_));
    // This must follow the clearing of pic_, which would otherwise wipe the new list.
    NewLayerList(&pic_.layers);
    background_ = MakeBitmap(W, H, PIXFMT_ARGB32, 0x00202020);
    // The picture only borrows the bitmap; background_ keeps ownership.
    pic_.display.bitmap = pic_.drawing.bitmap = background_.get();
    pic_.display_width = pic_.drawing_width = W;
    pic_.display_height = pic_.drawing_height = H;
  }
  void TearDown() override {
    // The layers are freed while pic_ and the lent display still exist. Anything a test hung on a
    // layer from its own stack must be taken off before this point.
    FreeLayerList(nullptr, &pic_, false, false);
    SetFallbackDisplay(nullptr);
  }

  // Adds the layer on top, since position -1 appends. The bitmap is released from its smart
  // pointer and handed over with the mask, alpha channel and view, so this helper frees none of
  // them.
  ovLayer* Add(const Layer& l) {
    BitmapHandle* bm = MakeBitmap(l.w, l.h, PIXFMT_ARGB32, l.colour).release();
    BitmapHandle* mask = nullptr;
    BitmapHandle* alpha = nullptr;
    if (l.masked) {
      mask = CreateMask(nullptr, l.w, l.h, true, nullptr, 0);
      // One-pixel strips at columns 0, 2, 4 ... counted from the layer's own left edge, which is
      // why Reference tests (x - l.x) % 2.
      for (int32_t x = 0; x < l.w; x += 2) FillMaskRect(mask, x, 0, 1, l.h, MASKVISIBLE);
    }
    if (l.alpha >= 0) {
      alpha = CreateAlphaChannel(l.w, l.h, true, nullptr, 0);
      FillAlphaRect(alpha, 0, 0, l.w, l.h, static_cast<uint8_t>(l.alpha));
    }
    auto* view = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
    view->x = l.x;
    view->y = l.y;
    view->width = l.w;
    view->height = l.h;
    DrawTagsStyle style;
    InitDrawTagsStyle(&style);
    style.transparency = l.transparency;
    style.hidden = l.hidden;
    ovLayer* out = nullptr;
    EXPECT_EQ(AddLayer(nullptr, &pic_, OBJ_BRUSH, nullptr, l.x, l.y, l.w, l.h, nullptr, &style, bm, mask, alpha, view,
                       -1, 0, &out),
              0);
    return out;
  }

  // The same picture composed pixel by pixel.
  std::vector<uint32_t> Reference(const std::vector<Layer>& layers, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    // Starts from the background colour, so pixels outside the redrawn rectangle are expected to
    // stay as they were.
    std::vector<uint32_t> px(W * H, 0x202020);
    for (const Layer& l : layers) {
      if (l.hidden) continue;
      // The loops cover only where layer and rectangle meet; if they do not meet, the bounds cross
      // and nothing is drawn.
      for (int32_t y = std::max(l.y, ry); y < std::min(l.y + l.h, ry + rh); ++y)
        for (int32_t x = std::max(l.x, rx); x < std::min(l.x + l.w, rx + rw); ++x) {
          if (l.masked && (x - l.x) % 2) continue;
          uint32_t a = l.alpha >= 0 ? uint32_t(l.alpha) : 255;
          // Transparency scales the layer's own alpha: 128 on an opaque layer gives 255 * 127 /
          // 255 = 127.
          if (l.transparency) a = a * uint32_t(255 - l.transparency) / 255;
          // A reference into the picture, so a layer blends over what the layers below have
          // already left there.
          uint32_t& d = px[y * W + x];
          d = a == 255 ? (l.colour & 0xFFFFFF) : Blend(l.colour, d, a);
        }
    }
    return px;
  }

  void ExpectComposed(const std::vector<Layer>& layers, int32_t rx = 0, int32_t ry = 0, int32_t rw = W,
                      int32_t rh = H) {
    // Filled with the background colour so that pixels a partial redraw leaves alone still match
    // Reference.
    BitmapPtr dest = MakeBitmap(W, H, PIXFMT_ARGB32, 0x00202020);
    RedrawLayers(nullptr, nullptr, &pic_, dest.get(), rx, ry, rw, rh, REDRAWLAYERS_OWN_BACKGROUND);
    const std::vector<uint32_t> want = Reference(layers, rx, ry, rw, rh);
    int wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t got = RawPixel(dest.get(), x, y) & 0xFFFFFF, w = want[y * W + x];
        // The counter rises only on a mismatch, and only the first five are reported, so one wrong
        // layer does not flood the output.
        if (!Near(got, w) && wrong++ < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " want " << w;
      }
  }

  BGPic pic_;
  BitmapPtr background_;
  Display fallback_;
};

TEST_F(CompositorTest, StacksSolidMaskedAndAlphaLayersFromTheBottomUp) {
  // Red and green overlap in columns 8 to 13, green and blue in 14 to 19. This covers a masked
  // layer over a solid one and a half-transparent layer over a masked one.
  const std::vector<Layer> layers = {{0xFF0000, 2, 2, 12, 10},
                                     {0x00FF00, 8, 6, 12, 10, true},
                                     {0x0000FF, 14, 4, 12, 12, false, 128}};
  for (const Layer& l : layers) Add(l);
  ExpectComposed(layers);
}

TEST_F(CompositorTest, HiddenLayersAndTransparencyAndPartialRectangles) {
  // The white layer lies inside both others, so drawing it in spite of its hidden flag would be
  // noticed.
  std::vector<Layer> layers = {{0xFF0000, 0, 0, 20, 20},
                               {0x00FF00, 4, 4, 20, 16, false, -1, 128},
                               {0xFFFFFF, 6, 6, 8, 8, false, -1, 0, true}};
  for (const Layer& l : layers) Add(l);
  ExpectComposed(layers);
  // Only the rectangle is drawn; a rectangle reaching beyond is cut.
  ExpectComposed(layers, 5, 3, 40, 40);
}

TEST_F(CompositorTest, RestackingAndHidingChangeTheComposition) {
  std::vector<Layer> layers = {{0xFF0000, 0, 0, 16, 16}, {0x0000FF, 8, 8, 16, 16}};
  ovLayer* red = Add(layers[0]);
  ovLayer* blue = Add(layers[1]);
  // The layer is taken out of the list before it is linked in again after blue, which puts red on
  // top.
  UnlinkLayer(red);
  LinkLayerAfter(&pic_, blue, red);
  // The expected list is ordered from bottom to top too, so it must be swapped along with the real
  // layers.
  std::swap(layers[0], layers[1]);
  ExpectComposed(layers);
  red->hidden = 1;
  layers[1].hidden = true;
  ExpectComposed(layers);
  // Indices start at 1 and hidden layers still count; 0 and numbers beyond the last layer give
  // null.
  EXPECT_EQ(GetLayerByIndex(&pic_, 2), red);
  EXPECT_EQ(GetLayerByIndex(&pic_, 0), nullptr);
  EXPECT_EQ(GetLayerByIndex(&pic_, 3), nullptr);
}

TEST_F(CompositorTest, ClipRegionLimitsTheLayer) {
  const Layer l{0x00FF00, 0, 0, W, H};
  ovLayer* layer = Add(l);
  ClipRegion clip{};
  clip.x = 4;
  clip.y = 5;
  clip.width = 6;
  clip.height = 7;
  // The region belongs to this function and the layer only points at it.
  layer->sourceView->clipRegion = &clip;
  // Starts as 0 rather than the background colour, so the 0x202020 expected outside the region
  // proves that the redraw itself painted the picture's background.
  BitmapPtr dest = MakeBitmap(W, H, PIXFMT_ARGB32, 0);
  RedrawLayers(nullptr, nullptr, &pic_, dest.get(), 0, 0, W, H, REDRAWLAYERS_OWN_BACKGROUND);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // The clip rectangle is half open: x = 4 with width 6 covers columns 4 to 9, y = 5 with
      // height 7 rows 5 to 11.
      const bool inside = x >= 4 && x < 10 && y >= 5 && y < 12;
      EXPECT_EQ(RawPixel(dest.get(), x, y) & 0xFFFFFF, inside ? 0x00FF00u : 0x202020u) << x << "," << y;
    }
  // clip is gone before TearDown frees the layer, so the pointer must not stay behind.
  layer->sourceView->clipRegion = nullptr;
}

// While a transition of the display's background picture runs its frames,
// which would draw over it, a new layer that the insertion draws itself (one
// with a transparency) waits: it is drawn, composed with what lies below,
// when the run ends; at any other time at once.
TEST_F(CompositorTest, LayersInsertedDuringABackgroundTransitionWaitForItsEnd) {
  Display shown;
  std::memset(static_cast<void*>(&shown), 0, sizeof(shown));
  shown.output_kind = OUTPUT_DISPLAY;
  shown.layers_on = 1;
  shown.bgpic = &pic_;
  shown.background_buffer = background_.get();
  // A colour found in neither the background nor the layers, so an untouched pixel can be told
  // from a drawn one.
  BitmapPtr back = MakeBitmap(W, H, PIXFMT_ARGB32, 0x00123456);
  shown.back_buffer = back.get();
  // CurrentDisplay is global and shown is local, so the old value is saved here and put back at
  // the end of the test.
  Display* const previous = CurrentDisplay;
  CurrentDisplay = &shown;
  InstallLayerEngine();
  const std::vector<Layer> layers = {{0x00FF00, 4, 4, 8, 8, false, -1, 128}, {0xFF0000, 20, 10, 6, 6, false, -1, 64}};
  const auto shownAt = [&](int32_t x, int32_t y) { return RawPixel(back.get(), x, y) & 0xFFFFFF; };
  // Composes only the first count layers, to match the moment at which the back buffer is looked
  // at.
  const auto composedAt = [&](size_t count, int32_t x, int32_t y) {
    return Reference({layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(count)}, 0, 0, W, H)[y * W + x];
  };

  SetBGPicFxActive(1);
  Add(layers[0]);
  // The layer is in the list already, but the back buffer has not been touched.
  EXPECT_EQ(shownAt(6, 6), 0x123456u);
  // The transition must be marked as over before the waiting layers are drawn.
  SetBGPicFxActive(0);
  RedrawDeferredLayers(nullptr);
  EXPECT_PRED2(Near, shownAt(6, 6), composedAt(1, 6, 6));
  // (11, 11) is the last pixel of the 8 x 8 layer at (4, 4) and (12, 12) the first beyond it, so
  // the redraw has to keep to the layer's box.
  EXPECT_PRED2(Near, shownAt(11, 11), composedAt(1, 11, 11));
  EXPECT_EQ(shownAt(12, 12), 0x123456u);
  // Nothing waits any more.
  FillBitmapRect(back.get(), 0, 0, W, H, 0x00123456);
  RedrawDeferredLayers(nullptr);
  // After the buffer is refilled, a second call draws nothing, so the first one emptied the list
  // of waiting layers.
  EXPECT_EQ(shownAt(6, 6), 0x123456u);
  Add(layers[1]);
  // With no transition running, Add alone draws the layer, without a call to RedrawDeferredLayers.
  EXPECT_PRED2(Near, shownAt(22, 12), composedAt(2, 22, 12));
  CurrentDisplay = previous;
}

TEST_F(CompositorTest, RefusesEmptyOrNegativeRectangles) {
  Add({0xFF0000, 0, 0, W, H});
  BitmapPtr dest = MakeBitmap(W, H, PIXFMT_ARGB32, 0x123456);
  // Capture must begin before the calls, because the refusals are reported only as text on
  // standard output.
  testing::internal::CaptureStdout();
  RedrawLayers(nullptr, nullptr, &pic_, dest.get(), 0, 0, 0, H, REDRAWLAYERS_OWN_BACKGROUND);
  // A negative origin is refused outright, unlike a rectangle that is merely too large, which is
  // cut to the picture.
  RedrawLayers(nullptr, nullptr, &pic_, dest.get(), -1, 0, W, H, REDRAWLAYERS_OWN_BACKGROUND);
  RedrawLayers(nullptr, nullptr, &pic_, nullptr, 0, 0, W, H, REDRAWLAYERS_OWN_BACKGROUND);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"
            "ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"
            "ERROR! REDRAW CALLED WITHOUT DSTBM\n");
  // The layer covers the whole picture, so any drawing would have replaced this colour.
  EXPECT_EQ(RawPixel(dest.get(), 3, 3) & 0xFFFFFF, 0x123456u);
}

TEST_F(CompositorTest, AddLayerPositions) {
  ovLayer* a = Add({1, 0, 0, 1, 1});
  ovLayer* b = Add({2, 0, 0, 1, 1});
  // Inserts a bare layer with no bitmap and no style, as only its place in the list matters here.
  auto insert = [&](int32_t position) {
    auto* view = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
    ovLayer* out = nullptr;
    EXPECT_EQ(AddLayer(nullptr, &pic_, OBJ_BRUSH, nullptr, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                       view, position, 0, &out),
              0);
    return out;
  };
  // 0, negative numbers and numbers beyond the end all mean on top.
  for (int32_t top : {0, -1, -5, 99}) {
    ovLayer* l = insert(top);
    EXPECT_EQ(LastLayer(&pic_), l) << top;
  }
  EXPECT_EQ(FirstLayer(&pic_), a);
  // Position 1 is the bottom of the stack, and the layers already there move up.
  ovLayer* bottom = insert(1);
  EXPECT_EQ(FirstLayer(&pic_), bottom);
  // The list was bottom, a, b and four more; inserting at 3 pushes b to 4 and makes eight in all.
  ovLayer* third = insert(3);
  EXPECT_EQ(GetLayerByIndex(&pic_, 3), third);
  EXPECT_EQ(GetLayerByIndex(&pic_, 4), b);
  EXPECT_EQ(CountLayers(&pic_), 8);
}

// A replacement hands the old layer's buttons and data items to the new
// one; when the new one cannot be rendered they go back, and the old layer
// stays.
TEST_F(CompositorTest, AFailedReplacementGivesButtonsAndDataBack) {
  ovLayer* old = Add({0xFF0000, 0, 0, 8, 8});
  // A button and a data item on the stack stand for what a replacement has to carry over from the
  // old layer.
  ovBGPicButton button{};
  button.type = LAYERBUTTON;
  button.layer = old;
  pic_.buttons = &button;
  ObjectDataItem token{};
  old->dataItems = &token;
  // Replaces the layer at position 1 and returns the error with the new layer. The angle decides
  // the outcome: brush 4711 does not exist, so a turned layer cannot be rendered, while an
  // unturned one needs no rendering.
  const auto replace = [&](const ObjectID& shown, double rotate) {
    auto* view = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
    view->width = view->height = 8;
    DrawTagsTransform t{};
    MakeTransformMatrix(&t, 0, 0, 8, 8, 1, 1, rotate);
    ovLayer* out = nullptr;
    const int32_t e = AddLayer(nullptr, &pic_, OBJ_BRUSH, &shown, 0, 0, 8, 8, &t, nullptr, nullptr, nullptr, nullptr,
                               view, 1, ADDLAYER_REPLACE, &out);
    return std::pair{e, out};
  };
  // A brush that does not exist cannot be turned.
  const auto [failed, none] = replace(ObjectID{4711, nullptr}, 90);
  EXPECT_NE(failed, 0);
  EXPECT_EQ(CountLayers(&pic_), 1);
  EXPECT_EQ(FirstLayer(&pic_), old);
  // Button and data item must point at the old layer again, as if nothing had been tried.
  EXPECT_EQ(button.layer, old);
  EXPECT_EQ(old->dataItems, &token);
  // Unturned, the replacement takes over.
  const auto [ok, fresh] = replace(ObjectID{4711, nullptr}, 0);
  ASSERT_EQ(ok, 0);
  EXPECT_EQ(CountLayers(&pic_), 1);
  EXPECT_EQ(FirstLayer(&pic_), fresh);
  EXPECT_EQ(button.layer, fresh);
  EXPECT_EQ(fresh->dataItems, &token);
  // token and button are local, so they are detached before TearDown frees the layer and its
  // picture.
  fresh->dataItems = nullptr;
  pic_.buttons = nullptr;
}

TEST(DirtyRects, MergeTable) {
  struct Case {
    DirtyRect a, b;
    bool joined;
    DirtyRect result;
  };
  // Corners are inclusive, so rectangles touch when one starts right after the other ends: 9 and
  // 10 join, 9 and 11 leave column 10 free. A diagonal join also takes in corners that were in
  // neither rectangle.
  const Case cases[] = {
      {{0, 0, 9, 9}, {10, 0, 19, 9}, true, {0, 0, 19, 9}},      // touching
      {{0, 0, 9, 9}, {11, 0, 19, 9}, false, {0, 0, 9, 9}},      // one free column
      {{0, 0, 9, 9}, {10, 10, 19, 19}, true, {0, 0, 19, 19}},   // diagonal
      {{0, 0, 19, 19}, {5, 5, 6, 6}, true, {0, 0, 19, 19}},     // contained
      {{5, 5, 6, 6}, {0, 0, 19, 19}, true, {0, 0, 19, 19}},     // containing
      {{0, 0, 9, 9}, {0, 11, 9, 19}, false, {0, 0, 9, 9}},      // one free row
  };
  for (const Case& c : cases) {
    DirtyRectList list{};
    ASSERT_EQ(MakeDirtyRectList(&list, 8), 0);
    // AddDirtyRect takes a size, so inclusive corners need the + 1: 0 to 9 is 10 wide.
    AddDirtyRect(&list, c.a.x1, c.a.y1, c.a.x2 - c.a.x1 + 1, c.a.y2 - c.a.y1 + 1, false);
    AddDirtyRect(&list, c.b.x1, c.b.y1, c.b.x2 - c.b.x1 + 1, c.b.y2 - c.b.y1 + 1, false);
    MergeDirtyRects(&list);
    // Joining grows the first rectangle and marks the second as dropped in its x1; the entry stays
    // in its place.
    EXPECT_EQ(list.rects[1].x1 == kDroppedDirtyRect, c.joined) << c.a.x1 << "," << c.b.x1;
    const DirtyRect& r = list.rects[0];
    EXPECT_EQ(r.x1, c.result.x1);
    EXPECT_EQ(r.y1, c.result.y1);
    EXPECT_EQ(r.x2, c.result.x2);
    EXPECT_EQ(r.y2, c.result.y2);
    FreeDirtyRectList(&list);
  }
}

TEST(DirtyRects, GrowthAndAllDirtyAreApart) {
  DirtyRectList list{};
  ASSERT_EQ(MakeDirtyRectList(&list, kDirtyRectCapacity), 0);
  for (int32_t i = 0; i < kDirtyRectCapacity; ++i) AddDirtyRect(&list, i, 0, 1, 1, false);
  // A list that is exactly full still means its rectangles; only one more entry tips it over.
  EXPECT_FALSE(IsAllDirty(list));
  // The 1025th without growing is dropped: the list now means everything.
  AddDirtyRect(&list, 5000, 0, 1, 1, false);
  EXPECT_TRUE(IsAllDirty(list));
  // The count stays at the capacity, so all-dirty cannot be read from the count alone.
  EXPECT_EQ(list.count, kDirtyRectCapacity);
  ClearDirtyRects(&list);
  // Marked all-dirty, then grown: the new entries are not rectangles.
  SetAllDirty(&list);
  for (int32_t i = 0; i < kDirtyRectCapacity + 1; ++i) AddDirtyRect(&list, i, 1, 1, 1, true);
  // The last argument allows growth, and one entry too many doubles the capacity.
  EXPECT_EQ(list.capacity, 2 * kDirtyRectCapacity);
  EXPECT_EQ(list.count, kDirtyRectCapacity + 1);
  // Growing makes room for rectangles but must not cancel the all-dirty mark; only clearing does.
  EXPECT_TRUE(IsAllDirty(list));
  EXPECT_EQ(list.rects[kDirtyRectCapacity].x1, kDirtyRectCapacity);
  ClearDirtyRects(&list);
  EXPECT_FALSE(IsAllDirty(list));
  EXPECT_EQ(list.count, 0);
  FreeDirtyRectList(&list);
}

TEST(LayerGeometry, Helpers) {
  // Both corners are inclusive: sharing column 9 is an overlap, starting at 10 is not.
  EXPECT_TRUE(RectsOverlap(0, 0, 9, 9, 9, 0, 19, 9));
  EXPECT_FALSE(RectsOverlap(0, 0, 9, 9, 10, 0, 19, 9));
  int32_t sx, sy, sw, sh;
  ScaleRect(3, 3, 1, 1, &sx, &sy, &sw, &sh, 0.5, 0.5);
  EXPECT_EQ(sx, 2);  // 1.5 to even
  // A width of 1 * 0.5 would round to even as 0; the result stays at least 1, so a small layer
  // does not vanish.
  EXPECT_EQ(sw, 1);
  int32_t x = 10, y = 10, w = 5, h = 5;
  // The x spans 10 to 14 and 0 to 2 give 0 to 14, a width of 15; the y spans 10 to 14 and 12 to 21
  // give 10 to 21, a height of 12. The result replaces the first rectangle.
  UnionRect(&x, &y, &w, &h, 0, 12, 3, 10);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 12);
}

TEST(LayerTransforms, MatrixTable) {
  struct Case {
    int32_t width, height;
    double scaleX, scaleY, rotate;
    double m[4];
  };
  // The source is 10 x 10, so a wanted width of 20 is a factor of 2; a size of 0 means not given.
  // In the 90 degree row the x scale sits in the first matrix row and the y scale in the second,
  // so scaling is applied after turning.
  const Case cases[] = {
      {0, 0, 1, 1, 0, {1, 0, 0, 1}},
      {0, 0, 2, 3, 0, {2, 0, 0, 3}},
      {20, 0, 2, 3, 0, {2, 0, 0, 1}},   // a width alone: y keeps its size
      {20, 40, 5, 5, 0, {2, 0, 0, 4}},  // a size wins over the scales
      {0, 0, 2, 3, 90, {0, -2, 3, 0}},
      {0, 0, 1, 1, 180, {-1, 0, 0, -1}},
      {0, 0, 1, 1, 360, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    DrawTagsTransform t{};
    MakeTransformMatrix(&t, c.width, c.height, 10, 10, c.scaleX, c.scaleY, c.rotate);
    // Compared with a tolerance because the sine and cosine of such angles are not exact in
    // floating point.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(t.matrix[i], c.m[i], 1e-9) << c.width << "x" << c.height << " " << c.rotate << " [" << i << "]";
  }
}

TEST_F(CompositorTest, RotatedLayerBoundsAndPosition) {
  ovLayer* l = Add({0xFF0000, 10, 5, 8, 4});
  // A relative move of (0, 0) changes nothing; a move keeps the box offset.
  SetLayerPosition(nullptr, l, nullptr, 0, 0, true, 3, nullptr);
  EXPECT_EQ(l->displayedView->drawX, 10);
  SetLayerPosition(nullptr, l, nullptr, 3, 4, true, 3, nullptr);
  EXPECT_EQ(l->displayedView->drawX, 13);
  EXPECT_EQ(l->displayedView->drawY, 9);
  l->transform.scale_x = l->transform.scale_y = 1;
  MakeTransformMatrix(&l->transform, 0, 0, 8, 4, 1, 1, 90);
  ASSERT_EQ(RenderLayerTransformed(nullptr, l, 2), 0);
  int32_t x, y, w, h;
  GetLayerBounds(l, l->displayedView, &x, &y, &w, &h);
  // A quarter turn swaps the sides of the 8 x 4 layer.
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 8);
  // Rendering leaves the source view alone and shows a separate one, so a later transform can
  // start again from the unturned picture.
  EXPECT_NE(l->transformedView, l->sourceView);
  EXPECT_EQ(l->displayedView, l->transformedView);
}

}  // namespace
}  // namespace ov
