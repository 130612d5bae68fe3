/*
 * Maps an effect number to the functions that run it: one that renders its frames and, for effects
 * with work to finish or free, a second one. The number is looked up in the effect table, and the
 * family found there drives a switch. Most families share one renderer among their numbers; a few
 * pick theirs from a small array by the number's distance from the family's first.
 */
#include "fx/fx_renderers.h"

#include "fx/fx_effects.h"
#include "fx/renderers/curtains_bars_quarters.h"
#include "fx/renderers/flows.h"
#include "fx/renderers/gates_pushes.h"
#include "fx/renderers/puzzle.h"
#include "fx/renderers/rectangles.h"
#include "fx/renderers/reveals_lines_diagonal.h"
#include "fx/renderers/cards_slides.h"
#include "fx/renderers/spiral_splits.h"
#include "fx/renderers/strange_push.h"
#include "fx/renderers/stretch_zoom.h"
#include "fx/renderers/fade_blend_crossfade.h"
#include "fx/renderers/pixel_zoom_dissolve.h"
#include "fx/renderers/roll_wallpaper.h"
#include "fx/renderers/star_clock_sun.h"
#include "fx/renderers/strudel_water.h"
#include "fx/renderers/scrolls.h"
#include "fx/renderers/stripes_blinds.h"
#include "fx/renderers/zooms_turns_coins.h"

namespace ov {

namespace {

// Families with one renderer per number, indexed from their first number.
constexpr FxRenderFn kCurtains[] = {RenderOpenCurtainV, RenderCloseCurtainV, RenderOpenCurtainH,
                                    RenderCloseCurtainH};
// The order is fixed by the effect numbers: entry 0 belongs to 30, entry 3 to 33.
constexpr FxRenderFn kReveals[] = {RenderRevealLeft, RenderRevealRight, RenderRevealTop, RenderRevealBottom};
// Numbers 34 to 37 in turn; the entries do not alternate by direction, so sorting them would swap
// effects.
constexpr FxRenderFn kLines[] = {RenderVLines2, RenderHLines2, RenderHLines, RenderVLines};
// Shared by HFlows and VFlows, whose numbers run on from 70 to 73.
constexpr FxRenderFn kFlows[] = {RenderFlowTop, RenderFlowBottom, RenderFlowLeft, RenderFlowRight};
constexpr FxRenderFn kGates[] = {RenderOpenGateH, RenderCloseGateH, RenderOpenGateV, RenderCloseGateV};

}  // namespace

// An unknown number and a family without a case both give an empty FxRenderer, so a caller has to
// check for a renderer before using it.
FxRenderer FxRendererFor(int32_t effect) {
  const FxEffectInfo* info = FxEffect(effect);
  if (info == nullptr) return {};
  switch (info->family) {
    case FxFamily::HStripes: return {RenderHStripes, nullptr};
    case FxFamily::VStripes: return {RenderVStripes, nullptr};
    case FxFamily::HBlinds: return {RenderHBlinds, nullptr};
    case FxFamily::VBlinds: return {RenderVBlinds, nullptr};
    // The index is not checked: the effect table must give this family only numbers 24 to 27.
    // Effect 26, for example, takes entry 2, RenderOpenCurtainH. The same holds for the other
    // arrays and their first numbers.
    case FxFamily::Curtains: return {kCurtains[effect - 24], nullptr};
    case FxFamily::Bars: return {RenderBars, nullptr};
    case FxFamily::Quarters: return {RenderQuarters, nullptr};
    case FxFamily::Reveals: return {kReveals[effect - 30], nullptr};
    case FxFamily::Lines: return {kLines[effect - 34], nullptr};
    case FxFamily::Rectangles: return {RenderRect, nullptr};
    case FxFamily::RectanglesBack: return {RenderRectBack, nullptr};
    // The second function belongs to its renderer and must be changed with it; nullptr means the
    // family has no such step.
    case FxFamily::Scrolls: return {RenderScroll, FinishScroll};
    case FxFamily::HFlows:
    // Both families subtract the same 70, so effect 72 takes entry 2, RenderFlowLeft, whichever of
    // the two it is listed under.
    case FxFamily::VFlows: return {kFlows[effect - 70], FreeFlowWork};
    // Covers 74 to 77, directly after the flows.
    case FxFamily::Gates: return {kGates[effect - 74], nullptr};
    case FxFamily::Pushes: return {RenderPush, nullptr};
    case FxFamily::Puzzle: return {RenderPuzzle, FreePuzzleOrder};
    case FxFamily::Diagonal: return {RenderDiagonal, nullptr};
    case FxFamily::StretchZoom: return {FxRenderStretchZoom, FxCleanupStretchZoom};
    case FxFamily::Zooms: return {FxRenderZoomInOut, nullptr};
    case FxFamily::Crushes: return {FxRenderCrush, nullptr};
    case FxFamily::FlipCoins: return {FxRenderFlipCoin, nullptr};
    case FxFamily::TurnDowns: return {FxRenderTurnDown, nullptr};
    case FxFamily::StrangePush: return {FxRenderStrangePush, FxCleanupStrangePush};
    case FxFamily::Cards: return {FxRenderCard, nullptr};
    case FxFamily::Slides: return {FxRenderSlide, nullptr};
    case FxFamily::Spiral: return {FxRenderSpiral, nullptr};
    case FxFamily::Swiss: return {FxRenderSwiss, nullptr};
    case FxFamily::QuadRect: return {FxRenderQuadRect, nullptr};
    case FxFamily::Splits: return {FxRenderSplit, nullptr};
    case FxFamily::UpNDown: return {FxRenderUpNDown, nullptr};
    case FxFamily::Crossfade: return {FxRenderCrossfade, FxCleanupCrossfade};
    case FxFamily::FadeBlend: return {FxRenderFadeBlend, FxCleanupFade};
    case FxFamily::PixelZooms: return {FxRenderPixelZoom, FxCleanupPixelZoom};
    case FxFamily::Dissolve: return {FxRenderDissolve, FxCleanupDissolve};
    case FxFamily::Strudel: return {FxRenderStrudel, FxCleanupStrudel};
    case FxFamily::Water: return {FxRenderWater, FxCleanupWater};
    case FxFamily::Star: return {FxRenderStar, FxCleanupStar};
    case FxFamily::ClockWipe: return {FxRenderClockWipe, FxCleanupClockWipe};
    case FxFamily::Sun: return {FxRenderSun, FxCleanupSun};
    case FxFamily::RollWallpaper: return {FxRenderRoll, FxCleanupRoll};
    // A family added to the effect table but not to this switch ends here without a renderer.
    default: return {};
  }
}

}  // namespace ov
