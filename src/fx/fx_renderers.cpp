#include "fx/fx_renderers.h"

#include "fx/fx_effects.h"
#include "fx/renderers/fade_blend_crossfade.h"
#include "fx/renderers/pixel_zoom_dissolve.h"
#include "fx/renderers/roll_wallpaper.h"
#include "fx/renderers/star_clock_sun.h"
#include "fx/renderers/strudel_water.h"
#include "fx/renderers/stripes_blinds.h"

namespace ov {

FxRenderer FxRendererFor(int32_t effect) {
  const FxEffectInfo* info = FxEffect(effect);
  if (info == nullptr) return {};
  switch (info->family) {
    case FxFamily::HStripes: return {RenderHStripes, nullptr};
    case FxFamily::VStripes: return {RenderVStripes, nullptr};
    case FxFamily::HBlinds: return {RenderHBlinds, nullptr};
    case FxFamily::VBlinds: return {RenderVBlinds, nullptr};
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
    default: return {};
  }
}

}  // namespace ov
