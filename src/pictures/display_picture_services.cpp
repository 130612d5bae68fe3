#include "pictures/display_picture_services.h"

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "pictures/bgpic_commands.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/display_background.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"

namespace ov {

namespace {

BGPicFill PictureFillOf(const DisplayFill& fill) {
  BGPicFill out{};
  switch (fill.style) {
    case FILLSTYLE_GRADIENT: out.kind = BGFILL_GRADIENT; break;
    case FILLSTYLE_TEXTURE: out.kind = BGFILL_TEXTURE; break;
    default: out.kind = BGFILL_COLOR; break;
  }
  out.colour = fill.colour;
  out.gradient = fill.gradient;
  out.texture_brush = fill.texture_brush;
  out.texture_x = fill.texture_x;
  out.texture_y = fill.texture_y;
  out.fill_valid = 1;
  return out;
}

// Gradient and texture fills are drawn anew at a new size rather than
// stretched.
uint32_t KindOfFill(const BGPicFill& fill) {
  return fill.kind == BGFILL_GRADIENT || fill.kind == BGFILL_TEXTURE ? 1u : 0u;
}

int32_t MakeDisplayBGPic(VMState* L, Display* d, const ObjectID* id, bool preload) {
  ObjectID made = id ? *id : ObjectID{0, nullptr};
  if (id) {
    BGPic* existing = nullptr;
    if (GetBGPic(L, *id, &existing, 0) == 0) {
      if (d->mode.desktop) return ERR_DISPLAYDESKTOP;
      if (int32_t e = FreeBGPicObject(L, *id, false)) return e;
    }
  } else {
    made.pointer = &made;  // automatic: AddBGPic gives the record's address
  }
  const int32_t w = d->width, h = d->height;
  if (w < 1 || h < 1) return ERR_WRONGUSAGE;
  BGPicFill fill = PictureFillOf(DisplayFillOf(d));
  // Before the display exists the picture stays its fill; the realisation
  // makes it a bitmap once the brushes of a texture are bitmaps too.
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  if (!preload) {
    if (int32_t e = MakeBGPicBitmaps(L, nullptr, &fill, kNoTransparency, w, h, w, &bitmap, &mask, &alpha)) {
      DeleteBitmap(fill.texture_bitmap);
      return e;
    }
  }
  BGPic* p = nullptr;
  if (int32_t e = AddBGPic(&made, KindOfFill(fill), w, h, w, nullptr, bitmap, nullptr, kNoTransparency, mask, alpha,
                           &fill, &p)) {
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    DeleteBitmap(fill.texture_bitmap);
    return e;
  }
  p->made_by_display = 1;
  d->bgpic = p;
  d->owns_bgpic = 1;
  return 0;
}

int32_t LookUpBGPic(VMState* L, const ObjectID& id, BGPic** out) { return GetBGPic(L, id, out, 0); }

bool MadeByDisplay(const BGPic* p) { return p->made_by_display != 0; }

void FillOfPicture(const BGPic* p, DisplayFill* out) {
  switch (p->fill.kind) {
    case BGFILL_COLOR: out->style = FILLSTYLE_COLOR; break;
    case BGFILL_GRADIENT: out->style = FILLSTYLE_GRADIENT; break;
    case BGFILL_TEXTURE: out->style = FILLSTYLE_TEXTURE; break;
    default: return;  // a loaded picture has no fill to copy
  }
  out->colour = p->fill.colour;
  out->gradient = p->fill.gradient;
  out->texture_brush = p->fill.texture_brush;
  out->texture_x = p->fill.texture_x;
  out->texture_y = p->fill.texture_y;
}

int32_t RefillPicture(VMState* L, Display* d, BGPic* p, const DisplayFill& settings) {
  BGPicFill fill = PictureFillOf(settings);
  if (p->fill.kind == BGFILL_TEXTURE && fill.kind == BGFILL_TEXTURE && p->fill.texture_brush == fill.texture_brush) {
    fill.texture_bitmap = p->fill.texture_bitmap;
    fill.texture_width = p->fill.texture_width;
    fill.texture_height = p->fill.texture_height;
  } else {
    DeleteBitmap(p->fill.texture_bitmap);
  }
  p->fill = fill;
  p->kind = KindOfFill(fill);
  p->fill_pending = 0;  // painted here, in the new fill
  if (!p->loaded.bitmap) return 0;  // not realised yet: it becomes the new fill then
  if (int32_t e = PaintBGPicFill(L, &p->fill, p->loaded.bitmap, p->loaded_width, p->loaded_height)) return e;
  if (p->drawing.bitmap != p->loaded.bitmap)
    if (int32_t e = PaintBGPicFill(L, &p->fill, p->drawing.bitmap, p->drawing_width, p->drawing_height)) return e;
  if (p->display.bitmap != p->drawing.bitmap && p->display.bitmap != p->loaded.bitmap)
    if (int32_t e = PaintBGPicFill(L, &p->fill, p->display.bitmap, p->display_width, p->display_height)) return e;
  if (d->background_buffer && d->bgpic == p)
    BltBitmap(p->display.bitmap, 0, 0, d->background_buffer, 0, 0, p->display_width, p->display_height);
  return 0;
}

// The planes at the picture's drawing size, beside its bitmap: a picture
// scaled for a resized display shapes the window at the new size.
void PicturePlanes(const BGPic* p, const BitmapHandle** mask, const BitmapHandle** alpha) {
  *mask = p->drawing.mask;
  *alpha = p->drawing.alpha;
}

BitmapHandle* PictureBitmap(const BGPic* p) {
  if (p->fill_pending) PaintPendingFills();
  return p->drawing.bitmap;
}

int32_t BrushBitmap(VMState* L, const ObjectID& id, const BitmapHandle** bitmap, int32_t* width, int32_t* height) {
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  if (!b->bitmap) return ERR_BITMAP;
  *bitmap = b->bitmap;
  *width = b->width;
  *height = b->height;
  return 0;
}

// The scale factors (and the shape of a scaled transparent window) for the
// shown picture, then the display's buffers from it.
int32_t ShowDisplayBackground(VMState* L, Display* d) {
  BGPic* p = d->bgpic;
  if (!p || !p->display.bitmap) return 0;
  // Scaling reads the picture's pixels.
  if (p->fill_pending && Scaling(d)) PaintPendingFills();
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  if (int32_t e = UpdateDisplayScaleFactors(L, d, p, &mask, &alpha)) return e;
  if (mask || alpha) {
    DeleteMaskBitmap(d->shape_mask);
    DeleteAlphaBitmap(d->shape_alpha);
    d->shape_mask = mask;
    d->shape_alpha = alpha;
  }
  return SetDisplayBackground(d, p);
}

int32_t ScaleShownPicture(VMState* L, Display* d, int32_t width, int32_t height, int32_t smooth) {
  return d->bgpic ? ScaleBGPicCore(L, d->bgpic, width, height, smooth) : 0;
}

// Layer scaling. A new logical size (width and height given) makes the
// drawing triple anew from the loaded one while the display keeps its
// scaled triple; without a size the picture follows the display's scaled
// size, or goes back to 1:1 when that is its drawing size.
int32_t RescaleLayers(VMState* L, Display* d, int32_t width, int32_t height) {
  BGPic* p = d->bgpic;
  if (!p) return 0;
  if (width < 1 || height < 1) {
    if (d->scaled_width != p->drawing_width || d->scaled_height != p->drawing_height)
      return RescaleBGPicForDisplay(L, d, p, true);
    d->scale_x = d->scale_y = 1.0;
    if (auto reset = GetLayerEngine().resetLayerScaling) return reset(L, d, p);
    RestoreUnscaledDisplayImages(p);
    return SetDisplayBackground(d, p);
  }
  BitmapTriple made;
  if (int32_t e = ScaleImageTriple(L, p, width, height, int32_t(d->smooth_scale), &made)) return e;
  const bool displayFollows = p->display.bitmap == p->drawing.bitmap;
  if (p->drawing.bitmap != p->loaded.bitmap) {
    DeleteBitmap(p->drawing.bitmap);
    if (p->drawing.mask != p->loaded.mask) DeleteMaskBitmap(p->drawing.mask);
    if (p->drawing.alpha != p->loaded.alpha) DeleteAlphaBitmap(p->drawing.alpha);
  }
  p->drawing = made;
  p->drawing_width = width;
  p->drawing_height = height;
  if (!displayFollows) return 0;
  p->display = made;
  p->display_width = width;
  p->display_height = height;
  return SetDisplayBackground(d, p);
}

int32_t RealizeObjects(VMState* L, bool noHardwareBrushes, bool finalPass) {
  // Texture pictures tile brushes: the brushes become bitmaps first.
  const int32_t brushes = RealizeBrushImages(noHardwareBrushes, CurrentDisplay);
  if (finalPass) {
    // The start-up ends: the script may read every picture from now on.
    PaintPendingFills();
    return brushes;
  }
  const int32_t pictures = RealizeBGPicImages(L);
  const int32_t anims = GetAnimAccess().realizeFrames();
  return brushes ? brushes : pictures ? pictures : anims;
}

void SelectDisplayOutput(Display* d) {
  if (d != CurrentDisplay) return;
  SetCurrentOutputTarget(d->double_buffer ? d->double_buffer_target : d->bgpic);
}

int32_t EndOutputSelection(VMState* L, Display* d) { return EndSelectOutput(L, d, false); }

int32_t HardwareBrushes(VMState* L, Display* d, int32_t operation) {
  switch (operation) {
    case 0: FreeDisplayHardwareBrushes(L, d); return 0;
    case 1: return SaveHardwareBrushes(d);
    default: return RestoreHardwareBrushes(d);
  }
}

void PictureSwitched(VMState* L, Display*, BGPic*) { FreePendingBGPics(L); }

Display* VideoLayerDisplay(ObjectID video) {
  BGPic* picture = nullptr;
  if (!IsObjectUsedByLayer(OBJ_VIDEO, video, nullptr, &picture, nullptr)) return nullptr;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    if (d->bgpic == picture) return d;
  }
  return nullptr;
}

void FreeOwnPicture(VMState* L, Display* d) {
  BGPic* p = d->bgpic;
  d->bgpic = nullptr;
  d->owns_bgpic = 0;
  if (p && !p->pending_free) FreeBGPicObject(L, p->header.Identifier(), false);
}

}  // namespace

void InstallDisplayPictureServices() {
  DisplayServices s{};
  s.make_display_bgpic = MakeDisplayBGPic;
  s.get_bgpic = LookUpBGPic;
  s.bgpic_made_by_display = MadeByDisplay;
  s.get_bgpic_fill = FillOfPicture;
  s.set_bgpic_fill = RefillPicture;
  s.bgpic_planes = PicturePlanes;
  s.bgpic_bitmap = PictureBitmap;
  s.brush_bitmap = BrushBitmap;
  s.set_display_background = ShowDisplayBackground;
  s.reserve_display_buffers = ReserveDisplayBuffers;
  s.drop_display_buffers = DropReservedDisplayBuffers;
  s.scale_display_bgpic = ScaleShownPicture;
  s.rescale_layers = RescaleLayers;
  s.realize_objects = RealizeObjects;
  s.select_display_output = SelectDisplayOutput;
  s.end_output_selection = EndOutputSelection;
  s.end_double_buffer = EndDoubleBufferCore;
  s.hardware_brushes = HardwareBrushes;
  s.picture_switched = PictureSwitched;
  s.free_own_bgpic = FreeOwnPicture;
  s.video_layer_display = VideoLayerDisplay;
  InstallDisplayServices(s);
}

}  // namespace ov
