// The transition effects: their script names and numbers, and what the
// driver and the asynchronous callbacks need to know of each number.
#pragma once

#include <cstdint>
#include <span>

#include "vm/vm.h"

namespace ov {

inline constexpr int32_t kFxEffectCount = 140;  // numbers 0..139; 113 has no effect
inline constexpr int32_t RANDOMEFFECT = 140;
inline constexpr int32_t RANDOMPARAMETER = -1;
inline constexpr int32_t kFxUnnamedEffect = 113;

enum class FxFamily : uint8_t {
  None,  // 113
  HStripes, VStripes, HBlinds, VBlinds, Curtains, Bars, Quarters, Reveals, Lines, Rectangles, Scrolls,
  StretchZoom, HFlows, VFlows, Gates, Pushes, Puzzle, Diagonal, RollWallpaper, RectanglesBack, ClockWipe, Star,
  StrangePush, Slides, Spiral, Swiss, QuadRect, Splits, UpNDown, Cards, Sun, Crossfade, FadeBlend, Zooms,
  Crushes, FlipCoins, TurnDowns, PixelZooms, Water, Strudel, Dissolve,
};

// When the driver copies the area before the transition.
enum class FxOldImage : uint8_t { Never, Always, NotRealtime, RealtimeOnly };

// The renderer of each family, its cleanup and the divisors it hands to
// FxSpeedToStep are the family's own (FxRendererFor).
struct FxEffectInfo {
  FxFamily family;
  bool layerUnsafe;   // U: draws the old picture too, in the area's own coordinates
  bool seekable;      // S: any frame can be drawn directly
  bool keepsMask;     // M: uses the new picture's mask or alpha channel itself
  bool reverseRealtime;  // R: hidden or removed layers always run in the real-time layer mode
  bool blends;        // B: computes its own blend level
  bool keepLayerVisibleOnGrab;  // hidden/removed layer stays visible while the old image is grabbed
  FxOldImage oldImage;
};

// Null for numbers outside 0..139 and for 113.
const FxEffectInfo* FxEffect(int32_t effect);

// Whether the effect is in one of the property sets; no number outside the
// table is.
inline bool FxEffectHas(int32_t effect, bool FxEffectInfo::*property) {
  const FxEffectInfo* info = FxEffect(effect);
  return info != nullptr && info->*property;
}

// The 145 script constants in registration order, ended by an empty entry.
std::span<const ConstantEntry> FxConstants();

}  // namespace ov
