// SafeBlt's steps by flag, against display services that record what
// reaches the window, the layer composition and the buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "graphics/clip_region.h"
#include "graphics/kernels/scaler.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/output_settings.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "runtime/runtime_attrs.h"

namespace ov {
namespace {

constexpr int32_t kFormat = 10;
// Raw 32-bit pixels. The comparisons include the top byte, so a blit has to carry its 0xFF across
// with the rest.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGrey = 0xFF808080;

// One copy asked of the window. sw and sh are the scaled size, which the tests expect to be 0
// unless the display is scaled. Equality covers every field, so a whole copy can be checked in one
// line.
struct WindowCopy {
  const BitmapHandle* source;
  int32_t sx, sy, dx, dy, w, h, sw, sh;
  uint32_t flags;
  friend bool operator==(const WindowCopy&, const WindowCopy&) = default;
};
// A request to compose the layers. The fake notes it and paints nothing, so whatever appears in a
// buffer was put there by the blit under test.
struct Redraw {
  const BitmapHandle* dest;
  int32_t x, y, w, h, mode;
  friend bool operator==(const Redraw&, const Redraw&) = default;
};

// A fake display: its view, buffers and what was asked of it.
struct FakeDisplay {
  // The view service returns a copy of this on each call, so a test changes the display by setting
  // fields between blits. The buffer pointers are borrowed: code that replaces background or
  // composition has to set them again.
  BlitDisplayView view{};
  BitmapPtr background = MakeBitmap(16, 16, kFormat, kGrey);
  BitmapPtr composition = MakeBitmap(16, 16, kFormat, kGrey);
  std::vector<WindowCopy> window;
  std::vector<Redraw> redraws;
  // The answer for any rectangle, so 1 puts a sprite under every blit.
  int32_t sprites = 0;
  // The fake services store and return this pointer without following it, so any address can serve
  // as a display. Null means there is none.
  void* current = nullptr;
};
// The service functions capture nothing and reach the running test's display through this pointer,
// so it must be set before a blit uses them.
FakeDisplay* g_fake = nullptr;

BlitDisplayServices RecordingServices() {
  BlitDisplayServices s{};
  s.currentDisplay = [] { return g_fake->current; };
  s.setCurrentDisplay = [](void* d) { g_fake->current = d; };
  s.view = [](void*) { return g_fake->view; };
  s.spritesInRect = [](int32_t, int32_t, int32_t, int32_t) { return g_fake->sprites; };
  // The same 16 x 16 as both buffers.
  s.targetDisplaySize = [](int32_t* w, int32_t* h) { *w = *h = 16; };
  s.redrawLayers = [](VMState*, void*, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode) {
    g_fake->redraws.push_back({dest, x, y, w, h, mode});
  };
  s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void*, int32_t dx, int32_t dy, int32_t w,
                       int32_t h, int32_t sw, int32_t sh, uint32_t flags, const BitmapHandle*, const BitmapHandle*) {
    g_fake->window.push_back({b, sx, sy, dx, dy, w, h, sw, sh, flags});
  };
  return s;
}

class SafeBltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    fake.current = &fake;
    fake.view.outputMode = 21;
    fake.view.backgroundBuffer = fake.background.get();
    fake.view.compositionBuffer = fake.composition.get();
    SetBlitDisplayServices(RecordingServices());
    ResetOutputSettings();
  }
  // The services, fallback display, scratch allocator, scratch buffer and output settings are
  // process-wide and would carry over into the next test. g_fake is cleared after the services
  // that read it are gone.
  void TearDown() override {
    SetBlitDisplayServices({});
    SetFallbackDisplay(nullptr);
    SetClipScratchAllocator(nullptr);
    FreeClipScratch();
    ResetOutputSettings();
    g_fake = nullptr;
  }
  // A 4 x 4 red source drawn at (2, 3) of the display.
  void Draw(uint32_t flags, BitmapHandle* dest = nullptr, const BitmapHandle* mask = nullptr,
            const BitmapHandle* alpha = nullptr, const ClipRegion* clip = nullptr) {
    // After the destination position come the size to draw, the size of the source and the size of
    // the destination. This blit covers columns 2 to 5 and rows 3 to 6.
    SafeBlt(nullptr, source.get(), 0, 0, dest, 2, 3, 4, 4, 4, 4, 16, 16, flags, mask, alpha, clip);
  }
  FakeDisplay fake;
  BitmapPtr source = MakeBitmap(4, 4, kFormat, kRed);
};

// What each flag combination does with a blit into the display (no
// destination), layers off unless noted.
TEST_F(SafeBltTest, FlagStepsIntoTheDisplay) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t layersOn;
    bool backgroundDrawn;
    int32_t redrawModes;  // -1: none
    // At most one of these is true in a case; when none is, the window must get no copy at all.
    bool windowFromBackground, windowFromComposition, windowFromSource;
  };
  const Case cases[] = {
      {"object flags, layers off", kObjectBltFlags, 0, true, -1, true, false, false},
      {"background, layers off", SAFEBLT_BACKGROUND, 0, true, -1, true, false, false},
      {"background without window copy", SAFEBLT_BACKGROUND | SAFEBLT_NO_WINDOW, 0, true, -1, false, false, false},
      {"recompose with layers on", SAFEBLT_BACKGROUND | SAFEBLT_RECOMPOSE, 1, false, REDRAW_ALL, false, true, false},
      {"always background, layers on", SAFEBLT_ALWAYS_BACKGROUND, 1, true, -1, true, false, false},
      {"no flags: straight to the window", 0, 0, false, -1, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A red rectangle left by the previous case would hide a missing draw, so each case starts on
    // fresh grey, and the view is pointed at the new bitmap.
    fake.background = MakeBitmap(16, 16, kFormat, kGrey);
    fake.view.backgroundBuffer = fake.background.get();
    fake.view.layersOn = c.layersOn;
    fake.window.clear();
    fake.redraws.clear();
    Draw(c.flags);
    EXPECT_EQ(RawPixel(fake.background.get(), 2, 3), c.backgroundDrawn ? kRed : kGrey);
    // Column 6 is the first one to the right of the rectangle.
    EXPECT_EQ(RawPixel(fake.background.get(), 6, 3), kGrey);
    if (c.redrawModes >= 0) {
      ASSERT_EQ(fake.redraws.size(), 1u);
      EXPECT_EQ(fake.redraws[0], (Redraw{fake.composition.get(), 2, 3, 4, 4, c.redrawModes}));
    } else {
      EXPECT_TRUE(fake.redraws.empty());
    }
    const BitmapHandle* expected = c.windowFromBackground    ? fake.background.get()
                                   : c.windowFromComposition ? fake.composition.get()
                                   : c.windowFromSource      ? source.get()
                                                             : nullptr;
    if (!expected) {
      EXPECT_TRUE(fake.window.empty());
      continue;
    }
    ASSERT_EQ(fake.window.size(), 1u);
    // The buffers share the display's coordinates, so a copy from one of them reads at (2, 3), the
    // same place it writes to, and carries WINDOWBLT_SCALE. A copy straight from the source
    // picture reads at (0, 0) and carries no flags.
    const int32_t sourcePos = expected == source.get() ? 0 : 2;
    const uint32_t flags = expected == source.get() ? 0u : uint32_t{WINDOWBLT_SCALE};
    EXPECT_EQ(fake.window[0], (WindowCopy{expected, sourcePos, sourcePos == 0 ? 0 : 3, 2, 3, 4, 4, 0, 0, flags}));
  }
}

TEST_F(SafeBltTest, NegativeSourceDrawsNothingNegativeDestinationIsClipped) {
  auto dest = MakeBitmap(16, 16, kFormat, kGrey);
  // A negative source position is not clipped. The whole call is dropped, although three of its
  // four columns lie inside the picture.
  SafeBlt(nullptr, source.get(), -1, 0, dest.get(), 0, 0, 4, 4, 4, 4, 16, 16, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kGrey);
  // Column 0 of the source lands at -1: clipped away, columns 1..3 at 0..2.
  SetRawPixel(source.get(), 0, 0, kBlue);
  SafeBlt(nullptr, source.get(), 0, 0, dest.get(), -1, 0, 4, 4, 4, 4, 16, 16, 0, nullptr, nullptr, nullptr);
  // Red here shows that the blue column was cut off and not moved to the first visible place.
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kRed);
  EXPECT_EQ(RawPixel(dest.get(), 2, 0), kRed);
  EXPECT_EQ(RawPixel(dest.get(), 3, 0), kGrey);
}

TEST_F(SafeBltTest, WithoutADisplayOnlyBlitOnlyCallsWithADestinationRun) {
  fake.current = nullptr;
  auto dest = MakeBitmap(8, 8, kFormat, kGrey);
  testing::internal::CaptureStdout();
  // There is neither a current display nor a fallback, so SAFEBLT_NO_DISPLAY_OK alone isn't
  // enough: the call prints its message and draws nothing.
  SafeBlt(nullptr, source.get(), 0, 0, dest.get(), 0, 0, 4, 4, 4, 4, 8, 8, SAFEBLT_NO_DISPLAY_OK, nullptr, nullptr,
          nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kGrey);

  int fallback = 0;
  // With a fallback registered the same call draws and prints nothing.
  SetFallbackDisplay(&fallback);
  testing::internal::CaptureStdout();
  SafeBlt(nullptr, source.get(), 0, 0, dest.get(), 0, 0, 4, 4, 4, 4, 8, 8, SAFEBLT_NO_DISPLAY_OK, nullptr, nullptr,
          nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kRed);
  // The fallback is only lent for the length of the call; afterwards the current display is null
  // again.
  EXPECT_EQ(fake.current, nullptr);
}

TEST_F(SafeBltTest, AdapterDoubleBufferTakesTheWholeBlit) {
  fake.view.adapterDoubleBuffer = 1;
  Draw(kObjectBltFlags);
  ASSERT_EQ(fake.window.size(), 1u);
  // The source picture itself goes to the window, read from (0, 0) without flags, and the
  // background buffer is bypassed.
  EXPECT_EQ(fake.window[0], (WindowCopy{source.get(), 0, 0, 2, 3, 4, 4, 0, 0, 0}));
  EXPECT_EQ(RawPixel(fake.background.get(), 2, 3), kGrey);
}

TEST_F(SafeBltTest, ScaledDisplayMirrorsIntoTheCompositionAndShowsItScaled) {
  fake.view.scaled = 1;
  fake.view.scaledWidth = 32;
  fake.view.scaledHeight = 32;
  Draw(SAFEBLT_BACKGROUND);
  EXPECT_EQ(RawPixel(fake.background.get(), 2, 3), kRed);
  // The blit lands in both buffers, because the scaled window copy is made from the composition.
  EXPECT_EQ(RawPixel(fake.composition.get(), 2, 3), kRed);
  ASSERT_EQ(fake.window.size(), 1u);
  // The whole 16 x 16 picture is shown at 32 x 32, not just the 4 x 4 rectangle that changed.
  EXPECT_EQ(fake.window[0], (WindowCopy{fake.composition.get(), 0, 0, 0, 0, 16, 16, 32, 32, WINDOWBLT_SCALE}));
}

TEST_F(SafeBltTest, SpritesUnderTheRectangleAreKeptAbove) {
  fake.sprites = 1;
  auto dest = MakeBitmap(16, 16, kFormat, kGrey);
  Draw(0, dest.get());
  // The layers are first composed without sprites and the sprites follow in a second request,
  // which is what keeps them above the new pixels.
  ASSERT_EQ(fake.redraws.size(), 2u);
  EXPECT_EQ(fake.redraws[0].mode, REDRAW_NO_SPRITES);
  EXPECT_EQ(fake.redraws[1].mode, REDRAW_SPRITES);
  // The source went into the composition, which was then copied out.
  EXPECT_EQ(RawPixel(fake.composition.get(), 2, 3), kRed);
  EXPECT_EQ(RawPixel(dest.get(), 2, 3), kRed);
}

TEST_F(SafeBltTest, OutputMaskAndAlphaFollowTheModes) {
  auto mask = BitmapPtr(CreateMask(nullptr, 16, 16, true, nullptr, 0));
  auto alpha = BitmapPtr(CreateAlphaChannel(16, 16, true, nullptr, 0));
  fake.view.outputMode = 3;
  fake.view.outputMask = mask.get();
  fake.view.outputAlpha = alpha.get();
  // Starting fully visible means that a cleared bit can only come from the draw.
  FillMaskRect(mask.get(), 0, 0, 16, 16, MASKVISIBLE);
  SetGraphicsRuntimeAttr(nullptr, RTATTR_MASKMODE, MASKINVISIBLE);
  Draw(0);  // no destination: the selected planes only
  EXPECT_FALSE(MaskBitOf(mask.get(), 2, 3));
  // Column 1 lies just left of the rectangle and keeps its start value.
  EXPECT_TRUE(MaskBitOf(mask.get(), 1, 3));
  EXPECT_EQ(AlphaOf(alpha.get(), 2, 3), 128);  // the start intensity
  SetGraphicsRuntimeAttr(nullptr, RTATTR_ALPHA_INTENSITY, kVanillaCopy);
  Draw(0);
  // The source comes without an alpha bitmap, and with kVanillaCopy its pixels then count as
  // opaque.
  EXPECT_EQ(AlphaOf(alpha.get(), 2, 3), 255);
  // With a destination the rectangle becomes visible whatever the mode.
  auto dest = MakeBitmap(16, 16, kFormat, kGrey);
  // The mode is still MASKINVISIBLE and the first draw cleared this bit, so finding it set proves
  // that the destination case overrides the mode.
  Draw(0, dest.get());
  EXPECT_TRUE(MaskBitOf(mask.get(), 2, 3));
  EXPECT_EQ(RawPixel(dest.get(), 2, 3), kRed);
}

// A refresh block holds back every window copy, that of objects drawn
// (which carry SAFEBLT_ADAPTER) included; only the display adapter's own
// double buffering takes the blit inside a block.
TEST_F(SafeBltTest, RefreshBlockHoldsWindowCopiesUnlessTheAdapterDoubleBuffers) {
  fake.view.refreshBlock = 1;
  Draw(SAFEBLT_BACKGROUND);
  EXPECT_TRUE(fake.window.empty());
  Draw(kObjectBltFlags);
  EXPECT_TRUE(fake.window.empty());
  fake.view.adapterDoubleBuffer = 1;
  Draw(kObjectBltFlags);
  // The first two draws left the list empty, so this single copy belongs to the last draw alone.
  EXPECT_EQ(fake.window.size(), 1u);
}

// A clip region with a mask draws only where its mask is set.
ClipRegion MaskedRegion(BitmapHandle* mask) {
  // The rectangle spans the whole 16 x 16 display, so only the mask limits anything. The region
  // borrows the mask, which has to outlive every blit that uses it.
  ClipRegion region{};
  region.x = 0;
  region.y = 0;
  region.width = 16;
  region.height = 16;
  region.mask = mask;
  return region;
}

TEST_F(SafeBltTest, ClipRegionMaskLimitsTheBlit) {
  auto regionMask = BitmapPtr(CreateMask(nullptr, 16, 16, true, nullptr, 0));
  FillMaskRect(regionMask.get(), 3, 0, 1, 16, MASKVISIBLE);  // only column 3
  const ClipRegion region = MaskedRegion(regionMask.get());
  auto dest = MakeBitmap(16, 16, kFormat, kGrey);
  // The blit covers columns 2 to 5 and the mask allows only column 3, so one red column remains
  // between grey ones.
  Draw(0, dest.get(), nullptr, nullptr, &region);
  EXPECT_EQ(RawPixel(dest.get(), 2, 3), kGrey);
  EXPECT_EQ(RawPixel(dest.get(), 3, 3), kRed);
  EXPECT_EQ(RawPixel(dest.get(), 4, 3), kGrey);
  // The scratch buffer is kept after the call, so its size can still be read here.
  EXPECT_GT(ClipScratchSize(), 0);
}

TEST_F(SafeBltTest, FailedScratchGrowthLeavesNoStaleSize) {
  auto regionMask = BitmapPtr(CreateMask(nullptr, 16, 16, true, nullptr, 0));
  FillMaskRect(regionMask.get(), 0, 0, 16, 16, MASKVISIBLE);
  const ClipRegion region = MaskedRegion(regionMask.get());
  auto first = MakeBitmap(16, 16, kFormat, kGrey);
  // Leaves a small scratch buffer behind, so that the larger blit has to grow an existing one.
  Draw(0, first.get(), nullptr, nullptr, &region);
  ASSERT_GT(ClipScratchSize(), 0);
  auto dest = MakeBitmap(16, 16, kFormat, kGrey);
  // A larger source needs more scratch; its allocation fails.
  SetClipScratchAllocator([](uint64_t) -> void* { return nullptr; });
  auto big = MakeBitmap(64, 64, kFormat, kBlue);
  SafeBlt(nullptr, big.get(), 0, 0, dest.get(), 0, 0, 16, 64, 64, 64, 16, 16, 0, nullptr, nullptr, &region);
  // The failed growth has given up the old buffer too, so the size must read 0. The blit is left
  // out altogether and not drawn without its clip mask.
  EXPECT_EQ(ClipScratchSize(), 0);
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), kGrey);
  // The small blit must not reuse the freed buffer as if it were still there.
  Draw(0, dest.get(), nullptr, nullptr, &region);
  EXPECT_EQ(ClipScratchSize(), 0);
  EXPECT_EQ(RawPixel(dest.get(), 2, 3), kGrey);
  // Null brings back the normal allocator. The same blit then succeeds, so the failure has no
  // lasting effect.
  SetClipScratchAllocator(nullptr);
  Draw(0, dest.get(), nullptr, nullptr, &region);
  EXPECT_EQ(RawPixel(dest.get(), 2, 3), kRed);
}

// A batch of plain blits leaves the buffers, the window copies and the
// composition requests exactly as one SafeBlt per piece does, whether it
// copies rows itself or hands each piece to SafeBlt; a spread column as
// one SafeBlt per destination column does; so do scaled pieces, drawn
// straight on the direct path and otherwise as a scaled picture each.
TEST_F(SafeBltTest, BatchDoesWhatOneSafeBltPerPieceDoes) {
  struct Setup {
    const char* name;
    uint32_t flags;
    bool intoBitmap;
    // The setups fill these fields in by position: 0, 0, 1, 21, true, true means one sprite,
    // output mode 21, no current display and a fallback. A new field in the middle would shift the
    // meaning of every row.
    int32_t layersOn = 0, scaled = 0, sprites = 0, outputMode = 21;
    bool noDisplay = false, fallback = false, clipRect = false, clipMask = false, outputMask = false;
    // What Direct() has to report: true when the batch copies rows itself, false when it hands
    // each piece to SafeBlt.
    bool direct = true;
  };
  // The setups ending in false each involve work left to SafeBlt: the message for a missing
  // display, a recomposition, a copy of the source to the window, sprites, a clip mask or an
  // output mask. The fallback setup stays direct although the fake reports a sprite.
  const Setup setups[] = {
      {"bitmap, blit only", SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, true},
      {"bitmap, the fallback display lent", SAFEBLT_NO_DISPLAY_OK, true, 0, 0, 1, 21, true, true},
      {"bitmap, no display at all", SAFEBLT_NO_DISPLAY_OK, true, 0, 0, 0, 21, true, false, false, false, false,
       false},
      {"bitmap through a clip rectangle", 0, true, 0, 0, 0, 21, false, false, true},
      {"bitmap, clipping off", SAFEBLT_NO_CLIP, true, 0, 0, 0, 21, false, false, true},
      {"background, layers off", SAFEBLT_BACKGROUND, false},
      {"background without window copies", SAFEBLT_BACKGROUND | SAFEBLT_NO_WINDOW, false},
      {"scaled display", SAFEBLT_BACKGROUND, false, 0, 1},
      {"always background, layers on", SAFEBLT_ALWAYS_BACKGROUND, false, 1},
      {"recomposed, layers on", SAFEBLT_BACKGROUND | SAFEBLT_RECOMPOSE, false, 1, 0, 0, 21, false, false, false,
       false, false, false},
      {"straight to the window", 0, false, 0, 0, 0, 21, false, false, false, false, false, false},
      {"sprites over the pieces", 0, true, 0, 0, 1, 21, false, false, false, false, false, false},
      {"clip region with a mask", 0, true, 0, 0, 0, 21, false, false, true, true, false, false},
      {"output mask kept in step", 0, true, 0, 0, 0, 3, false, false, false, false, true, false},
  };
  struct Piece {
    int32_t sx, sy, dx, dy, w, h;
  };
  // Inside, over the right and bottom edges, at negative places, beyond
  // the source, and empty.
  const Piece pieces[] = {{0, 0, 1, 1, 3, 2}, {2, 1, 13, 2, 5, 3}, {1, 5, 4, 14, 3, 4}, {0, 0, -2, -1, 4, 4},
                          {-1, 0, 6, 6, 2, 2}, {6, 6, 8, 8, 4, 4}, {3, 3, 9, 0, 0, 2}, {4, 0, 6, 9, 1, 1}};
  struct ScaledPiece {
    int32_t sx, sy, sw, sh, dx, dy, dw, dh;
  };
  // Wider, narrower, taller, both, over the edges and at negative places.
  const ScaledPiece scaledPieces[] = {{0, 0, 4, 4, 1, 1, 7, 3},    {2, 1, 6, 3, 12, 2, 6, 5},
                                      {1, 2, 3, 5, 3, 13, 2, 6},   {0, 0, 8, 8, -3, -2, 9, 11},
                                      {5, 4, 3, 4, 10, 9, 9, 9},   {0, 7, 8, 1, 0, 8, 16, 2}};
  for (const Setup& c : setups) {
    SCOPED_TRACE(c.name);
    // spread: each piece is a column of the source spread over its width,
    // against a one-column copy per destination column; the window copies
    // are held, which joins the columns' copies.
    const auto run = [&](bool batched, bool spread, bool* direct, bool scaled = false) {
      // Each run rebuilds what a blit can change and returns all it left behind as one string, so
      // two ways of drawing can be compared by a single equality.
      fake.background = MakeBitmap(16, 16, kFormat, kGrey);
      fake.composition = MakeBitmap(16, 16, kFormat, kGrey);
      // Replaced as a whole, so that no field set for the previous setup survives; the buffer
      // pointers then have to be filled in again.
      fake.view = BlitDisplayView{};
      fake.view.outputMode = c.outputMode;
      fake.view.backgroundBuffer = fake.background.get();
      fake.view.compositionBuffer = fake.composition.get();
      fake.view.layersOn = c.layersOn;
      fake.view.scaled = c.scaled;
      fake.view.scaledWidth = fake.view.scaledHeight = c.scaled ? 32 : 0;
      fake.sprites = c.sprites;
      fake.current = c.noDisplay ? nullptr : &fake;
      int fallback = 0;
      SetFallbackDisplay(c.fallback ? &fallback : nullptr);
      auto outputMask = BitmapPtr(CreateMask(nullptr, 16, 16, true, nullptr, 0));
      if (c.outputMask) fake.view.outputMask = outputMask.get();
      auto regionMask = BitmapPtr(CreateMask(nullptr, 16, 16, true, nullptr, 0));
      FillMaskRect(regionMask.get(), 0, 0, 16, 16, MASKVISIBLE);
      // Hides column 5 in the middle of the region, so a batch that used only the rectangle would
      // give a different picture.
      FillMaskRect(regionMask.get(), 5, 0, 1, 16, MASKINVISIBLE);
      ClipRegion region{};
      // Allows columns 2 to 13 and rows 1 to 10: the piece at (1, 1) loses its first column, and
      // the one at (4, 14) falls outside altogether.
      region.x = 2, region.y = 1, region.width = 12, region.height = 10;
      if (c.clipMask) region.mask = regionMask.get();
      const ClipRegion* clip = c.clipRect ? &region : nullptr;
      auto dest = MakeBitmap(16, 16, kFormat, kGrey);
      BitmapHandle* into = c.intoBitmap ? dest.get() : nullptr;
      auto source = MakeBitmap(8, 8, kFormat);
      // Every source pixel holds its own number, y * 8 + x from 0 to 63, so a row or column taken
      // from the wrong place shows up.
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) SetRawPixel(source.get(), x, y, 0xFF000000u | static_cast<uint32_t>(y * 8 + x));
      fake.window.clear();
      fake.redraws.clear();
      // Printed text is part of the result, because SafeBlt prints a message when it has no
      // display.
      testing::internal::CaptureStdout();
      // A scaled piece drawn one by one is a scaled picture of its own.
      const auto scaledOne = [&](const ScaledPiece& p) {
        // The reference for ScaledBlt. The piece is scaled to its full final size first and
        // clipped only when drawn, so cutting an edge can't change which source pixel the
        // remaining columns show.
        auto picture = MakeBitmap(p.dw, p.dh, kFormat);
        BitmapLock in{}, out{};
        ASSERT_TRUE(LockBitmapPixels(source.get(), LOCKBITMAP_READ, &in));
        ASSERT_TRUE(LockBitmapPixels(picture.get(), 0, &out));
        ScaleParams scale;
        // The first pixel of the piece. Rows are stepped over by the row length, which counts
        // pixels here because the pointer is to 4-byte values.
        scale.src_pixels = static_cast<const uint32_t*>(in.pixels) + p.sy * in.rowLength + p.sx;
        scale.dst_pixels = out.pixels;
        scale.src_width = p.sw, scale.src_height = p.sh, scale.dst_width = p.dw, scale.dst_height = p.dh;
        scale.src_row_length = in.rowLength, scale.dst_row_length = out.rowLength;
        scale.bytes_per_pixel = 4;
        ScalePixels(scale);
        // Both locks end before SafeBlt reads the picture.
        UnlockBitmapPixels(&out);
        UnlockBitmapPixels(&in);
        SafeBlt(nullptr, picture.get(), 0, 0, into, p.dx, p.dy, p.dw, p.dh, p.dw, p.dh, 16, 16, c.flags, nullptr,
                nullptr, clip);
      };
      if (scaled && batched) {
        SafeBltBatch batch(nullptr, source.get(), into, 8, 8, 16, 16, c.flags, clip, ClipRect{-2, -1, 18, 18});
        for (const ScaledPiece& p : scaledPieces) {
          // False means that the batch drew nothing and the caller has to draw the piece. The
          // answer is the same for every piece of a batch, including those cut at the edges.
          const bool drawn = batch.ScaledBlt(p.sx, p.sy, p.sw, p.sh, p.dx, p.dy, p.dw, p.dh);
          EXPECT_EQ(drawn, batch.Direct());
          if (!drawn) scaledOne(p);
        }
      } else if (scaled) {
        for (const ScaledPiece& p : scaledPieces) scaledOne(p);
      } else if (spread) {
        // Declared before the batch and the loops so that it holds all their copies; it closes at
        // the end of this branch, before the list of window copies is read.
        const WindowCopyBatch hold(&fake);
        if (batched) {
          SafeBltBatch batch(nullptr, source.get(), into, 8, 8, 16, 16, c.flags, clip, ClipRect{-2, -1, 18, 18});
          *direct = batch.Direct();
          for (const Piece& p : pieces) {
            // When the spread is refused, the piece goes through the batch column by column: a
            // width of 3 at column 1 becomes copies to columns 1, 2 and 3.
            if (batch.SpreadColumn(p.sx, p.sy, p.dx, p.dy, p.w, p.h)) continue;
            for (int32_t i = 0; i < p.w; ++i) batch.Blt(p.sx, p.sy, p.dx + i, p.dy, 1, p.h);
          }
        } else {
          for (const Piece& p : pieces)
            for (int32_t i = 0; i < p.w; ++i)
              SafeBlt(nullptr, source.get(), p.sx, p.sy, into, p.dx + i, p.dy, 1, p.h, 8, 8, 16, 16, c.flags,
                      nullptr, nullptr, clip);
        }
      } else if (batched) {
        // The numbers of the last argument match the outermost edges of the pieces: -2 and -1 from
        // the fourth one, 18 from 13 + 5 and from 14 + 4.
        SafeBltBatch batch(nullptr, source.get(), into, 8, 8, 16, 16, c.flags, clip, ClipRect{-2, -1, 18, 18});
        *direct = batch.Direct();
        for (const Piece& p : pieces) batch.Blt(p.sx, p.sy, p.dx, p.dy, p.w, p.h);
      } else {
        for (const Piece& p : pieces)
          SafeBlt(nullptr, source.get(), p.sx, p.sy, into, p.dx, p.dy, p.w, p.h, 8, 8, 16, 16, c.flags, nullptr,
                  nullptr, clip);
      }
      std::string seen = testing::internal::GetCapturedStdout();
      // All three buffers are read in every setup, so a draw into the wrong one is noticed too.
      for (const BitmapHandle* b : {dest.get(), fake.background.get(), fake.composition.get()})
        for (int32_t y = 0; y < 16; ++y)
          for (int32_t x = 0; x < 16; ++x) seen += std::to_string(RawPixel(b, x, y)) + ",";
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) seen += MaskBitOf(outputMask.get(), x, y) ? "1" : "0";
      // Window copies and compositions name the buffers by role.
      const auto role = [&](const BitmapHandle* b) {
        // Each run makes new bitmaps, so their addresses would differ between two equal results.
        return b == fake.background.get() ? "background" : b == fake.composition.get() ? "composition"
                                         : b == source.get()                      ? "source"
                                         : b == dest.get()                        ? "dest"
                                                                                  : "other";
      };
      // A scaled display copies the whole picture on every call: a spread
      // makes one such copy where the columns make one each.
      if (spread && c.scaled) fake.window.resize(std::min<size_t>(fake.window.size(), 1));
      for (const WindowCopy& w : fake.window)
        seen += std::string("\nwindow ") + role(w.source) + " " + std::to_string(w.sx) + " " + std::to_string(w.sy) +
                " " + std::to_string(w.dx) + " " + std::to_string(w.dy) + " " + std::to_string(w.w) + " " +
                std::to_string(w.h) + " " + std::to_string(w.sw) + " " + std::to_string(w.flags);
      for (const Redraw& r : fake.redraws)
        seen += std::string("\nredraw ") + role(r.dest) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                std::to_string(r.mode);
      // Shows whether a lent fallback display was taken back after the last piece.
      seen += fake.current == nullptr ? "\nno display" : "\ndisplay";
      // The registered address is that of a local of this run and must not stay behind when it
      // returns.
      SetFallbackDisplay(nullptr);
      return seen;
    };
    for (const bool spread : {false, true}) {
      SCOPED_TRACE(spread ? "spread columns" : "pieces");
      bool direct = false;
      const std::string oneByOne = run(false, spread, &direct);
      const std::string batched = run(true, spread, &direct);
      // Only the batched run writes to direct; the one-by-one run leaves it alone.
      EXPECT_EQ(direct, c.direct);
      EXPECT_EQ(batched, oneByOne);
    }
    bool direct = false;
    // The scaled runs don't write to direct. They compare Direct() with the answer of ScaledBlt
    // for every piece inside run.
    const std::string scaledOneByOne = run(false, false, &direct, true);
    EXPECT_EQ(run(true, false, &direct, true), scaledOneByOne);
  }
}

// Rows a few lines apart draw what one blit per row draws; when the batch
// copies rows itself they reach the window in one copy over their span,
// else each row is its own SafeBlt.
TEST_F(SafeBltTest, BatchRowsDrawWhatOneBlitPerRowDraws) {
  struct Setup {
    const char* name;
    uint32_t flags;
    bool intoBitmap;
    int32_t sprites;
    bool direct;
  };
  const Setup setups[] = {
      {"background, layers off", SAFEBLT_BACKGROUND, false, 0, true},
      {"bitmap, blit only", SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, true, 0, true},
      {"sprites over the rows", SAFEBLT_BACKGROUND, false, 1, false},
  };
  for (const Setup& c : setups) {
    SCOPED_TRACE(c.name);
    // Returns pixels only, since on the direct path the number of window copies is meant to
    // differ; those are left in fake.window for the checks below.
    const auto run = [&](bool rows) {
      fake.background = MakeBitmap(16, 16, kFormat, kGrey);
      fake.view.backgroundBuffer = fake.background.get();
      fake.sprites = c.sprites;
      fake.window.clear();
      ClipRegion region{};
      region.x = 2, region.y = 1, region.width = 12, region.height = 10;
      auto dest = MakeBitmap(16, 16, kFormat, kGrey);
      BitmapHandle* into = c.intoBitmap ? dest.get() : nullptr;
      auto picture = MakeBitmap(8, 8, kFormat);
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) SetRawPixel(picture.get(), x, y, 0xFF000000u | static_cast<uint32_t>(y * 8 + x));
      // Rows 1, 3, ... of the picture at rows 0, 2, ... of the destination,
      // cut by the region on the left and the top and by the picture below.
      if (rows) {
        SafeBltBatch batch(nullptr, picture.get(), into, 8, 8, 16, 16, c.flags, &region, ClipRect{0, 0, 16, 16});
        EXPECT_EQ(batch.Direct(), c.direct);
        // Six rows, two apart, from (1, 1) to (-1, 0), each 6 wide. Columns -1 to 4 are cut to 2
        // to 4, which show source columns 4 to 6. Destination row 0 lies above the region, and
        // source rows 9 and 11 lie below the picture, so source rows 3, 5 and 7 arrive at rows 2,
        // 4 and 6.
        batch.BltRows(1, 1, -1, 0, 6, 6, 2);
      } else {
        for (int32_t k = 0; k < 6; ++k)
          SafeBlt(nullptr, picture.get(), 1, 1 + 2 * k, into, -1, 2 * k, 6, 1, 8, 8, 16, 16, c.flags, nullptr, nullptr,
                  &region);
      }
      std::string pixels;
      for (const BitmapHandle* b : {dest.get(), fake.background.get()})
        for (int32_t y = 0; y < 16; ++y)
          for (int32_t x = 0; x < 16; ++x) pixels += std::to_string(RawPixel(b, x, y)) + ",";
      return pixels;
    };
    const std::string perRow = run(false);
    // Copied now, because the next run clears fake.window.
    const std::vector<WindowCopy> perRowCopies = fake.window;
    EXPECT_EQ(run(true), perRow);
    if (!c.direct) {
      EXPECT_EQ(fake.window, perRowCopies);
    } else if (c.intoBitmap) {
      EXPECT_TRUE(fake.window.empty());
    } else {
      // Rows 2, 4 and 6, columns 2 to 4.
      ASSERT_EQ(perRowCopies.size(), 3u);
      // The span from row 2 to row 6 is 5 rows high, so the joined copy also takes in rows 3 and
      // 5, which were not drawn.
      const std::vector<WindowCopy> one = {{fake.background.get(), 2, 2, 2, 2, 3, 5, 0, 0, WINDOWBLT_SCALE}};
      EXPECT_EQ(fake.window, one);
    }
  }
}

// A batch holds back copies from the display's buffers until its outermost
// close: rows that join exactly become one copy, anything else keeps its own
// copy in order, and a copy from another picture makes the held ones first.
TEST_F(SafeBltTest, WindowCopyBatchJoinsRowsAndKeepsOrder) {
  const BitmapHandle* bg = fake.background.get();
  const BitmapHandle* comp = fake.composition.get();
  {
    const WindowCopyBatch outer(&fake);
    {
      const WindowCopyBatch inner(&fake);
      // Four rows, each 8 wide and directly below the last, become a single copy of 8 x 4 at (1,
      // 2).
      for (int32_t y = 2; y < 6; ++y) BltToDisplayWindow(bg, 1, y, &fake, 1, y, 8, 1, WINDOWBLT_SCALE);
    }
    // Closing the inner batch releases nothing while the outer one is open.
    EXPECT_TRUE(fake.window.empty());
    BltToDisplayWindow(bg, 3, 0, &fake, 3, 0, 2, 2, WINDOWBLT_SCALE);   // not a full edge: its own copy
    BltToDisplayWindow(comp, 0, 9, &fake, 0, 9, 4, 3, WINDOWBLT_SCALE);  // another buffer
    // Columns 1 to 2 of row 10 are already covered by the held 4 x 3 copy at (0, 9), so no copy is
    // added.
    BltToDisplayWindow(comp, 1, 10, &fake, 1, 10, 2, 1, WINDOWBLT_SCALE);  // inside the last one
    EXPECT_TRUE(fake.window.empty());
    // The source picture is not one of the display's buffers, so it isn't held: the three held
    // copies go out first and this one follows, which makes four. The background copy after it is
    // held again until the outer batch closes.
    BltToDisplayWindow(source.get(), 0, 0, &fake, 12, 12, 4, 4, 0);
    BltToDisplayWindow(bg, 0, 14, &fake, 0, 14, 5, 2, WINDOWBLT_SCALE);
    EXPECT_EQ(fake.window.size(), 4u);
  }
  const std::vector<WindowCopy> expected = {
      {bg, 1, 2, 1, 2, 8, 4, 0, 0, WINDOWBLT_SCALE},  {bg, 3, 0, 3, 0, 2, 2, 0, 0, WINDOWBLT_SCALE},
      {comp, 0, 9, 0, 9, 4, 3, 0, 0, WINDOWBLT_SCALE}, {source.get(), 0, 0, 12, 12, 4, 4, 0, 0, 0},
      {bg, 0, 14, 0, 14, 5, 2, 0, 0, WINDOWBLT_SCALE},
  };
  EXPECT_EQ(fake.window, expected);
  // Closed: copies go straight to the window again.
  BltToDisplayWindow(bg, 0, 0, &fake, 0, 0, 1, 1, 0);
  EXPECT_EQ(fake.window.size(), expected.size() + 1);
}

TEST(AlphaToMaskModes, TableOfModes) {
  struct Case {
    int32_t mode;
    bool startBit;
    bool opaque, translucent;  // the bit after an alpha of 255 and of 100
  };
  // An alpha of 255 counts as a set bit and 100 as a clear one. MASKVISIBLE and MASKVANILLACOPY
  // store that bit and MASKINVISIBLE its opposite. MASKXOR turns a set start bit off under the
  // opaque pixel only, while under MASKAND it stays set for both.
  const Case cases[] = {
      {MASKVISIBLE, false, true, false},   {MASKINVISIBLE, false, false, true}, {MASKVANILLACOPY, true, true, false},
      {MASKXOR, true, false, true},        {MASKAND, true, true, true},         {MASKOR, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto alpha = BitmapPtr(CreateAlphaChannel(2, 1, true, nullptr, 0));
    FillAlphaRect(alpha.get(), 0, 0, 1, 1, 255);
    FillAlphaRect(alpha.get(), 1, 0, 1, 1, 100);
    auto mask = BitmapPtr(CreateMask(nullptr, 2, 1, true, nullptr, 0));
    if (c.startBit) FillMaskRect(mask.get(), 0, 0, 2, 1, MASKVISIBLE);
    AlphaToMask(alpha.get(), 0, 0, mask.get(), 0, 0, 2, 1, c.mode);
    EXPECT_EQ(MaskBitOf(mask.get(), 0, 0), c.opaque);
    EXPECT_EQ(MaskBitOf(mask.get(), 1, 0), c.translucent);
  }
}

TEST(ScaleAlphaChannelTest, Factors) {
  auto a = BitmapPtr(CreateAlphaChannel(2, 1, true, nullptr, 0));
  auto b = BitmapPtr(CreateAlphaChannel(2, 1, true, nullptr, 0));
  FillAlphaRect(a.get(), 0, 0, 1, 1, 255);
  FillAlphaRect(a.get(), 1, 0, 1, 1, 1);
  // A factor of 255 leaves values as they are, down to the smallest one.
  ScaleAlphaChannel(a.get(), b.get(), 1, 255);
  EXPECT_EQ(AlphaOf(b.get(), 0, 0), 255);
  EXPECT_EQ(AlphaOf(b.get(), 1, 0), 1);
  // Results fit 255 * 128 / 255 = 128 and 1 * 128 / 255 rounded down to 0, so faint alpha can
  // vanish.
  ScaleAlphaChannel(a.get(), b.get(), 1, 128);
  EXPECT_EQ(AlphaOf(b.get(), 0, 0), 128);
  EXPECT_EQ(AlphaOf(b.get(), 1, 0), 0);
}

}  // namespace
}  // namespace ov
