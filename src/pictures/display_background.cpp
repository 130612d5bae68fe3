/*
 * Gives a display its background and back buffers from a picture and composes that picture with
 * its layers. A picture has three sets of planes, loaded, drawing and display, which may share the
 * same bitmaps, so planes are compared before they are freed. Buffers can be reserved ahead in one
 * file-wide slot, which SetDisplayBackground empties when display and size match. A picture whose
 * fill is still pending gets its buffers unfilled, and PaintPendingFills copies the pixels in
 * later. Layer drawing goes through optional engine hooks, with plainer results where a hook is
 * absent.
 */
#include "pictures/display_background.h"

#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/safe_blt.h"
#include "pictures/bgpic_commands.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// A scaled size below 1 counts as no scaling, so SetFactors is not reached through these tests
// with a factor of zero.
bool ScalesLayers(const Display* d) { return d->layer_scale && d->scaled_width > 0 && d->scaled_height > 0; }
bool ScalesOutput(const Display* d) { return d->auto_scale && d->scaled_width > 0 && d->scaled_height > 0; }

// Factors run from drawing size to scaled size: a drawing width of 640 shown at 1280 gives 2.0. An
// empty drawing size gives 1.0 instead of a division by zero.
void SetFactors(Display* d, const BGPic* p) {
  d->scale_x = p->drawing_width > 0 ? double(d->scaled_width) / p->drawing_width : 1.0;
  d->scale_y = p->drawing_height > 0 ? double(d->scaled_height) / p->drawing_height : 1.0;
}

// The picture's pixels into the display's buffers: the back buffer too
// while the display scales its whole output. ERR_USERABORT when the user's
// stop ended the copy.
int32_t CopyPictureToBuffers(Display* d, const BGPic* p) {
  const bool both = ScalesOutput(d);
  // Both buffers are filled band by band, so a stop can leave the upper rows new and the rest not
  // yet copied.
  const bool done = ForEachRowBand(p->display_width, p->display_height, [&](int32_t y, int32_t rows) {
    BltBitmap(p->display.bitmap, 0, y, d->background_buffer, 0, y, p->display_width, rows);
    if (both) BltBitmap(p->display.bitmap, 0, y, d->back_buffer, 0, y, p->display_width, rows);
  });
  return done ? 0 : ERR_USERABORT;
}

// Buffers made ahead for a display's new size (ReserveDisplayBuffers).
struct ReservedBuffers {
  // Only compared with the display asking for buffers. The slot owns the two bitmaps until they
  // are taken or dropped.
  const Display* display = nullptr;
  BitmapHandle* background = nullptr;
  BitmapHandle* back = nullptr;
};
ReservedBuffers g_reserved;

// Both buffers of a display of this size; both are sent to the window as
// they are drawn into.
int32_t MakeDisplayBuffers(int32_t w, int32_t h, BitmapHandle** background, BitmapHandle** back) {
  *background = CreateBitmap(w, h, CREATEBITMAP_WINDOW_SHARED, nullptr);
  *back = *background ? CreateBitmap(w, h, CREATEBITMAP_WINDOW_SHARED, nullptr) : nullptr;
  if (*background && *back) return 0;
  // The back buffer is tried only after the background succeeded, so the background is the only
  // bitmap that can be left over here.
  DeleteBitmap(*background);
  *background = *back = nullptr;
  return ERR_BITMAP;
}

}  // namespace

void PaintPendingFills() {
  if (!BGPicFillsPending()) return;
  BGPicFillsPending() = false;
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) {
    BGPic* p = reinterpret_cast<BGPic*>(h);
    if (!p->fill_pending) continue;
    p->fill_pending = 0;
    // Colour and gradient fills, the only ones left pending, need no VM.
    PaintBGPicFill(nullptr, &p->fill, p->loaded.bitmap, p->loaded_width, p->loaded_height);
    // Several displays may show one picture. One without buffers is passed over: fill_pending is
    // now 0, so its next SetDisplayBackground copies the painted pixels itself.
    for (Display* d = DisplayListHead(); d; d = NextDisplay(d))
      if (d->bgpic == p && d->background_buffer && d->back_buffer) CopyPictureToBuffers(d, p);
  }
}

int32_t ReserveDisplayBuffers(Display* d, int32_t width, int32_t height) {
  // An earlier reservation goes first, even another display's, so a failure below leaves the slot
  // empty.
  DropReservedDisplayBuffers();
  BitmapHandle *background = nullptr, *back = nullptr;
  if (int32_t e = MakeDisplayBuffers(width, height, &background, &back)) return e;
  g_reserved = {d, background, back};
  return 0;
}

void DropReservedDisplayBuffers() {
  DeleteBitmap(g_reserved.background);
  DeleteBitmap(g_reserved.back);
  // Clearing the slot keeps a second call from freeing the same bitmaps again.
  g_reserved = {};
}

int32_t SetDisplayBackground(Display* d, BGPic* p) {
  const int32_t w = p->display_width, h = p->display_height;
  BitmapHandle *background = nullptr, *back = nullptr;
  // The size must match exactly. With 800 x 600 reserved, a picture of 1024 x 768 gets new buffers
  // and the reservation stays in the slot.
  if (g_reserved.display == d && g_reserved.background->width == w && g_reserved.background->height == h) {
    background = g_reserved.background;
    back = g_reserved.back;
    g_reserved = {};
  } else if (int32_t e = MakeDisplayBuffers(w, h, &background, &back)) {
    return e;
  }
  // The old buffers go only once the new pair exists, so a failed allocation leaves the display
  // with what it had.
  DeleteBitmap(d->background_buffer);
  DeleteBitmap(d->back_buffer);
  d->background_buffer = background;
  d->back_buffer = back;
  // A picture whose fill is pending fills them when it is painted.
  if (p->display.bitmap && !p->fill_pending) return CopyPictureToBuffers(d, p);
  return 0;
}

int32_t RescaleBGPicForDisplay(VMState* L, Display* d, BGPic* p, bool setBackground) {
  BitmapTriple made;
  if (int32_t e = ScaleImageTriple(L, p, d->scaled_width, d->scaled_height, int32_t(d->smooth_scale), &made)) return e;
  // The old display triple goes where it is the picture's own.
  const BitmapTriple old = p->display;
  // The display triple may borrow planes from the other two triples. Freeing a borrowed one would
  // leave those with a dangling pointer, so each plane is tested on its own.
  const auto shared = [&](const void* plane) {
    return plane == p->loaded.bitmap || plane == p->loaded.mask || plane == p->loaded.alpha ||
           plane == p->drawing.bitmap || plane == p->drawing.mask || plane == p->drawing.alpha;
  };
  if (!shared(old.bitmap)) DeleteBitmap(old.bitmap);
  if (!shared(old.mask)) DeleteMaskBitmap(old.mask);
  if (!shared(old.alpha)) DeleteAlphaBitmap(old.alpha);
  p->display = made;
  p->display_width = d->scaled_width;
  p->display_height = d->scaled_height;
  SetFactors(d, p);
  if (setBackground)
    if (int32_t e = SetDisplayBackground(d, p)) return e;
  // The layers are drawn anew at the new scale.
  if (auto rerender = GetLayerEngine().rerenderAllLayers) return rerender(L, d, p);
  return 0;
}

void RestoreUnscaledDisplayImages(BGPic* p) {
  // When display and drawing share a bitmap, only the sizes are reset. A display bitmap that is
  // the loaded one is replaced without being freed.
  if (p->display.bitmap != p->drawing.bitmap) {
    if (p->display.bitmap != p->loaded.bitmap) {
      DeleteBitmap(p->display.bitmap);
      if (p->display.mask != p->drawing.mask && p->display.mask != p->loaded.mask) DeleteMaskBitmap(p->display.mask);
      if (p->display.alpha != p->drawing.alpha && p->display.alpha != p->loaded.alpha)
        DeleteAlphaBitmap(p->display.alpha);
    }
    p->display = p->drawing;
  }
  p->display_width = p->drawing_width;
  p->display_height = p->drawing_height;
}

int32_t UpdateDisplayScaleFactors(VMState* L, Display* d, BGPic* p, BitmapHandle** outMask,
                                  BitmapHandle** outAlpha) {
  // Cleared first, so the caller can test and delete the outputs on every path that sets no
  // planes.
  if (outMask) *outMask = nullptr;
  if (outAlpha) *outAlpha = nullptr;
  // Layer scaling is tested first and wins when both kinds of scaling are on.
  if (ScalesLayers(d)) {
    if (p->display_width == d->scaled_width && p->display_height == d->scaled_height) {
      SetFactors(d, p);
      return 0;
    }
    // The buffers are not remade here; that is left to the caller, as it is on the other paths of
    // this function.
    return RescaleBGPicForDisplay(L, d, p, false);
  }
  if (ScalesOutput(d)) {
    SetFactors(d, p);
    if (!p->loaded.mask && !p->loaded.alpha) return 0;
    BitmapHandle* bitmap = nullptr;
    const int32_t e = ScaleBitmap(p->loaded.bitmap, p->loaded.mask, p->loaded.alpha, 0, 0, nullptr, p->loaded_width,
                                  p->loaded_height, d->scaled_width, d->scaled_height, int32_t(d->smooth_scale),
                                  nullptr, &bitmap, p->loaded.mask ? outMask : nullptr,
                                  p->loaded.alpha ? outAlpha : nullptr);
    // The scaled bitmap is only a by-product: the caller wants the planes, and the display triple
    // stays unchanged.
    DeleteBitmap(bitmap);
    return e;
  }
  d->scale_x = d->scale_y = 1.0;
  return 0;
}

BitmapHandle* GetBGPicComposite(VMState* L, Display* d, BGPic* p) {
  const LayerEngine& engine = GetLayerEngine();
  const bool layered = engine.countLayers && engine.countLayers(p) > 0;
  const bool sprites =
      engine.spritesInRect && engine.spritesInRect(p, 0, 0, p->display_width, p->display_height) != 0;
  // A missing hook counts as no layers or no sprites, and without redrawLayers the plain
  // background is returned. Either result is the display's own buffer, so the caller must not
  // delete it.
  if ((!layered && !sprites) || !engine.redrawLayers) return d->background_buffer;
  engine.redrawLayers(L, d, p, d->back_buffer, 0, 0, p->display_width, p->display_height, 4);
  return d->back_buffer;
}

int32_t RenderBGPicView(VMState* L, BGPic* p, int32_t x, int32_t y, int32_t w, int32_t h, BitmapHandle** out,
                        bool* owned) {
  // The display is the current one, not necessarily one that shows this picture, and it may be
  // null, hence the tests below.
  Display* d = CurrentDisplay;
  const bool scaledLayers = d && ScalesLayers(d);
  if (d && p == d->bgpic && !scaledLayers && d->back_buffer) {
    *out = d->back_buffer;
    *owned = false;
  } else {
    *out = CreateBitmap(p->drawing_width, p->drawing_height, 0, nullptr);
    // The new bitmap covers the whole drawing size, but only the requested rectangle is drawn into
    // it.
    if (!*out) return ERR_BITMAP;
    *owned = true;
  }
  // Scaled layers are rendered from their views at the picture's size.
  if (auto redraw = GetLayerEngine().redrawLayers)
    redraw(L, d, p, *out, x, y, w, h, REDRAW_NO_SPRITES | (scaledLayers ? 16 : 0));
  else if (d && p == d->bgpic) ComposeDisplayRect(L, d, *out, x, y, w, h, REDRAW_NO_SPRITES);
  else if (p->drawing.bitmap) BltBitmap(p->drawing.bitmap, x, y, *out, x, y, w, h);
  return 0;
}

int32_t CopyBGPicViewPart(VMState* L, BGPic* p, int32_t x, int32_t y, int32_t w, int32_t h, BitmapHandle** out) {
  BitmapHandle* view = nullptr;
  bool owned = false;
  if (int32_t e = RenderBGPicView(L, p, x, y, w, h, &view, &owned)) return e;
  // The view uses picture coordinates, so the same x and y apply: a part at 100, 50 is read from
  // 100, 50 and becomes the new bitmap's origin.
  const int32_t e = CopyBitmapPart(view, nullptr, nullptr, x, y, w, h, false, nullptr, nullptr, out, nullptr, nullptr);
  // Freed before the copy's result is returned, so a failed copy leaks nothing. A view that is not
  // owned is the display's back buffer and must stay.
  if (owned) DeleteBitmap(view);
  return e;
}

}  // namespace ov
