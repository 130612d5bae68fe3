/*
 * Distorts the new picture with a swirl or ripple kernel while it fades in, or fades out in a
 * reverse run. Both renderers follow one path: the prepare phase allocates pictures and tables,
 * each later call moves a counter and derives the blend level from it, then DrawDistorted runs the
 * kernel, or DrawEnd draws the final state without it. FxWorkView decides the output in every
 * helper: with a work view the result goes into the layer's own bitmap and alpha, without one it
 * is blended over the old picture and blitted to the target. The cleanup functions release tables
 * and pictures.
 */
#include "fx/renderers/strudel_water.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "imaging/ripple_swirl.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Size of one table; the swirl needs a sine and a cosine table, the ripple just a sine table.
constexpr size_t kTableBytes = sizeof(double) * kWaveTableEntries;

// What both families hold besides their kernel's request.
struct DistortionPictures {
  BitmapHandle* work;         // outside the real-time layer mode
  BitmapHandle* sourceAlpha;  // in it
};

struct StrudelPrivate {
  DistortionPictures pictures;
  int32_t progress;  // 0..720
  SwirlRequest swirl;
};

struct WaterPrivate {
  DistortionPictures pictures;
  // Number of the frame last drawn, raised before drawing; the effect ends at twice halfFrames.
  int32_t k;
  int32_t halfFrames;
  RippleRequest ripple;
};

int32_t PreparePictures(TransitionFxState* s, DistortionPictures* d) {
  if (FxWorkView(s) == nullptr) {
    d->work = CreateBitmap(s->width, s->height, 0, nullptr);
    return d->work != nullptr ? 0 : ERR_BITMAP;
  }
  // A seek comes through here again, so the previous alpha map is released before a new one is
  // made from the picture's present mask and alpha.
  DeleteAlphaBitmap(d->sourceAlpha);
  d->sourceAlpha = MakeSourceAlpha(s->newMask, s->newAlpha, s->width, s->height);
  return d->sourceAlpha != nullptr ? 0 : ERR_MEM;
}

void FreePictures(DistortionPictures* d) {
  DeleteBitmap(d->work);
  DeleteAlphaBitmap(d->sourceAlpha);
  d->work = d->sourceAlpha = nullptr;
}

// The last frame: the plain new picture, or in a reverse run an invisible
// layer.
void DrawEnd(TransitionFxState* s, DistortionPictures* d) {
  if (LayerData* v = FxWorkView(s)) {
    // Setting the alpha to zero is enough to hide the layer, so its bitmap is left alone.
    if (s->reverse != 0) {
      FillAlphaRect(v->fxAlpha, 0, 0, s->width, s->height, 0);
    } else {
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
      // Restores the alpha map at full level, as the kernel frames before it left the work alpha
      // partly faded.
      ScaleAlphaChannel(d->sourceAlpha, v->fxAlpha, s->height, 255);
    }
    return;
  }
  // The clip region comes from the current output target, and null is passed when there is no
  // target.
  const BGPic* output = CurrentOutputTarget();
  SafeBlt(s->vm, s->newImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height, s->targetWidth,
          s->targetHeight, s->bltFlags, nullptr, nullptr, output != nullptr ? output->clip_region : nullptr);
}

// Runs the kernel from the new picture into the layer's work picture (its
// work alpha fading by the level) or, blended over the old picture, into the
// work picture, which is then shown. A picture that cannot be locked draws
// nothing new.
template <typename Kernel>
void DrawDistorted(TransitionFxState* s, DistortionPictures* d, DisplacePlanes& planes, Kernel kernel) {
  LayerData* v = FxWorkView(s);
  {
    ScopedLock source(s->newImage, LOCKBITMAP_READ);
    // In a layer there is no old picture to blend with: nothing is locked here, and the test below
    // doesn't ask for it.
    ScopedLock old(v != nullptr ? nullptr : s->oldImage, LOCKBITMAP_READ);
    ScopedLock dest(v != nullptr ? v->fxBitmap : d->work, 0);
    const bool locked =
        source.lock().lockWord != 0 && dest.lock().lockWord != 0 && (v != nullptr || old.lock().lockWord != 0);
    if (locked) {
      // planes refers to the member inside the caller's kernel request, so filling it in here is
      // what hands the pictures to the kernel. The pixel pointers hold only while the locks above
      // last, hence the refill on every frame.
      planes = {};
      planes.source = source.lock().pixels;
      planes.sourceRowLength = source.lock().rowLength;
      planes.dest = dest.lock().pixels;
      planes.destRowLength = dest.lock().rowLength;
      planes.width = s->width;
      planes.height = s->height;
      planes.format = source.lock().format;
      if (v != nullptr) {
        const PlaneData map = AlphaData(d->sourceAlpha), work = AlphaData(v->fxAlpha);
        planes.alphaMap = map.data;
        planes.sourceAlphaRowBytes = map.bytesPerRow;
        planes.destAlpha = work.data;
        planes.destAlphaRowBytes = work.bytesPerRow;
        // A reverse run turns only the fade round; the kernel still gets a counter that rises.
        planes.invertFade = s->reverse != 0 ? 1 : 0;
      } else {
        planes.blend = old.lock().pixels;
        planes.blendRowLength = old.lock().rowLength;
      }
      // Tells the kernel whether pixels take 4 bytes, which picks the 32-bit version over the
      // 16-bit one.
      kernel(source.lock().bytesPerPixel == 4);
    }
  }
  // The block above has released the locks by now, so the work picture can be blitted. A layer's
  // result is already in place and needs no blit.
  if (v != nullptr) return;
  const BGPic* output = CurrentOutputTarget();
  SafeBlt(s->vm, d->work, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height, s->targetWidth,
          s->targetHeight, s->bltFlags, nullptr, nullptr, output != nullptr ? output->clip_region : nullptr);
}

}  // namespace

int32_t FxRenderStrudel(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(StrudelPrivate))) return err;
    auto* p = static_cast<StrudelPrivate*>(s->priv);
    // A bigger step means fewer frames: 16 crosses the range of 720 in 45 steps, 2 in 360. Speeds
    // of 1 or less without a case of their own get 2, and larger ones are capped at 16.
    switch (s->speed) {
      case -2: s->step = 16; break;
      case -1: s->step = 8; break;
      case -3: s->step = 4; break;
      default: s->step = s->speed <= 1 ? 2 : std::min(s->speed, 16);
    }
    if (int32_t err = PreparePictures(s, &p->pictures)) return err;
    p->swirl.sineTable = static_cast<double*>(OSAlloc(kTableBytes, 0));
    p->swirl.cosineTable = static_cast<double*>(OSAlloc(kTableBytes, 0));
    // A table that was allocated stays in the request, where FxCleanupStrudel finds it.
    if (p->swirl.sineTable == nullptr || p->swirl.cosineTable == nullptr) return ERR_MEM;
    InitSwirlTables(p->swirl);
    s->frameCount = FxStepCount(720, s->step, 1);
    return 0;
  }
  auto* p = static_cast<StrudelPrivate*>(s->priv);
  if (s->phase == FX_PHASE_SEEK) {
    if (int32_t err = PreparePictures(s, &p->pictures)) return err;
    // Set outright from the frame number, so later frames step on from the one sought.
    p->progress = s->step * s->frame;
  } else {
    FxShowLayer(s);
    p->progress += s->step;
  }
  int32_t level = 255;
  // Any overshoot lands exactly on 720, which the test for the last frame relies on: with a step
  // of 7, 714 goes to 721 and is cut back. Below that the level grows evenly, so 360 gives 127.
  if (p->progress > 719) p->progress = 720;
  else level = p->progress * 255 / 720;
  s->blendLevel = s->reverse != 0 ? 255 - level : level;
  if (p->progress == 720) {
    if (done != nullptr) *done = 1;
    DrawEnd(s, &p->pictures);
  } else {
    DrawDistorted(s, &p->pictures, p->swirl.planes, [&](bool wide) {
      if (wide) SwirlPixels32(p->swirl, p->progress);
      else SwirlPixels16(p->swirl, p->progress);
    });
  }
  // A seek only draws; the frame is finished just for regular stepping.
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  FxFinishWorkFrame(s);
  return 0;
}

void FxCleanupStrudel(TransitionFxState* s, int32_t) {
  auto* p = static_cast<StrudelPrivate*>(s->priv);
  // Covers a run whose private block was never allocated.
  if (p == nullptr) return;
  OSFree(p->swirl.cosineTable);
  OSFree(p->swirl.sineTable);
  p->swirl.cosineTable = p->swirl.sineTable = nullptr;
  FreePictures(&p->pictures);
}

int32_t FxRenderWater(TransitionFxState* s, int32_t* done) {
  static constexpr double kWaveConstants[] = {32.0, 64.0, 16.0, 8.0};  // WATER1 .. WATER4
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(WaterPrivate))) return err;
    auto* p = static_cast<WaterPrivate*>(s->priv);
    // Here the speed counts frames, not pixels.
    switch (s->speed) {
      case -2: p->halfFrames = 10; break;
      case -1: p->halfFrames = 25; break;
      case -3: p->halfFrames = 50; break;
      // Never below 5, which keeps the division by twice this value in later frames away from
      // zero.
      default: p->halfFrames = s->speed <= 4 ? 5 : std::min(s->speed, 100);
    }
    RippleRequest& r = p->ripple;
    // The clamp keeps the index inside the four-entry table for any effect number.
    r.wavelength = kWaveConstants[std::clamp(s->effect - 134, 0, 3)];
    r.amplitudeStep = 0.05;
    r.halfFrames = p->halfFrames;
    r.centreX = s->width / 2;
    r.centreY = s->height / 2;
    // At least 1, even when the area is so small that both centre coordinates are 0.
    r.dampingRadius = std::max({r.centreX, r.centreY, 1});
    r.planes.width = s->width;
    r.planes.height = s->height;
    if (int32_t err = PreparePictures(s, &p->pictures)) return err;
    const size_t pixels = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    // One distance for each pixel. The product is formed in size_t so large areas don't overflow
    // 32-bit arithmetic, and an empty area still asks for one entry.
    r.distances = static_cast<int32_t*>(OSAlloc(std::max<size_t>(pixels, 1) * sizeof(int32_t), 0));
    r.sineTable = static_cast<double*>(OSAlloc(kTableBytes, 0));
    if (r.distances == nullptr || r.sineTable == nullptr) return ERR_MEM;
    // Takes nothing but the request, so centre, size, wavelength and buffers have to be filled in
    // first.
    InitRippleTables(r);
    s->frameCount = FxStepCount(2 * p->halfFrames, 1, 1);
    return 0;
  }
  auto* p = static_cast<WaterPrivate*>(s->priv);
  if (s->phase == FX_PHASE_SEEK) {
    if (int32_t err = PreparePictures(s, &p->pictures)) return err;
    p->k = s->frame;
  } else {
    FxShowLayer(s);
    ++p->k;
  }
  // Holds the counter at the end value if calls go on past it. With halfFrames 25, n is 50 and
  // frame 10 gives level 51.
  const int32_t n = 2 * p->halfFrames, m = std::min(p->k, n);
  const int32_t level = m * 255 / n;
  s->blendLevel = s->reverse != 0 ? 255 - level : level;
  if (m == n) {
    if (done != nullptr) *done = 1;
    DrawEnd(s, &p->pictures);
  } else {
    DrawDistorted(s, &p->pictures, p->ripple.planes, [&](bool wide) {
      if (wide) RipplePixels32(p->ripple, m);
      else RipplePixels16(p->ripple, m);
    });
  }
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  FxFinishWorkFrame(s);
  return 0;
}

void FxCleanupWater(TransitionFxState* s, int32_t) {
  auto* p = static_cast<WaterPrivate*>(s->priv);
  if (p == nullptr) return;
  OSFree(p->ripple.distances);
  OSFree(p->ripple.sineTable);
  // The pointers are cleared so that a repeated cleanup doesn't free the same memory twice.
  p->ripple.distances = nullptr;
  p->ripple.sineTable = nullptr;
  FreePictures(&p->pictures);
}

}  // namespace ov
