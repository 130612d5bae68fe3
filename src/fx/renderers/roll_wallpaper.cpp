#include "fx/renderers/roll_wallpaper.h"

#include <algorithm>
#include <cmath>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/geometric.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t kRollLeft = 85, kWallpaperLeft = 87;

struct RollPrivate {
  BitmapHandle* roll;  // null when drawn straight
  BitmapHandle* strip;
  BitmapHandle* work;
  BitmapHandle* rollMask;
  BitmapHandle* rollAlpha;
  double* arcs;
  WaveParams wave;
  int32_t progress;
  int32_t previousFirst;
  int32_t previousCount;
  int32_t end;
  int32_t lastFlat;
  // An opaque picture drawn to the target needs no roll picture: the roll's
  // rows go straight from the new picture, and its columns are gathered
  // straight into the target (or, when it cannot be drawn into directly, a
  // strip of rows at a time into a small picture).
  int32_t band;
  int32_t stripRows;
  // The picture line each line of the face shows, from sources[lines] on;
  // the flat lines before the face, when drawn with it, come just before.
  int32_t* sources;
  // Frames gather their rows downward and upward in turn: a frame then
  // starts on the rows the last one left in the cache.
  bool upward;
};

// A strip of gathered columns: about this many bytes.
constexpr int32_t kStripBytes = 128 * 1024;

bool ByColumns(const TransitionFxState* s) { return s->effect == kRollLeft || s->effect == kWallpaperLeft; }
int32_t Lines(const TransitionFxState* s) { return ByColumns(s) ? s->width : s->height; }

// Lines [first, first + count) of the area as a rectangle, clipped to it;
// false when nothing is left.
bool LineRect(const TransitionFxState* s, int32_t first, int32_t count, int32_t r[4]) {
  const int32_t lo = std::max(first, 0), hi = std::min(first + count, Lines(s));
  if (hi <= lo) return false;
  if (ByColumns(s)) {
    r[0] = lo, r[1] = 0, r[2] = hi - lo, r[3] = s->height;
  } else {
    r[0] = 0, r[1] = lo, r[2] = s->width, r[3] = hi - lo;
  }
  return true;
}

const ClipRegion* OutputClip() {
  const BGPic* output = CurrentOutputTarget();
  return output != nullptr ? output->clip_region : nullptr;
}

// Lines of a picture through a mask and alpha channel into the layer view;
// `flags` are FxBlitRect flags.
void BlitLines(TransitionFxState* s, const BitmapHandle* source, const BitmapHandle* mask, const BitmapHandle* alpha,
               int32_t first, int32_t count, int32_t flags) {
  int32_t r[4];
  LayerData* v = FxWorkView(s);
  if (v == nullptr || !LineRect(s, first, count, r)) return;
  FxBlitRect(source, r[0], r[1], v->fxBitmap, v->fxMask, v->fxAlpha, r[0], r[1], r[2], r[3], s->width, s->height,
             s->width, s->height, mask, alpha, s, flags);
}

void EraseLines(TransitionFxState* s, int32_t first, int32_t count, int32_t flags) {
  BlitLines(s, nullptr, nullptr, nullptr, first, count, FXBLIT_ERASE | flags);
}

// Lines of the new picture laid flat.
void DrawFlat(TransitionFxState* s, RollPrivate* p, int32_t first, int32_t count) {
  int32_t r[4];
  if (!LineRect(s, first, count, r)) return;
  if (s->newMask != nullptr || s->newAlpha != nullptr)
    FxMaskedBlit(s->newImage, r[0], r[1], s->target, s->x + r[0], s->y + r[1], r[2], r[3], s->width, s->height,
                 s->targetWidth, s->targetHeight, s->bltFlags, FXBLIT_KEEP_COPIES, s->oldImage, s->newMask, p->work,
                 s->newAlpha, s);
  else
    FxDrawNewPiece(s, r[0], r[1], r[2], r[3]);
}

// The roll's columns gathered from the new picture, whose lock `in` is:
// column j of the face shows column sources[j].
struct FaceColumns {
  const BitmapLock* in;
  const int32_t* sources;
  int32_t first;  // the face's first column of the area
  int32_t width;  // the area's
  bool upward;
};

// Gathers the clipped rectangle (sx, sy, w, h) of the face, in area
// coordinates, into `pixels`.
void GatherFace(void* context, void* pixels, int32_t rowLength, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  const auto* face = static_cast<const FaceColumns*>(context);
  const BitmapLock& in = *face->in;
  const int32_t* sources = face->sources + (sx - face->first);
  const int32_t last = face->upward ? h - 1 : 0, step = face->upward ? -1 : 1;
  const auto* rows =
      static_cast<const uint8_t*>(in.pixels) + static_cast<intptr_t>(sy + last) * in.rowLength * in.bytesPerPixel;
  GatherRows(rows, step * in.rowLength, std::min(in.width, face->width),
             static_cast<uint8_t*>(pixels) + static_cast<intptr_t>(last) * rowLength * in.bytesPerPixel,
             step * rowLength, h, in.bytesPerPixel, sources, w);
}

// The roll's face, straight from the new picture: the lines counted last,
// [first, first + count) of the area, after the lines [flat, first) laid
// flat, in one pass over the rows.
void DrawFaceStraight(TransitionFxState* s, RollPrivate* p, int32_t flat, int32_t first, int32_t count) {
  const int32_t w = s->width, h = s->height, lines = Lines(s);
  const bool columns = ByColumns(s);
  flat = std::clamp(flat, 0, first);
  const int32_t drawn = first + count - flat;
  const ClipRect bounds = columns ? ClipRect{s->x + flat, s->y, drawn, h} : ClipRect{s->x, s->y + flat, w, drawn};
  SafeBltBatch face(s->vm, s->newImage, s->target, w, h, s->targetWidth, s->targetHeight, s->bltFlags, OutputClip(),
                    bounds);
  const int32_t* sources = p->sources + lines;
  if (!columns) {
    if (first > flat) face.Blt(0, flat, s->x, s->y + flat, w, first - flat);
    for (int32_t i = 0; i < count; ++i) face.Blt(0, sources[i], s->x, s->y + first + i, w, 1);
    return;
  }
  ScopedLock in(s->newImage, LOCKBITMAP_READ);
  if (!in.ok()) return;
  if (face.Direct()) {
    // Flat columns show themselves.
    for (int32_t x = flat; x < first; ++x) p->sources[lines - first + x] = x;
    p->upward = !p->upward;
    FaceColumns gather{&in.lock(), sources - (first - flat), flat, w, p->upward};
    face.DrawInPlace(flat, 0, s->x + flat, s->y, drawn, h, GatherFace, &gather);
    return;
  }
  if (first > flat) FxDrawNewPiece(s, flat, 0, first - flat, h);
  FaceColumns gather{&in.lock(), sources, first, w, false};
  // Otherwise a strip of rows at a time through a small picture.
  for (int32_t y = 0; y < h; y += p->stripRows) {
    const int32_t rows = std::min(p->stripRows, h - y);
    {
      ScopedLock out(p->strip, 0);
      if (!out.ok()) return;
      GatherFace(&gather, out.lock().pixels, out.lock().rowLength, first, y, count, rows);
    }
    SafeBlt(s->vm, p->strip, 0, 0, s->target, s->x + first, s->y + y, count, rows, p->strip->width, p->stripRows,
            s->targetWidth, s->targetHeight, s->bltFlags, nullptr, nullptr, OutputClip());
  }
}

// The roll's face at lines [first, first + count).
void DrawFace(TransitionFxState* s, RollPrivate* p, int32_t first, int32_t count, int32_t ff) {
  int32_t r[4];
  if (!LineRect(s, first, count, r)) return;
  const bool transparent = s->newMask != nullptr || s->newAlpha != nullptr;
  if (FxWorkView(s) != nullptr) {
    const int32_t noUpdate = s->displayFlag23 != 0 ? FXBLIT_NO_UPDATE : 0;
    if (!transparent) {
      BlitLines(s, p->roll, nullptr, nullptr, first, count, s->seeking != 0 ? FXBLIT_NO_UPDATE : ff | noUpdate);
      return;
    }
    BlitLines(s, s->newImage, s->newMask, s->newAlpha, first, count, FXBLIT_NO_UPDATE);
    const int32_t flags = s->seeking != 0 ? FXBLIT_NO_UPDATE | FXBLIT_COMBINE_ALT | FXBLIT_BLEND
                                          : ff | FXBLIT_COMBINE_ALT | FXBLIT_BLEND;
    BlitLines(s, p->roll, p->rollMask, p->rollAlpha, first, count, flags | noUpdate);
    return;
  }
  if (!transparent && p->band != 0) {
    DrawFaceStraight(s, p, first, first, count);
    return;
  }
  if (!transparent) {
    SafeBlt(s->vm, p->roll, r[0], r[1], s->target, s->x + r[0], s->y + r[1], r[2], r[3], p->roll->width,
            p->roll->height, s->targetWidth, s->targetHeight, s->bltFlags, nullptr, nullptr, OutputClip());
    return;
  }
  constexpr uint32_t kWorkFlags = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;
  const int32_t w = s->width, h = s->height;
  SafeBlt(s->vm, s->oldImage, r[0], r[1], p->work, r[0], r[1], r[2], r[3], w, h, w, h, kWorkFlags, nullptr, nullptr,
          nullptr);
  SafeBlt(s->vm, s->newImage, r[0], r[1], p->work, r[0], r[1], r[2], r[3], w, h, w, h, kWorkFlags, s->newMask,
          s->newAlpha, nullptr);
  SafeBlt(s->vm, p->roll, r[0], r[1], p->work, r[0], r[1], r[2], r[3], w, h, w, h, kWorkFlags, p->rollMask,
          p->rollAlpha, nullptr);
  SafeBlt(s->vm, p->work, r[0], r[1], s->target, s->x + r[0], s->y + r[1], r[2], r[3], w, h, s->targetWidth,
          s->targetHeight, s->bltFlags, nullptr, nullptr, OutputClip());
}

// Wraps the lines after `position` around the roll, into a roll picture
// the size of the area, or without one only works out which lines the
// face has and the picture line each shows (into `sources`); when a
// picture cannot be locked the results (and the roll) of the previous
// frame stand.
void RollShiftLines(const BitmapHandle* source, BitmapHandle* roll, WaveParams& wave, int32_t* sources) {
  ScopedLock in(source, LOCKBITMAP_READ);
  ScopedLock out(roll, 0);
  if (in.lock().lockWord == 0 || (roll != nullptr && out.lock().lockWord == 0)) return;
  wave.bytes_per_pixel = in.lock().bytesPerPixel;
  if (roll == nullptr) {
    // Drawn straight: only which lines are drawn and what they show.
    WaveCountLines(wave, sources);
    return;
  }
  wave.src_pixels = in.lock().pixels;
  wave.dst_pixels = out.lock().pixels;
  wave.src_row_length = in.lock().rowLength;
  wave.dst_row_length = out.lock().rowLength;
  WaveShiftLines(wave);
}

}  // namespace

int32_t FxRenderRoll(TransitionFxState* s, int32_t* done) {
  const int32_t lines = Lines(s);
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(RollPrivate))) return err;
    auto* p = static_cast<RollPrivate*>(s->priv);
    const bool thick = s->effect >= 86;
    const int32_t n = std::max(thick ? lines / 2 : lines / 12, 20);
    switch (s->speed) {
      case -2: s->step = 5; break;
      case -1: s->step = 2; break;
      case -3: s->step = 1; break;
      default: s->step = std::clamp(s->speed / 5, 1, 8);
    }
    p->band = s->realtime == 0 && s->newMask == nullptr && s->newAlpha == nullptr ? 1 : 0;
    if (p->band == 0) {
      p->roll = CreateBitmap(s->width, s->height, 0, nullptr);
      p->work = CreateBitmap(s->width, s->height, 0, nullptr);
      if (p->roll == nullptr || p->work == nullptr) return ERR_BITMAP;
    } else {
      p->sources = static_cast<int32_t*>(OSAlloc(sizeof(int32_t) * static_cast<size_t>(lines + n), 0));
      if (p->sources == nullptr) return ERR_MEM;
      if (ByColumns(s)) {
        p->stripRows = std::clamp(kStripBytes / (n * 4), 1, std::max(s->height, 1));
        p->strip = CreateBitmap(n, p->stripRows, 0, nullptr);
        if (p->strip == nullptr) return ERR_BITMAP;
      }
    }
    if (s->newMask != nullptr) {
      p->rollMask = CreateMask(p->roll, s->width, s->height, true, nullptr, 0);
      if (p->rollMask == nullptr) return ERR_ALLOCMASK;
    }
    if (s->newAlpha != nullptr) {
      p->rollAlpha = CreateAlphaChannel(s->width, s->height, true, nullptr, 0);
      if (p->rollAlpha == nullptr) return ERR_ALLOCALPHA;
    }
    p->previousFirst = kNoLineCopied;
    p->end = s->step + lines;
    if (s->reverse != 0) {
      p->progress = lines;
      p->previousFirst = lines - 1;
    }
    p->arcs = static_cast<double*>(OSAlloc(sizeof(double) * static_cast<size_t>(n), 0));
    if (p->arcs == nullptr) return ERR_MEM;
    double v = 1.0;
    for (int32_t i = 0; i < n; ++i, v -= 2.0 / n) p->arcs[i] = std::asin(std::clamp(v, -1.0, 1.0)) + M_PI / 2;
    WaveParams& wave = p->wave;
    wave.offsets = p->arcs;
    wave.line_count = n;
    wave.width = s->width;
    wave.height = s->height;
    wave.direction = ByColumns(s) ? 1 : 0;
    const PlaneData rm = MaskData(p->rollMask), ra = AlphaData(p->rollAlpha);
    wave.dst_mask = rm.data;
    wave.dst_mask_row_bytes = rm.bytesPerRow;
    wave.dst_alpha = ra.data;
    wave.dst_alpha_row_bytes = ra.bytesPerRow;
    s->frameCount = FxStepCount(lines, s->step, 1);
    return 0;
  }
  auto* p = static_cast<RollPrivate*>(s->priv);
  WaveParams& wave = p->wave;
  const PlaneData nm = MaskData(s->newMask), na = AlphaData(s->newAlpha);
  wave.src_mask = nm.data;
  wave.src_mask_row_bytes = nm.bytesPerRow;
  wave.src_alpha = na.data;
  wave.src_alpha_row_bytes = na.bytesPerRow;
  const bool seek = s->phase == FX_PHASE_SEEK;
  int32_t ff = 0;
  if (seek) {
    p->progress = s->reverse != 0 ? lines - s->step * s->frame : s->step * s->frame;
    if (s->relayout == 0) EraseLines(s, 0, lines, FXBLIT_NO_UPDATE);
    ff = FXBLIT_NO_UPDATE;
  } else {
    FxShowLayer(s);
    p->progress += s->reverse != 0 ? -s->step : s->step;
    ff = s->layerDecorated != 0 ? FXBLIT_NO_UPDATE : 0;
  }
  const int32_t pos = p->progress;
  if (s->reverse == 0 && pos >= lines) {
    if (done != nullptr) *done = 1;
    const int32_t r0 = seek || pos == s->step ? 0 : p->lastFlat;
    DrawFlat(s, p, r0, lines - r0);
  } else if (s->reverse == 0) {
    wave.end_line = pos;
    RollShiftLines(s->newImage, p->roll, wave, p->sources != nullptr ? p->sources + lines : nullptr);
    const int32_t c = wave.lines_copied, f = wave.first_line_copied, e = wave.end_line_out;
    if (c == 0) {
      if (seek) DrawFlat(s, p, 0, pos + 1);
      else if (p->lastFlat >= 0 && p->lastFlat < lines) DrawFlat(s, p, p->lastFlat, e - p->lastFlat + 1);
      p->lastFlat = e;
    } else {
      if (seek) DrawFlat(s, p, 0, f + c);
      else {
        // On a small area the first roll can start below the top: the rows
        // above it have already unrolled and would otherwise never be drawn.
        const int32_t from = p->previousFirst != kNoLineCopied ? p->previousFirst : p->lastFlat;
        if (p->band != 0) DrawFaceStraight(s, p, from, f, c);
        else DrawFlat(s, p, from, f - from + 1);
      }
      if (seek || p->band == 0) DrawFace(s, p, f, c, ff);
      p->lastFlat = f;
    }
    p->previousCount = c;
    p->previousFirst = f;
  } else if (pos < 1) {
    if (done != nullptr) *done = 1;
    EraseLines(s, 0, lines, s->seeking != 0 || s->displayFlag23 != 0 ? FXBLIT_NO_UPDATE : 0);
  } else {
    wave.end_line = pos;
    RollShiftLines(s->newImage, p->roll, wave, p->sources != nullptr ? p->sources + lines : nullptr);
    const int32_t c = wave.lines_copied, f = wave.first_line_copied;
    if (seek) BlitLines(s, s->newImage, s->newMask, s->newAlpha, 0, c == 0 ? lines : f + 1, FXBLIT_NO_UPDATE);
    if (c > 0) {
      DrawFace(s, p, f, c, ff);
      if (p->previousFirst == kNoLineCopied) p->previousFirst = lines - 1;
      const int32_t eraseFlags = s->displayFlag23 != 0 ? FXBLIT_NO_UPDATE : ff;
      // Below the roll: in a frame drawn directly, all of it; else the rows
      // the roll covered in the previous frame, which near the top edge
      // covers more lines than this one.
      if (seek) EraseLines(s, f + c, lines - f - c, eraseFlags);
      else EraseLines(s, f + c, p->previousFirst + p->previousCount + 2 - (f + c), eraseFlags);
      p->previousFirst = f;
      p->previousCount = c;
    }
  }
  if (!seek) FxFinishFrame(s);
  return 0;
}

void FxCleanupRoll(TransitionFxState* s, int32_t) {
  auto* p = static_cast<RollPrivate*>(s->priv);
  if (p == nullptr) return;
  DeleteBitmap(p->roll);
  DeleteBitmap(p->strip);
  DeleteBitmap(p->work);
  DeleteMaskBitmap(p->rollMask);
  DeleteAlphaBitmap(p->rollAlpha);
  OSFree(p->arcs);
  OSFree(p->sources);
  p->roll = p->strip = p->work = p->rollMask = p->rollAlpha = nullptr;
  p->arcs = nullptr;
  p->sources = nullptr;
}

}  // namespace ov
