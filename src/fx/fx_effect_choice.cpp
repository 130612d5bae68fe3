/*
 * Draws random effect numbers by rejection, and swaps an effect for its mirror image through fixed
 * pairs of numbers.
 */
#include "fx/fx_effect_choice.h"

#include <cstdlib>

#include "fx/fx_effects.h"

namespace ov {

int32_t PickRandomEffect(bool layerSafe) {
  for (;;) {
    // The product truncates to 0..140; 113 and 140 are drawn again, not remapped, so the remaining
    // numbers stay equally likely.
    const auto r = static_cast<int32_t>(drand48() * 141.0);
    if (r == kFxUnnamedEffect || r >= RANDOMEFFECT) continue;
    const FxEffectInfo* info = FxEffect(r);
    if (info == nullptr || (layerSafe && info->layerUnsafe)) continue;
    return r;
  }
}

int32_t FxReverseEffect(int32_t effect) {
  switch (effect) {
    case 24: return 25;
    case 25: return 24;
    case 26: return 27;
    case 27: return 26;
    case 30: return 31;
    case 31: return 30;
    case 32: return 33;
    case 33: return 32;
    default: break;
  }
  // 38 becomes 88 and 88 becomes 38, so a second call restores the number.
  if (effect >= 38 && effect <= 46) return effect + 50;
  if (effect >= 88 && effect <= 96) return effect - 50;
  return effect;
}

}  // namespace ov
