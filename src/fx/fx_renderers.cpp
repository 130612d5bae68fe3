#include "fx/fx_renderers.h"

#include "fx/fx_effects.h"
#include "fx/renderers/cards_slides.h"
#include "fx/renderers/spiral_splits.h"
#include "fx/renderers/strange_push.h"
#include "fx/renderers/stretch_zoom.h"
#include "fx/renderers/stripes_blinds.h"
#include "fx/renderers/zooms_turns_coins.h"

namespace ov {

FxRenderer FxRendererFor(int32_t effect) {
  const FxEffectInfo* info = FxEffect(effect);
  if (info == nullptr) return {};
  switch (info->family) {
    case FxFamily::HStripes: return {RenderHStripes, nullptr};
    case FxFamily::VStripes: return {RenderVStripes, nullptr};
    case FxFamily::HBlinds: return {RenderHBlinds, nullptr};
    case FxFamily::VBlinds: return {RenderVBlinds, nullptr};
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
    default: return {};
  }
}

}  // namespace ov
