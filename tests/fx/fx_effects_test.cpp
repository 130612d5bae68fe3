// The effect numbers, their property sets and the two speed functions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "fx/fx_effects.h"
#include "fx/fx_renderers.h"
#include "fx/fx_speed.h"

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

TEST(FxEffects, PropertySets) {
  EXPECT_EQ(FxEffect(113), nullptr);
  EXPECT_EQ(FxEffect(140), nullptr);
  EXPECT_EQ(FxEffect(-1), nullptr);
  const auto members = [](bool FxEffectInfo::*field) {
    std::string out;
    for (int n = 0; n < 140; ++n)
      if (const FxEffectInfo* e = FxEffect(n); e != nullptr && e->*field) out += std::to_string(n) + " ";
    return out;
  };
  const auto range = [](int a, int b) {
    std::string out;
    for (int n = a; n <= b; ++n) out += std::to_string(n) + " ";
    return out;
  };
  EXPECT_EQ(members(&FxEffectInfo::layerUnsafe),
            range(74, 81) + range(101, 104) + range(111, 112) + range(118, 131) + "133 ");
  EXPECT_EQ(members(&FxEffectInfo::seekable),
            range(55, 81) + range(84, 87) + range(97, 104) + range(111, 112) + range(114, 139));
  EXPECT_EQ(members(&FxEffectInfo::keepsMask),
            range(47, 73) + range(84, 87) + "99 100 116 117 132 133 ");
  EXPECT_EQ(members(&FxEffectInfo::reverseRealtime),
            range(55, 73) + range(84, 87) + "99 100 116 117 132 133 ");
  EXPECT_EQ(members(&FxEffectInfo::blends), "115 116 117 134 135 136 137 138 ");
  EXPECT_EQ(members(&FxEffectInfo::keepLayerVisibleOnGrab), "97 98 114 116 117 " + range(134, 139));
}

TEST(FxEffects, OldImagesCleanupsAndDivisors) {
  struct Case {
    int32_t effect;
    FxOldImage oldImage;
    bool cleanup;
    int16_t normal, fast, slow;
  } cases[] = {
      {0, FxOldImage::Never, false, 70, 30, 200},       {23, FxOldImage::Never, false, 8, 3, 20},
      {24, FxOldImage::Never, false, 140, 60, 320},     {28, FxOldImage::Never, false, 16, 8, 40},
      {47, FxOldImage::Never, true, 0, 0, 0},           {72, FxOldImage::NotRealtime, true, 30, 10, 80},
      {74, FxOldImage::Always, false, 80, 30, 200},     {75, FxOldImage::RealtimeOnly, false, 80, 30, 200},
      {76, FxOldImage::Always, false, 80, 30, 200},     {77, FxOldImage::RealtimeOnly, false, 80, 30, 200},
      {82, FxOldImage::Never, true, 20, 10, 30},        {83, FxOldImage::Never, false, 60, 20, 130},
      {115, FxOldImage::Always, true, 0, 0, 0},         {132, FxOldImage::NotRealtime, true, 0, 0, 0},
      {133, FxOldImage::Always, true, 0, 0, 0},         {139, FxOldImage::NotRealtime, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const FxEffectInfo* e = FxEffect(c.effect);
    ASSERT_NE(e, nullptr) << c.effect;
    EXPECT_EQ(e->oldImage, c.oldImage) << c.effect;
    EXPECT_EQ(e->hasCleanup, c.cleanup) << c.effect;
    EXPECT_EQ(e->normalDivisor, c.normal) << c.effect;
    EXPECT_EQ(e->fastDivisor, c.fast) << c.effect;
    EXPECT_EQ(e->slowDivisor, c.slow) << c.effect;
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
