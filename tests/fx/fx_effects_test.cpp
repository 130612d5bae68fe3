// The effect numbers, their property sets and the two speed functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fx/fx_async.h"
#include "fx/fx_effects.h"
#include "fx/fx_renderers.h"
#include "fx/fx_speed.h"
#include "fx_harness.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"

namespace ov {
namespace {

constexpr int32_t kNormal = -1, kFast = -2, kSlow = -3, kDefault = -4;

TEST(FxSpeed, StepFromSpeed) {
  struct Case {
    int32_t speed, distance, expected;
  } cases[] = {
      {kNormal, 640, 9}, {kFast, 640, 21}, {kSlow, 640, 3}, {kSlow, 100, 1},  {0, 640, 1},
      {kDefault, 640, 1}, {-7, 640, 1},    {25, 640, 25},   {25, 3, 25},     {kFast, 100, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FxSpeedToStep(c.speed, c.distance, 70, 30, 200), c.expected) << c.speed << " over " << c.distance;
}

TEST(FxSpeed, FrameCounts) {
  struct Case {
    int32_t total, step, exact, expected;
  } cases[] = {
      {100, 30, 0, 5}, {100, 30, 1, 4}, {90, 30, 0, 4}, {90, 30, 1, 3}, {0, 5, 0, 1},
      {-3, 5, 1, 1},   {97, 3, 0, 34},  {7, 1, 0, 8},   {1, 1, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FxStepCount(c.total, c.step, c.exact), c.expected) << c.total << "/" << c.step << " exact " << c.exact;
}

std::map<std::string, double> ConstantMap() {
  std::map<std::string, double> names;
  for (const ConstantEntry& c : FxConstants())
    if (c.name != nullptr) names[c.name] = c.num;
  return names;
}

TEST(FxEffects, ConstantsNameEveryEffectOnce) {
  size_t count = 0;
  for (const ConstantEntry& c : FxConstants())
    if (c.name != nullptr) ++count;
  EXPECT_EQ(count, 145u);
  const auto names = ConstantMap();
  EXPECT_EQ(names.size(), 145u);  // no name twice
  // Every effect number but 113 has at least one name; the aliases share.
  std::map<int, int> perNumber;
  for (const auto& [name, value] : names) ++perNumber[static_cast<int>(value)];
  for (int n = 0; n < 140; ++n) EXPECT_EQ(perNumber.count(n), n == 113 ? 0u : 1u) << n;
  for (int n : {47, 48, 49, 50}) EXPECT_EQ(perNumber[n], 2) << n;
  struct Named {
    const char* name;
    double value;
  } spots[] = {
      {"HSTRIPES", 0},       {"HSTRIPES64", 6},     {"VSTRIPES", 7},      {"VBLINDS128", 23},
      {"VOPENCURTAIN", 24},  {"HCLOSECURTAIN", 27}, {"VLINES2", 34},      {"HLINES2", 35},
      {"SCROLLWEST", 47},    {"SCROLLLEFT", 47},    {"SCROLLSOUTH", 50},  {"SCROLLNORTHEAST", 51},
      {"SCROLLNORTHWEST", 54}, {"ROLLTOP", 84},     {"ROLLLEFT", 85},     {"WALLPAPERTOP", 86},
      {"WALLPAPERLEFT", 87}, {"SUN", 114},          {"CROSSFADE", 115},   {"ZOOMIN", 118},
      {"HLOWFLIPCOIN", 127}, {"TURNDOWNRIGHT", 131}, {"WATER4", 137},     {"DISSOLVE", 139},
      {"RANDOMEFFECT", 140}, {"RANDOMPARAMETER", -1},
  };
  for (const Named& s : spots) EXPECT_EQ(names.at(s.name), s.value) << s.name;
  // Registration order starts with the numbered stripes and ends with SUN.
  EXPECT_STREQ(FxConstants()[0].name, "HSTRIPES2");
  EXPECT_STREQ(FxConstants()[144].name, "SUN");
}

// The property sets and old-image policies the driver reads must tell the
// truth about the renderers: each effect is run on its own, and what it
// draws shows whether it belongs. (The scrolls move their picture with the
// motion engine on a display of their own: scrolls_test.)
bool IsScroll(int32_t effect) { return effect >= 47 && effect <= 54; }

// Every frame of an effect on a w x h area at (x, y) of a larger target,
// until it reports done; the generators of the random effects start alike.
std::vector<std::vector<uint32_t>> Frames(int32_t effect, const fxtest::Placement& at, int32_t w, int32_t h,
                                          const std::function<void(fxtest::FxRun&)>& setUp = {}) {
  std::srand(5);
  srand48(5);
  fxtest::FxRun run(effect, w, h, 4, 0x123456, at);
  if (setUp) setUp(run);
  std::vector<std::vector<uint32_t>> frames;
  EXPECT_EQ(run.Prepare(), 0);
  int32_t done = 0;
  while (done == 0 && frames.size() < 2000) {
    done = run.Next();
    frames.push_back(run.Screen());
  }
  return frames;
}

std::vector<int32_t> EffectsRunOnTheirOwn() {
  std::vector<int32_t> out;
  for (int32_t n = 0; n < kFxEffectCount; ++n)
    if (FxEffect(n) != nullptr && !IsScroll(n)) out.push_back(n);
  return out;
}

// A seek of an asynchronous transition draws the frame directly for the
// seekable effects (55-81, 84-87, 97-104, 111, 112, 114-139) and replays
// the frames up to it for every other one.
int32_t g_calls[3];
int32_t CountPhase(TransitionFxState* state, int32_t*) {
  ++g_calls[state->phase];
  return 0;
}

TEST(FxEffects, SeeksDrawTheSeekableEffectsDirectly) {
  const auto seekable = [](int32_t n) {
    return (n >= 55 && n <= 81) || (n >= 84 && n <= 87) || (n >= 97 && n <= 104) || n == 111 || n == 112 ||
           (n >= 114 && n <= 139);
  };
  for (int32_t effect = 0; effect < kFxEffectCount; ++effect) {
    if (FxEffect(effect) == nullptr) continue;
    SCOPED_TRACE(effect);
    TransitionFxState state{};
    state.effect = effect;
    state.renderFn = CountPhase;
    state.phase = FX_PHASE_NEXT_FRAME;
    state.frame = 2;
    std::fill(std::begin(g_calls), std::end(g_calls), 0);
    EXPECT_EQ(FxSeekFrame(&state, 7, 0), 0);
    EXPECT_EQ(state.frame, 7);
    EXPECT_EQ(state.phase, FX_PHASE_NEXT_FRAME);
    EXPECT_EQ(g_calls[FX_PHASE_SEEK], seekable(effect) ? 1 : 0);
    EXPECT_EQ(g_calls[FX_PHASE_NEXT_FRAME], seekable(effect) ? 0 : 7);
  }
}

// Outside the real-time layer mode an effect reads the old picture exactly
// when the driver grabs one for it: given another old picture, its frames
// change where the new picture lets the old one through its mask, and they
// stay the same for the effects that get none.
TEST(FxEffects, EffectsReadTheOldPictureTheDriverGrabsForThem) {
  constexpr int32_t kW = 24, kH = 18;
  const fxtest::Placement at{0, 0, kW, kH};
  for (int32_t effect : EffectsRunOnTheirOwn()) {
    SCOPED_TRACE(effect);
    BitmapPtr mask;
    const auto masked = [&](fxtest::FxRun& run) {
      mask.reset(CreateMask(run.newImage.get(), kW, kH, true, nullptr, 0));
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          if ((x + y) % 3 != 0) WriteBitmapPixel(mask.get(), x, y, MASKVISIBLE, true);
      run.state.newMask = mask.get();
    };
    const auto frames = Frames(effect, at, kW, kH, masked);
    // The other old picture: each pixel an old pixel of the mirrored place.
    const auto mirrored = Frames(effect, at, kW, kH, [&](fxtest::FxRun& run) {
      masked(run);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) SetRawPixel(run.oldImage.get(), x, y, fxtest::OldPixel(kW - 1 - x, y));
    });
    const FxOldImage policy = FxEffect(effect)->oldImage;
    EXPECT_EQ(frames != mirrored, policy == FxOldImage::Always || policy == FxOldImage::NotRealtime);
  }
}

TEST(FxEffects, StripesAndBlindsHaveRenderers) {
  for (int n = 0; n <= 23; ++n) EXPECT_NE(FxRendererFor(n).render, nullptr) << n;
  EXPECT_EQ(FxRendererFor(113).render, nullptr);
  EXPECT_NE(FxRendererFor(0).render, FxRendererFor(7).render);
  EXPECT_NE(FxRendererFor(14).render, FxRendererFor(19).render);
}

}  // namespace
}  // namespace ov
