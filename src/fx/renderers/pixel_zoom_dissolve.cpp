/*
 * Renders two timed transitions: one draws a picture in square blocks of changing size, the other
 * switches pixels over through a threshold map of random bytes and a rising level. The prepare
 * phase allocates a private block and sets the frame count; later calls depend on both. A seek
 * computes the position from the frame number, while a next frame advances the stored one, so
 * playback can go on from wherever a seek landed. Frames go to the target or to a layer's work
 * view, depending on the run. The cleanup functions release what the private block holds.
 */
#include "fx/renderers/pixel_zoom_dissolve.h"

#include <cstdlib>
#include <utility>

#include "fx/fx_frame.h"
#include "fx/fx_kernel_observer.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/kernels/geometric.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Any other effect number reaching FxRenderPixelZoom runs the single pass of 25 positions.
constexpr int32_t kPixelZoom2 = 133;

// The picture pixelated is created for each run; mask and alpha exist only if the new picture has
// the matching channel, and work if it has either. The block size is derived from k alone, so k is
// all the progress there is to keep.
struct PixelZoomPrivate {
  BitmapHandle* pixelated;
  BitmapHandle* mask;
  BitmapHandle* alpha;
  BitmapHandle* work;
  int32_t k;
};

// With a work view the threshold writes into the layer's own mask or alpha, and work, effectMask
// and gainedMask are not created. Without one, all three are needed.
struct DissolvePrivate {
  BitmapHandle* work;
  BitmapHandle* effectMask;
  // The bits the last step of the level set: where a frame changes.
  BitmapHandle* gainedMask;
  // Grows by the step on each next frame; above 255 the run is finished.
  int32_t level;
  // The target shows the composite of the effect mask as it stands.
  int32_t shown;
  // Owns the random map for the whole run, while dest and gained merely point into the memory of
  // masks.
  ThresholdMapParams threshold;
};

// PIXELZOOM2 coarsens the old picture first, except in the real-time layer
// mode without an emulated background and in reverse runs.
bool CoarsensOldPicture(const TransitionFxState* s) {
  return s->effect == kPixelZoom2 && s->reverse == 0 && (s->realtime == 0 || s->bgpicEmu != 0);
}

// Keeps draws into the work view from updating the display during a seek or while displayFlag23 is
// set.
int32_t NoUpdateFlag(const TransitionFxState* s) {
  return s->seeking != 0 || s->displayFlag23 != 0 ? FXBLIT_NO_UPDATE : 0;
}

// If either bitmap cannot be locked, nothing is written and the caller goes on to draw whatever
// p->pixelated held before.
void Pixelate(TransitionFxState* s, PixelZoomPrivate* p, const BitmapHandle* source, int32_t block) {
  ScopedLock in(source, LOCKBITMAP_READ);
  ScopedLock out(p->pixelated, 0);
  if (in.lock().lockWord == 0 || out.lock().lockWord == 0) return;
  // Only the new picture brings transparency, so comparing the handle with s->newImage decides
  // whether mask and alpha are coarsened together with the pixels.
  const bool fromNew = source == s->newImage;
  const PlaneData sm = MaskData(fromNew ? s->newMask : nullptr), sa = AlphaData(fromNew ? s->newAlpha : nullptr);
  const PlaneData dm = MaskData(fromNew ? p->mask : nullptr), da = AlphaData(fromNew ? p->alpha : nullptr);
  PixelateParams params{};
  params.src_pixels = in.lock().pixels;
  params.dst_pixels = out.lock().pixels;
  params.src_mask = sm.data;
  params.dst_mask = dm.data;
  params.src_alpha = sa.data;
  params.dst_alpha = da.data;
  params.src_row_length = in.lock().rowLength;
  params.dst_row_length = out.lock().rowLength;
  params.src_mask_row_bytes = sm.bytesPerRow;
  params.dst_mask_row_bytes = dm.bytesPerRow;
  params.src_alpha_row_bytes = sa.bytesPerRow;
  params.dst_alpha_row_bytes = da.bytesPerRow;
  params.width = s->width;
  params.height = s->height;
  params.block_size = block;
  FxObserveKernel({FxKernelCall::Kind::Pixelate, 0, 0, source->width, source->height, s->width, s->height, 0, 0,
                   s->width, s->height, block});
  // The destination's pixel size picks the kernel; at any depth other than 4 or 2 bytes the bitmap
  // stays as it was.
  if (out.lock().bytesPerPixel == 4) PixelatePixels32(params);
  else if (out.lock().bytesPerPixel == 2) PixelatePixels16(params);
}

}  // namespace

int32_t FxRenderPixelZoom(TransitionFxState* s, int32_t* done) {
  const bool transparent = s->newMask != nullptr || s->newAlpha != nullptr;
  if (s->phase == FX_PHASE_PREPARE) {
    // An error return further down leaves the bitmaps already made in the private block, where
    // FxCleanupPixelZoom finds them.
    if (int32_t err = FxAllocPrivate(s, sizeof(PixelZoomPrivate))) return err;
    auto* p = static_cast<PixelZoomPrivate*>(s->priv);
    p->pixelated = CreateBitmap(s->width, s->height, 0, nullptr);
    if (p->pixelated == nullptr) return ERR_BITMAP;
    if (transparent) {
      p->work = CreateBitmap(s->width, s->height, 0, nullptr);
      if (p->work == nullptr) return ERR_BITMAP;
    }
    if (s->newMask != nullptr) {
      p->mask = CreateMask(p->pixelated, s->width, s->height, true, nullptr, 0);
      if (p->mask == nullptr) return ERR_ALLOCMASK;
    }
    if (s->newAlpha != nullptr) {
      p->alpha = CreateAlphaChannel(s->width, s->height, true, nullptr, 0);
      if (p->alpha == nullptr) return ERR_ALLOCALPHA;
    }
    // These counts belong to the end tests k > 48 and k > 24 below; change them together.
    s->frameCount = FxStepCount(CoarsensOldPicture(s) ? 49 : 25, 1, 1);
    return 0;
  }
  auto* p = static_cast<PixelZoomPrivate*>(s->priv);
  int32_t flags = 0;
  if (s->phase == FX_PHASE_SEEK) {
    // A seek sets the position outright and the next frame steps on from it: after a seek to 10,
    // the following frame draws k = 11.
    p->k = s->frame;
    flags = FXBLIT_NO_UPDATE;
  } else {
    ++p->k;
    FxShowLayer(s);
  }
  const bool coarsens = CoarsensOldPicture(s);
  const int32_t k = p->k;
  const bool showsOld = coarsens && k <= 23;
  int32_t block = 0;
  // Reverse runs let the blocks grow. When the old picture is coarsened, k = 23 gives blocks of 24
  // on the old picture, k = 24 gives 25 on the new one and k = 48 gives 1. The plain run goes from
  // 24 at k = 1 down to 1 at k = 24.
  if (s->reverse != 0) block = k + 1;
  else if (coarsens) block = k <= 23 ? k + 1 : 49 - k;
  else block = 25 - k;
  if (coarsens && s->bgpicEmu != 0) FxRefreshImages(s, showsOld ? 3 : 2);
  const bool finished = coarsens ? k > 48 : k > 24;
  if (finished && done != nullptr) *done = 1;
  LayerData* v = FxWorkView(s);
  // A finished reverse run must leave nothing of the new picture, so the view is erased or the old
  // picture drawn instead of a last block size.
  if (finished && s->reverse != 0) {
    if (v != nullptr)
      FxEraseView(s, NoUpdateFlag(s));
    else
      FxMaskedBlit(s->oldImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                   s->targetWidth, s->targetHeight, s->bltFlags, flags, s->oldImage, nullptr, p->work, nullptr, s);
  } else {
    const BitmapHandle* source = showsOld ? s->oldImage : s->newImage;
    // A block of one pixel or less is the picture itself.
    if (block > 1) Pixelate(s, p, source, block);
    else if (!transparent) BltBitmap(source, 0, 0, p->pixelated, 0, 0, s->width, s->height);
    // In an opaque run p->pixelated holds the frame at any block size, because the copy above
    // filled it even for blocks of one pixel.
    if (!transparent) {
      if (v != nullptr)
        FxBlitRect(p->pixelated, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, s->width, s->height, s->width,
                   s->height, s->width, s->height, nullptr, nullptr, s, flags | NoUpdateFlag(s));
      else
        SafeBlt(s->vm, p->pixelated, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                s->targetWidth, s->targetHeight, s->bltFlags, nullptr, nullptr,
                CurrentOutputTarget() != nullptr ? CurrentOutputTarget()->clip_region : nullptr);
    } else if (block <= 1) {
      // A transparent run skipped that copy, so p->pixelated is stale here and the new picture is
      // drawn with its own mask and alpha.
      FxMaskedBlit(s->newImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                   s->targetWidth, s->targetHeight, s->bltFlags, flags, s->oldImage, s->newMask, p->work, s->newAlpha,
                   s);
    } else {
      FxMaskedBlit(p->pixelated, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                   s->targetWidth, s->targetHeight, s->bltFlags, flags, s->oldImage, p->mask, p->work, p->alpha, s);
    }
  }
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  FxFinishFrame(s);
  return 0;
}

// Clears the pointers after releasing the bitmaps; the private block itself stays allocated.
void FxCleanupPixelZoom(TransitionFxState* s, int32_t) {
  auto* p = static_cast<PixelZoomPrivate*>(s->priv);
  if (p == nullptr) return;
  DeleteBitmap(p->work);
  DeleteMaskBitmap(p->mask);
  DeleteAlphaBitmap(p->alpha);
  DeleteBitmap(p->pixelated);
  p->work = p->mask = p->alpha = p->pixelated = nullptr;
}

int32_t FxRenderDissolve(TransitionFxState* s, int32_t* done) {
  LayerData* v = FxWorkView(s);
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(DissolvePrivate))) return err;
    auto* p = static_cast<DissolvePrivate*>(s->priv);
    // Three negative speeds are presets; other values are clamped to 1 .. 8, so 0 gives 1 and 20
    // gives 8.
    switch (s->speed) {
      case -2: s->step = 8; break;
      case -1: s->step = 4; break;
      case -3: s->step = 2; break;
      default: s->step = s->speed < 1 ? 1 : (s->speed > 8 ? 8 : s->speed);
    }
    if (v != nullptr) {
      // The view gets the whole new picture at once; from here on only its mask or alpha changes
      // what is visible.
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
    } else {
      p->work = CreateBitmap(s->width, s->height, 0, nullptr);
      if (p->work == nullptr) return ERR_BITMAP;
      p->effectMask = CreateMask(s->newImage, s->width, s->height, true, nullptr, 0);
      p->gainedMask = CreateMask(s->newImage, s->width, s->height, true, nullptr, 0);
      if (p->effectMask == nullptr || p->gainedMask == nullptr) return ERR_ALLOCMASK;
      const PlaneData m = MaskData(p->effectMask), g = MaskData(p->gainedMask);
      // The threshold parameters carry one row length for both dest and gained, so the two masks
      // must agree on it.
      if (g.bytesPerRow != m.bytesPerRow) return ERR_ALLOCMASK;
      p->threshold.dest = m.data;
      p->threshold.destRowBytes = m.bytesPerRow;
      p->threshold.gained = g.data;
    }
    const size_t pixels = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    auto* map = static_cast<uint8_t*>(OSAlloc(pixels > 0 ? pixels : 1, 0));
    if (map == nullptr) return ERR_MEM;
    // Unsigned: the sum overflows a signed word for large random values.
    for (size_t i = 0; i < pixels; ++i) {
      const auto r = static_cast<uint32_t>(std::rand());
      // The low byte of this sum is r % 255, so the map holds 0 .. 254 and never 255. For r = 300
      // the sum is 301, whose low byte is 45.
      map[i] = static_cast<uint8_t>(r + r / 255);
    }
    p->threshold.thresholdMap = map;
    p->threshold.width = s->width;
    p->threshold.height = s->height;
    p->threshold.invertFlag = s->reverse != 0 && v != nullptr ? 1 : 0;
    s->frameCount = FxStepCount(256, s->step, 1);
    return 0;
  }
  auto* p = static_cast<DissolvePrivate*>(s->priv);
  // The old picture the driver left is the composite of the empty mask.
  if (std::exchange(s->targetShowsOld, 0) != 0) p->shown = 1;
  if (s->phase == FX_PHASE_SEEK) {
    p->level = s->step * s->frame;
    if (v != nullptr) {
      // A reverse run starts from the new picture's full alpha or mask, so a seek puts that back
      // before the threshold is applied.
      if (s->reverse != 0) {
        if (s->newAlpha != nullptr && v->fxAlpha != nullptr)
          CombineAlphaChannels(s->newAlpha, 0, 0, v->fxAlpha, 0, 0, s->width, s->height, 0, 0);
        else if (s->newMask != nullptr && v->fxMask != nullptr)
          BltMaskToMask(s->newMask, 0, 0, v->fxMask, 0, 0, s->width, s->height, MASKVANILLACOPY, nullptr, 0);
      }
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
    }
  } else {
    FxShowLayer(s);
    p->level += s->step;
  }
  // The view's planes are looked up again on each call. Alpha wins over the mask, but only if both
  // the picture and the view have it.
  if (v != nullptr) {
    const bool alpha = s->newAlpha != nullptr && v->fxAlpha != nullptr;
    const PlaneData src = alpha ? AlphaData(s->newAlpha) : MaskData(s->newMask);
    const PlaneData dst = alpha ? AlphaData(v->fxAlpha) : MaskData(v->fxMask);
    p->threshold.source = src.data;
    p->threshold.sourceRowBytes = src.bytesPerRow;
    p->threshold.dest = dst.data;
    p->threshold.destRowBytes = dst.bytesPerRow;
    p->threshold.alphaFlag = alpha ? 1 : 0;
  }
  // Counting from level 0, a step of 8 passes 255 on the 32nd frame with 256, a step of 3 on the
  // 86th with 258.
  if (p->level > 255) {
    if (done != nullptr) *done = 1;
    if (v != nullptr && s->reverse != 0) {
      FxEraseView(s, FXBLIT_NO_UPDATE);
    } else if (v != nullptr) {
      // The last forward frame replaces the thresholded plane with the new picture's own, or with
      // a fully visible mask if it has none.
      if (s->newAlpha != nullptr && v->fxAlpha != nullptr)
        CombineAlphaChannels(s->newAlpha, 0, 0, v->fxAlpha, 0, 0, s->width, s->height, 0, 0);
      else if (s->newMask != nullptr && v->fxMask != nullptr)
        BltMaskToMask(s->newMask, 0, 0, v->fxMask, 0, 0, s->width, s->height, MASKVISIBLE, nullptr, 0);
      else if (v->fxMask != nullptr)
        FillMaskRect(v->fxMask, 0, 0, s->width, s->height, MASKVISIBLE);
    } else {
      FxMaskedBlit(s->newImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                   s->targetWidth, s->targetHeight, s->bltFlags, 0, s->oldImage, s->newMask, p->work, s->newAlpha, s);
    }
  } else if (p->threshold.dest != nullptr) {
    ApplyThresholdMap(p->threshold, p->level);
    if (v == nullptr) {
      // A next frame only adds bits to the mask: over the composite the
      // target shows, the pixels they gained are all that changes.
      if (p->shown != 0 && s->phase == FX_PHASE_NEXT_FRAME && s->seeking == 0 && FxTargetKeepsMaskedDraws(s))
        FxDrawNewThroughMask(s, p->gainedMask, 0, 0, s->width, s->height);
      else
        FxMaskedBlit(s->newImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                     s->targetWidth, s->targetHeight, s->bltFlags, 0, s->oldImage, p->effectMask, p->work, nullptr,
                     s);
      // Either draw leaves the target matching effectMask, which lets the next frame draw just the
      // gained pixels.
      p->shown = 1;
    }
  }
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  FxFinishWorkFrame(s);
  return 0;
}

void FxCleanupDissolve(TransitionFxState* s, int32_t) {
  auto* p = static_cast<DissolvePrivate*>(s->priv);
  if (p == nullptr) return;
  // The parameters hold the map as const although this code allocated it, hence the cast.
  OSFree(const_cast<uint8_t*>(p->threshold.thresholdMap));
  DeleteMaskBitmap(p->effectMask);
  DeleteMaskBitmap(p->gainedMask);
  DeleteBitmap(p->work);
  p->threshold.thresholdMap = nullptr;
  p->effectMask = p->gainedMask = p->work = nullptr;
}

}  // namespace ov
