// The random effect draw and the effects that run backwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "fx/fx_effect_choice.h"
#include "fx/fx_effects.h"

namespace ov {
namespace {

TEST(FxEffectChoice, RandomDrawsCoverEveryEffectButTheExcludedOnes) {
  for (bool layerSafe : {false, true}) {
    SCOPED_TRACE(layerSafe ? "layer-safe" : "any");
    srand48(1234);
    std::set<int32_t> seen;
    // At 20000 draws over at most 139 allowed numbers, an even draw gives each about 144 hits, so
    // a number still missing from the set points to the draw and not to chance.
    for (int i = 0; i < 20000; ++i) {
      const int32_t e = PickRandomEffect(layerSafe);
      ASSERT_GE(e, 0);
      ASSERT_LE(e, 139);
      ASSERT_NE(e, 113);
      if (layerSafe) {
        ASSERT_FALSE(FxEffect(e)->layerUnsafe) << e;
      }
      seen.insert(e);
    }
    size_t expected = 0;
    for (int32_t n = 0; n < 140; ++n)
      if (const FxEffectInfo* info = FxEffect(n); info != nullptr && !(layerSafe && info->layerUnsafe)) ++expected;
    // Comparing sizes is enough because the assertions in the loop already keep 113 and, in the
    // layer-safe pass, the unsafe effects out of the set.
    EXPECT_EQ(seen.size(), expected);
  }
}

TEST(FxEffectChoice, ReverseSwapsMirroredEffects) {
  struct Case {
    // Swapped pairs are listed in both directions. 38 and 46 map 50 higher, to 88 and 96, while
    // their outer neighbours 37, 47, 87 and 97 must stay unchanged, which pins the edges of both
    // ranges.
    int32_t effect, reversed;
  } cases[] = {{24, 25}, {25, 24}, {26, 27}, {27, 26}, {30, 31}, {31, 30}, {32, 33}, {33, 32},
               {38, 88}, {46, 96}, {88, 38}, {96, 46}, {0, 0},   {28, 28}, {37, 37}, {47, 47},
               {87, 87}, {97, 97}, {139, 139}};
  for (const Case& c : cases) EXPECT_EQ(FxReverseEffect(c.effect), c.reversed) << c.effect;
}

}  // namespace
}  // namespace ov
