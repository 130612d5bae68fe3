// The families that scale, move and piece the pictures (stretch and zoom,
// zooms, crushes, flip coins, turn downs, cards, slides, spiral, swiss, quad
// rectangles, splits, up and down) drawn frame by frame into plain bitmaps
// of 16 and 32 bits: the frame counts, what chosen frames show where, and
// the new picture in place after the last frame.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "renderer_driver.h"
#include "display/display_record.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "fx/renderers/picture_pieces.h"
#include "fx/renderers/stretch_zoom.h"
#include "graphics/clip_region.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_scaling.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr int32_t kNormal = -1, kFast = -2;
constexpr int32_t kBlue = 0x0000FF;  // the fill colour parameter of the cases

// Which picture a pixel came from: the new one is red, the old one green,
// the fill blue; the low blue bits vary with the position so that a copy
// from the wrong place shows in the final comparison.
enum Kind : char { kNew = 'N', kOldKind = 'O', kFill = 'F', kOther = '?' };

struct Format {
  int32_t id;
  uint32_t red, green, blue, varying;
};
constexpr Format kFormats[] = {{PIXFMT_ARGB32, 0xFF0000, 0x00FF00, 0x0000FF, 0x7F},
                               {PIXFMT_RGB16, 0xF800, 0x07E0, 0x001F, 0x0F}};

Kind KindOf(const Format& f, uint32_t v) {
  v &= f.red | f.green | f.blue;
  if ((v & f.red) == f.red && (v & f.green) == 0) return kNew;
  if ((v & f.green) == f.green && (v & f.red) == 0) return kOldKind;
  if (v == f.blue) return kFill;
  return kOther;
}

struct FxRun {
  const Format& format;
  BitmapPtr newImage, oldImage, screen;
  RendererDriver driver;
  TransitionFxState& state = driver.state;

  FxRun(const Format& f, int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter = kBlue,
        int32_t pictureWidth = 0)
      : format(f) {
    const int32_t pw = pictureWidth > 0 ? pictureWidth : w, ph = pictureWidth > 0 ? pictureWidth : h;
    newImage = MakeBitmap(pw, ph, f.id);
    oldImage = MakeBitmap(w, h, f.id);
    screen = MakeBitmap(w, h, f.id);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) SetRawPixel(newImage.get(), x, y, f.red | ((x ^ y) & f.varying));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        SetRawPixel(oldImage.get(), x, y, f.green | ((x + y) & f.varying));
        SetRawPixel(screen.get(), x, y, f.green | ((x + y) & f.varying));
      }
    driver.Attach(effect, w, h, speed, parameter, newImage.get(), oldImage.get(), screen.get(), f.id);
  }

  int32_t Prepare() { return driver.Prepare(); }
  int32_t Next(int32_t* done) { return driver.Step(done); }
  int32_t Seek(int32_t frame) { return driver.SeekTo(frame); }
  Kind At(int32_t x, int32_t y) const { return KindOf(format, RawPixel(screen.get(), x, y)); }
};

struct Probe {
  int32_t frame, x, y;
  Kind kind;
};

struct Case {
  const char* name;
  int32_t effect, w, h, speed;
  int32_t step, frames;
  std::vector<Probe> probes;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"STRETCHLEFT", 55, 300, 200, 30, 30, 10, {{0, 29, 100, kNew}, {0, 30, 100, kOldKind}, {4, 149, 0, kNew}}},
      {"STRETCHRIGHT", 56, 300, 200, 30, 30, 10, {{0, 270, 0, kNew}, {0, 269, 0, kOldKind}}},
      {"HSTRETCHCENTER", 59, 100, 80, 20, 20, 4, {{0, 50, 30, kNew}, {0, 50, 29, kOldKind}, {0, 50, 50, kOldKind}}},
      {"ZOOMCENTER", 61, 400, 100, 200, 200, 2,
       {{0, 100, 25, kNew}, {0, 99, 25, kOldKind}, {0, 299, 74, kNew}, {0, 300, 74, kOldKind}, {0, 150, 24, kOldKind}}},
      {"ZOOMSOUTHEAST", 65, 90, 60, kNormal, 3, 30, {{0, 89, 59, kNew}, {0, 86, 59, kOldKind}, {0, 89, 57, kOldKind}}},
      {"ZOOMIN", 118, 640, 480, 40, 40, 32,
       {{0, 20, 14, kOldKind}, {0, 19, 100, kFill}, {0, 10, 10, kFill}, {0, 619, 464, kOldKind},
        {0, 620, 100, kFill}, {0, 100, 13, kFill}, {0, 100, 465, kFill}, {0, 320, 240, kOldKind}, {16, 320, 240, kNew}, {16, 100, 100, kFill}}},
      {"ZOOMOUT", 119, 64, 48, 8, 8, 16, {{0, 0, 0, kOldKind}, {0, 63, 47, kOldKind}, {8, 0, 0, kNew}}},
      {"CRUSHLEFT", 120, 100, 50, 10, 10, 10, {{0, 9, 0, kNew}, {0, 10, 0, kOldKind}, {0, 99, 49, kOldKind}}},
      {"CRUSHBOTTOM", 123, 100, 50, 10, 10, 5, {{0, 0, 40, kNew}, {0, 0, 39, kOldKind}}},
      {"VFLIPCOIN", 124, 100, 60, 10, 10, 12,
       {{0, 50, 3, kFill}, {0, 50, 30, kOldKind}, {0, 50, 57, kFill}, {5, 50, 10, kFill}, {6, 50, 30, kNew},
        {6, 50, 20, kFill}}},
      {"HLOWFLIPCOIN", 127, 80, 40, 8, 8, 20, {{0, 7, 0, kFill}, {0, 8, 0, kOldKind}}},
      {"TURNDOWNTOP", 128, 100, 60, 10, 10, 6,
       {{0, 50, 9, kNew}, {0, 50, 10, kOldKind}, {3, 50, 39, kNew}, {3, 50, 40, kOldKind}, {3, 50, 0, kNew}}},
      {"TURNDOWNRIGHT odd", 131, 61, 40, 10, 10, 7, {{0, 55, 0, kNew}, {0, 45, 0, kOldKind}}},
      {"CARDTOP", 111, 100, 60, 10, 10, 6, {{0, 0, 9, kNew}, {0, 0, 10, kOldKind}}},
      {"CARDBOTTOM", 112, 100, 60, 10, 10, 6, {{0, 0, 50, kNew}, {0, 0, 49, kOldKind}}},
      {"SLIDERIGHT", 102, 320, 200, 20, 20, 32,
       {{15, 0, 0, kFill}, {15, 319, 199, kFill}, {15, 160, 100, kFill}, {16, 19, 0, kNew}, {16, 20, 0, kFill}}},
      {"SLIDETOP", 103, 60, 40, 5, 5, 16, {{0, 0, 4, kFill}, {0, 0, 5, kOldKind}}},
      {"SPIRAL", 105, 70, 60, kNormal, 10, 49, {{0, 65, 5, kNew}, {0, 65, 15, kOldKind}, {0, 5, 5, kOldKind}}},
      {"SWISS", 106, 100, 100, 10, 10, 5,
       {{0, 5, 5, kNew}, {0, 50, 50, kOldKind}, {0, 95, 95, kNew}, {0, 5, 95, kNew}, {0, 95, 5, kNew}}},
      {"QUADRECT", 107, 100, 80, 10, 10, 10, {{0, 20, 15, kNew}, {0, 19, 15, kOldKind}, {0, 70, 55, kNew}}},
      {"HSPLIT", 108, 100, 50, 10, 10, 4, {{0, 25, 0, kNew}, {0, 24, 0, kOldKind}, {0, 75, 10, kNew}, {0, 60, 10, kOldKind}}},
      {"VSPLIT odd", 109, 40, 51, 5, 5, 4, {{0, 0, 38, kNew}, {0, 0, 37, kOldKind}}},
      {"UPNDOWN", 110, 80, 40, 10, 10, 17,
       {{0, 5, 5, kNew}, {0, 5, 20, kOldKind}, {0, 15, 35, kNew}, {0, 15, 5, kOldKind}}},
      {"VSTRETCHCENTER fast", 60, 90, 30, kFast, 9, 10, {}},
      {"ZOOMNORTHWEST tall", 69, 30, 90, 9, 9, 10, {{0, 2, 8, kNew}, {0, 3, 8, kOldKind}}},
      {"CRUSHTOP", 122, 40, 40, 7, 7, 6, {}},
      {"HFLIPCOIN", 126, 50, 30, kFast, 1, 100, {}},
      {"TURNDOWNBOTTOM", 129, 40, 41, 6, 6, 7, {}},
      {"SLIDEBOTTOM", 104, 30, 20, 4, 4, 10, {}},
      {"HSTRANGEPUSH step made even", 99, 60, 40, 15, 16, 4,
       {{0, 5, 1, kNew}, {0, 5, 0, kOldKind}, {0, 50, 0, kNew}, {0, 50, 1, kOldKind}, {0, 30, 0, kOldKind}}},
      {"VSTRANGEPUSH step 1 made 2", 100, 40, 30, kNormal, 2, 15,
       {{0, 0, 0, kOldKind}, {0, 0, 1, kNew}, {0, 0, 28, kNew}, {0, 0, 29, kOldKind}, {0, 0, 15, kOldKind}}},
  };
  return cases;
}

TEST(MovingAndScalingRenderers, FrameCountsChosenFramesAndTheFinishedPicture) {
  for (const Format& format : kFormats)
    for (const Case& c : Cases()) {
      SCOPED_TRACE(::testing::Message() << c.name << " format " << format.id);
      FxRun run(format, c.effect, c.w, c.h, c.speed);
      ASSERT_NE(run.state.renderFn, nullptr);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.step, c.step);
      ASSERT_EQ(run.state.frameCount, c.frames);
      for (int32_t frame = 0; frame < c.frames; ++frame) {
        int32_t done = 0;
        ASSERT_EQ(run.Next(&done), 0);
        EXPECT_EQ(done, frame == c.frames - 1 ? 1 : 0) << "frame " << frame;
        EXPECT_EQ(run.state.frame, frame + 1);
        for (const Probe& p : c.probes) {
          if (p.frame != frame) continue;
          EXPECT_EQ(static_cast<char>(run.At(p.x, p.y)), static_cast<char>(p.kind))
              << "frame " << frame << " at " << p.x << "," << p.y;
        }
      }
      int32_t wrong = 0;
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x)
          if (RawPixel(run.screen.get(), x, y) != RawPixel(run.newImage.get(), x, y) && wrong++ < 3)
            ADD_FAILURE() << "finished picture differs at " << x << "," << y;
    }
}

TEST(MovingAndScalingRenderers, ADirectDrawShowsWhatPlayingTheFramesShows) {
  // Seeking to frame n in a fresh run must leave the picture n played
  // frames leave: also where the frames shrink what they show (zooms, flip
  // coins) or fold it over a middle line (turn downs, of odd extents too).
  const struct {
    int32_t effect, w, h, speed, frames;
  } cases[] = {{55, 60, 40, 7, 4},   {62, 80, 50, 9, 5},   {122, 40, 40, 7, 3},  {111, 50, 40, 4, 3},
               {101, 40, 30, 6, 5},  {99, 40, 30, 6, 3},   {118, 40, 30, 6, 6},  {118, 40, 30, 6, 8},
               {124, 40, 30, 7, 3},  {127, 40, 30, 7, 6},  {128, 40, 30, 4, 3},  {128, 40, 30, 4, 6},
               {129, 40, 31, 4, 3},  {129, 40, 31, 4, 6},  {130, 41, 30, 4, 7},  {131, 41, 30, 4, 4},
               {131, 41, 30, 30, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    FxRun played(kFormats[0], c.effect, c.w, c.h, c.speed), sought(kFormats[0], c.effect, c.w, c.h, c.speed);
    ASSERT_EQ(played.Prepare(), 0);
    ASSERT_EQ(sought.Prepare(), 0);
    for (int32_t i = 0; i < c.frames; ++i) {
      int32_t done = 0;
      ASSERT_EQ(played.Next(&done), 0);
    }
    ASSERT_EQ(sought.Seek(c.frames), 0);
    EXPECT_EQ(sought.state.frame, c.frames);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x)
        if (RawPixel(played.screen.get(), x, y) != RawPixel(sought.screen.get(), x, y) && wrong++ < 3)
          ADD_FAILURE() << "differs at " << x << "," << y;
  }
}

TEST(MovingAndScalingRenderers, StretchProgressOfAnyFrame) {
  FxRun run(kFormats[0], 56, 300, 200, 30);
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(FxStretchProgress(&run.state, 1), 270);
  EXPECT_EQ(FxStretchProgress(&run.state, 4), 180);
  run.state.reverse = 1;
  EXPECT_EQ(FxStretchProgress(&run.state, 4), 120);
  run.state.effect = 65;
  EXPECT_EQ(FxStretchProgress(&run.state, 2), 300 - 60);
  run.state.effect = 70;
  EXPECT_EQ(FxStretchProgress(&run.state, 2), 0);
}

TEST(MovingAndScalingRenderers, AScalingErrorEndsTheFrameWithIt) {
  // A new picture smaller than the area cannot be scaled from it: every
  // family that scales returns the error instead of drawing on forever.
  for (const int32_t effect : {55, 64, 118, 119, 120, 124, 128}) {
    SCOPED_TRACE(effect);
    FxRun run(kFormats[0], effect, 60, 60, 10, kBlue, 20);
    ASSERT_EQ(run.Prepare(), 0);
    int32_t done = 0;
    int32_t err = 0;
    for (int32_t i = 0; i < 20 && err == 0 && done == 0; ++i) err = run.Next(&done);
    EXPECT_EQ(err, ERR_WRONGUSAGE);
    EXPECT_EQ(done, 0);
  }
}

TEST(MovingAndScalingRenderers, AStretchShowsTheOldPictureWhereTheNewOneIsTransparent) {
  // The screen is blue, so only a composition with the old (green) picture
  // can put green where the new picture's left half is transparent.
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "alpha channel" : "mask");
    FxRun run(kFormats[0], 61, 40, 20, 40);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x) SetRawPixel(run.screen.get(), x, y, kFormats[0].blue);
    BitmapHandle* transparency = withAlpha ? CreateAlphaChannel(40, 20, true, nullptr, 0)
                                           : CreateMask(run.newImage.get(), 40, 20, true, nullptr, 0);
    ASSERT_NE(transparency, nullptr);
    if (withAlpha) FillAlphaRect(transparency, 20, 0, 20, 20, 255);
    else FillMaskRect(transparency, 20, 0, 20, 20, MASKVISIBLE);
    (withAlpha ? run.state.newAlpha : run.state.newMask) = transparency;
    ASSERT_EQ(run.Prepare(), 0);
    int32_t done = 0;
    ASSERT_EQ(run.Next(&done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(static_cast<char>(run.At(5, 5)), static_cast<char>(kOldKind));
    EXPECT_EQ(static_cast<char>(run.At(19, 19)), static_cast<char>(kOldKind));
    EXPECT_EQ(static_cast<char>(run.At(20, 0)), static_cast<char>(kNew));
    EXPECT_EQ(static_cast<char>(run.At(39, 19)), static_cast<char>(kNew));
    if (withAlpha) DeleteAlphaBitmap(transparency);
    else DeleteMaskBitmap(transparency);
  }
}


// A band scaled along one axis only is drawn a few rows at a time; every
// row must land where scaling and drawing the whole band at once puts it,
// also where the band is clipped and where it ends inside a group of rows.
TEST(ScaledParts, BandsScaledAlongOneAxisDrawTheRowsOfTheWholeBand) {
  constexpr int32_t kW = 70, kH = 100;
  struct Case {
    int32_t sx, sy, sw, sh, dx, dy, dw, dh;
  };
  const Case cases[] = {
      {0, 0, 35, 100, 0, 0, 12, 100},     // narrower, rows not a multiple of a group
      {35, 0, 35, 64, 20, 10, 50, 64},    // wider, an exact number of groups
      {10, 3, 20, 33, 5, 40, 20, 33},     // one group and a row
      {0, 0, 70, 100, -8, -10, 60, 100},  // clipped at the top left
      {30, 20, 40, 80, 40, 50, 35, 80},   // clipped at the bottom right
      {0, 0, 70, 100, 0, 0, 70, 37},      // squeezed down
      {0, 10, 70, 90, 0, 3, 70, 97},      // stretched down
      {5, 0, 60, 100, -4, 30, 60, 77},    // squeezed down and clipped
  };
  const auto pixels = [](const BitmapHandle* bm) {
    std::vector<uint32_t> all;
    for (int32_t y = 0; y < bm->height; ++y)
      for (int32_t x = 0; x < bm->width; ++x) all.push_back(RawPixel(bm, x, y));
    return all;
  };
  for (const Format& format : kFormats)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << format.id << " band " << c.sx << "," << c.sy << " " << c.sw
                                      << "x" << c.sh << " to " << c.dx << "," << c.dy << " to " << c.dw << "x" << c.dh);
      BitmapPtr picture = MakeBitmap(kW, kH, format.id);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          SetRawPixel(picture.get(), x, y, static_cast<uint32_t>(x * 131 + y * 977) & (format.red | format.green | format.blue));
      BitmapPtr strips = MakeBitmap(90, 120, format.id, format.blue), whole = MakeBitmap(90, 120, format.id, format.blue);
      RendererDriver a, b;
      a.Attach(130, kW, kH, 7, 0, picture.get(), picture.get(), strips.get(), format.id, 5, 7);
      b.Attach(130, kW, kH, 7, 0, picture.get(), picture.get(), whole.get(), format.id, 5, 7);
      ASSERT_EQ(FxDrawScaledPart(&a.state, picture.get(), c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, 0), 0);
      BitmapHandle* scaled = nullptr;
      ASSERT_EQ(ScaleBitmap(picture.get(), nullptr, nullptr, c.sx, c.sy, nullptr, c.sw, c.sh, c.dw, c.dh, 0, nullptr,
                            &scaled, nullptr, nullptr),
                0);
      FxDrawPicturePart(&b.state, scaled, nullptr, nullptr, c.dw, c.dh, 0, 0, c.dx, c.dy, c.dw, c.dh, 0);
      DeleteBitmap(scaled);
      EXPECT_NE(pixels(whole.get()), pixels(MakeBitmap(90, 120, format.id, format.blue).get()));
      EXPECT_EQ(pixels(strips.get()), pixels(whole.get()));
    }
}


// Where drawing is a plain copy, scaled bands go straight into the target;
// a clip region with a mask takes the general blit (scaled pictures drawn
// through the mask). A mask with every bit set lets through what the plain
// path draws, as does one on the new picture, so every frame of the
// stretches and zooms, the zooms, crushes, flip coins and turn downs must
// come out the same both ways: played, seeked backwards and
// forwards, with a masked or alpha new picture, over a target smaller than
// the area, and inside a clip rectangle.
TEST(ScaledParts, StraightIntoTheTargetGivesTheFramesOfTheGeneralBlit) {
  constexpr int32_t kW = 70, kH = 50;
  struct Target {
    int32_t width, height;
    ClipRect clip;  // width 0: no clip region on the direct run
    int32_t planes;  // the new picture's: 0 none, 1 a mask, 2 an alpha channel
  };
  const Target targets[] = {{kW, kH, {0, 0, 0, 0}, 0},
                            {kW, kH, {0, 0, 0, 0}, 1},
                            {61, 43, {0, 0, 0, 0}, 2},
                            {kW, kH, {3, 2, 60, 41}, 0}};
  std::vector<int32_t> effects;
  for (int32_t effect = 55; effect <= 69; ++effect) effects.push_back(effect);
  for (int32_t effect = 118; effect <= 131; ++effect) effects.push_back(effect);
  for (const Format& format : kFormats)
    for (const int32_t effect : effects)
      for (const Target& target : targets) {
        const int32_t planes = target.planes;
        SCOPED_TRACE(testing::Message() << "format " << format.id << " effect " << effect << " target "
                                        << target.width << "x" << target.height << " clip " << target.clip.width
                                        << " planes " << planes);
        BitmapPtr newImage = MakeBitmap(kW, kH, format.id), oldImage = MakeBitmap(kW, kH, format.id);
        SetRawPixels(newImage.get(), [&](int32_t x, int32_t y) {
          return static_cast<uint32_t>(x * 131 + y * 977) & (format.red | format.blue);
        });
        SetRawPixels(oldImage.get(), [&](int32_t x, int32_t y) {
          return static_cast<uint32_t>(x * 37 + y * 401) & (format.green | format.blue);
        });
        BitmapPtr mask, alpha;
        if (planes == 1) {
          mask.reset(CreateMask(newImage.get(), kW, kH, true, nullptr, 0));
          FillMaskRect(mask.get(), 10, 5, 30, 20, MASKVISIBLE);
        } else if (planes == 2) {
          alpha.reset(CreateAlphaChannel(kW, kH, true, nullptr, 0));
          for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
              PlaneBytesOf(alpha.get())[y * PlaneRowBytes(alpha.get()) + x] = static_cast<uint8_t>(x * 3 + y);
        }
        // A mask with every bit set on the new picture draws it as a plain
        // one would, through the general blit of a masked picture.
        BitmapPtr fullMask(CreateMask(newImage.get(), kW, kH, true, nullptr, 0));
        FillMaskRect(fullMask.get(), 0, 0, kW, kH, MASKVISIBLE);
        const bool clipped = target.clip.width > 0;
        const ClipRect limits = clipped ? target.clip : ClipRect{0, 0, target.width, target.height};
        BitmapPtr regionMask(CreateMask(nullptr, limits.width, limits.height, true, nullptr, 0));
        FillMaskRect(regionMask.get(), 0, 0, limits.width, limits.height, MASKVISIBLE);
        ClipRegion plainRegion{}, maskedRegion{};
        plainRegion.x = maskedRegion.x = limits.x;
        plainRegion.y = maskedRegion.y = limits.y;
        plainRegion.width = maskedRegion.width = limits.width;
        plainRegion.height = maskedRegion.height = limits.height;
        maskedRegion.mask = regionMask.get();
        // Every frame played, then every frame seeked from the last down
        // and from the first up, as screens of the whole target.
        const auto frames = [&](ClipRegion* region, bool general) {
          // The fallback display stands as the current one, so the output
          // target and its clip region are the frames' own.
          BGPic output{};
          output.clip_region = region;
          SetCurrentOutputTarget(&output);
          GetBlitDisplayServices().setCurrentDisplay(GetFallbackDisplay());
          BitmapPtr screen = MakeBitmap(target.width, target.height, format.id, format.blue | format.green);
          RendererDriver driver;
          driver.Attach(effect, kW, kH, 7, 0, newImage.get(), oldImage.get(), screen.get(), format.id);
          driver.state.newMask = general && planes == 0 ? fullMask.get() : mask.get();
          driver.state.newAlpha = alpha.get();
          std::vector<std::vector<uint8_t>> shots;
          const auto shoot = [&] {
            BitmapLock lock{};
            ASSERT_TRUE(LockBitmapPixels(screen.get(), LOCKBITMAP_READ, &lock));
            const auto* bytes = static_cast<const uint8_t*>(lock.pixels);
            const size_t rowBytes = static_cast<size_t>(lock.rowLength) * lock.bytesPerPixel;
            const size_t shotRowBytes = static_cast<size_t>(target.width) * lock.bytesPerPixel;
            shots.emplace_back(shotRowBytes * static_cast<size_t>(target.height));
            for (int32_t y = 0; y < target.height; ++y)
              std::memcpy(shots.back().data() + y * shotRowBytes, bytes + y * rowBytes, shotRowBytes);
            UnlockBitmapPixels(&lock);
          };
          EXPECT_EQ(driver.Prepare(), 0);
          int32_t done = 0;
          while (done == 0 && shots.size() < 500) {
            EXPECT_EQ(driver.Step(&done), 0);
            shoot();
          }
          const auto count = static_cast<int32_t>(shots.size());
          for (int32_t n = count; n >= 1; --n) {
            EXPECT_EQ(driver.SeekTo(n), 0);
            shoot();
          }
          for (int32_t n = 1; n <= count; ++n) {
            EXPECT_EQ(driver.SeekTo(n), 0);
            shoot();
          }
          GetBlitDisplayServices().setCurrentDisplay(nullptr);
          SetCurrentOutputTarget(nullptr);
          return shots;
        };
        const auto direct = frames(clipped ? &plainRegion : nullptr, false);
        const auto general = frames(&maskedRegion, true);
        ASSERT_EQ(direct.size(), general.size());
        for (size_t n = 0; n < direct.size(); ++n) {
          ASSERT_EQ(direct[n], general[n]) << "shot " << n;
        }
        EXPECT_NE(direct.front(), direct.back());
      }
}

}  // namespace
}  // namespace ov
