#include "fx/fx_renderers.h"

#include "fx/fx_effects.h"
#include "fx/renderers/curtains_bars_quarters.h"
#include "fx/renderers/flows.h"
#include "fx/renderers/gates_pushes.h"
#include "fx/renderers/puzzle.h"
#include "fx/renderers/rectangles.h"
#include "fx/renderers/reveals_lines_diagonal.h"
#include "fx/renderers/scrolls.h"
#include "fx/renderers/stripes_blinds.h"

namespace ov {

namespace {

// Families with one renderer per number, indexed from their first number.
constexpr FxRenderFn kCurtains[] = {RenderOpenCurtainV, RenderCloseCurtainV, RenderOpenCurtainH,
                                    RenderCloseCurtainH};
constexpr FxRenderFn kReveals[] = {RenderRevealLeft, RenderRevealRight, RenderRevealTop, RenderRevealBottom};
constexpr FxRenderFn kLines[] = {RenderVLines2, RenderHLines2, RenderHLines, RenderVLines};
constexpr FxRenderFn kFlows[] = {RenderFlowTop, RenderFlowBottom, RenderFlowLeft, RenderFlowRight};
constexpr FxRenderFn kGates[] = {RenderOpenGateH, RenderCloseGateH, RenderOpenGateV, RenderCloseGateV};

}  // namespace

FxRenderer FxRendererFor(int32_t effect) {
  const FxEffectInfo* info = FxEffect(effect);
  if (info == nullptr) return {};
  switch (info->family) {
    case FxFamily::HStripes: return {RenderHStripes, nullptr};
    case FxFamily::VStripes: return {RenderVStripes, nullptr};
    case FxFamily::HBlinds: return {RenderHBlinds, nullptr};
    case FxFamily::VBlinds: return {RenderVBlinds, nullptr};
    case FxFamily::Curtains: return {kCurtains[effect - 24], nullptr};
    case FxFamily::Bars: return {RenderBars, nullptr};
    case FxFamily::Quarters: return {RenderQuarters, nullptr};
    case FxFamily::Reveals: return {kReveals[effect - 30], nullptr};
    case FxFamily::Lines: return {kLines[effect - 34], nullptr};
    case FxFamily::Rectangles: return {RenderRect, nullptr};
    case FxFamily::RectanglesBack: return {RenderRectBack, nullptr};
    case FxFamily::Scrolls: return {RenderScroll, FinishScroll};
    case FxFamily::HFlows:
    case FxFamily::VFlows: return {kFlows[effect - 70], FreeFlowWork};
    case FxFamily::Gates: return {kGates[effect - 74], nullptr};
    case FxFamily::Pushes: return {RenderPush, nullptr};
    case FxFamily::Puzzle: return {RenderPuzzle, FreePuzzleOrder};
    case FxFamily::Diagonal: return {RenderDiagonal, nullptr};
    default: return {};
  }
}

}  // namespace ov
