/*
 * Draws brushes, brush parts, picture parts, anim frames and text objects, and changes stored
 * brushes by matrix or size. A drawing request is first reduced to one brush view of planes, then
 * resolved against the draw tags and clipped to the source. With layers on it becomes a layer,
 * which may also be drawn at once; otherwise transform, filters and transparency run in that order
 * on private planes before the blit. Errors come back as codes, and local guard objects free
 * temporary planes on return. The brush functions share the transform helpers and replace a
 * brush's planes only after the new ones have been made.
 */
#include "pictures/object_drawing.h"

#include <cmath>

#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/row_bands.h"
#include "graphics/safe_blt.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/display_background.h"
#include "imaging/bitmap_scaling.h"
#include "imaging/bitmap_transform.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_engine.h"
#include "imaging/layer_filters.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "plugins/image_handle.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

bool IsVideo(const BitmapHandle* b) { return b && GetBitmapAttr(b, BMATTR_VIDEO) != 0; }

// Accepts pure positive scaling only: rotation, shear, mirroring and a zero scale all fail the
// test.
bool IsPlainScale(const double m[4]) { return m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0; }

// Planes the drawing owns (copies made for transforms and styles).
struct PrivateTriple {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  // The destructor deletes nothing until this is set, so it must be set as soon as the planes are
  // stored here.
  bool owned = false;
  ~PrivateTriple() {
    if (!owned) return;
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
  }
};

// Runs the enabled filters in slot order.
int32_t ApplyFilters(const DrawTagsStyle& style, BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha,
                     int32_t w, int32_t h) {
  return ApplyLayerFilters(style.filters, bitmap, mask, alpha, w, h, false);
}

bool HasEnabledFilter(const DrawTagsStyle& style) {
  for (const FilterSlot& f : style.filters)
    if (f.enabled) return true;
  return false;
}

}  // namespace

// A plain scale multiplies the sides: 100 by 50 with factors 1.5 and 2 gives 150 by 100. Other
// matrices go through the general bounds computation.
void GetTransformOutputSize(const double m[4], int32_t w, int32_t h, int32_t* ow, int32_t* oh) {
  if (IsIdentityMatrix(m)) {
    *ow = w;
    *oh = h;
  } else if (IsPlainScale(m)) {
    // When the factors equal the display's layer scale and the rectangle has the size of the shown
    // picture, the display's stored size is used. The result then agrees with the display even
    // where the product would convert to a slightly different number.
    const Display* d = CurrentDisplay;
    const BGPic* shown = d ? d->bgpic : nullptr;
    if (d && d->layer_scale && d->scaled_width && d->scaled_height && shown && m[0] == d->scale_x &&
        m[3] == d->scale_y && w == shown->drawing_width && h == shown->drawing_height) {
      *ow = d->scaled_width;
      *oh = d->scaled_height;
    } else {
      *ow = NumberToInt32(w * m[0]);
      *oh = NumberToInt32(h * m[3]);
    }
  } else {
    ComputeTransformSize(m, w, h, ow, oh, nullptr, nullptr);
  }
  // Strong shrinking can bring a side below 1, for instance 10 times 0.01, yet the result needs at
  // least one pixel to hold.
  if (*ow < 1) *ow = 1;
  if (*oh < 1) *oh = 1;
}

// Position and size are settled first, then one of four ways makes the planes: a copy for the
// identity, scaling for a plain scale of bitmaps, rendering from the source image in vector mode,
// and the general bitmap transform for the rest. The new planes belong to the caller.
int32_t TransformImageTriple(VMState* L, int32_t mode, ImageHandle* image, const BitmapHandle* bitmap,
                             const BitmapHandle* mask, const BitmapHandle* alpha, int32_t sx, int32_t sy, int32_t x,
                             int32_t y, int32_t w, int32_t h, double ax, double ay, const double m[4], int32_t smooth,
                             Display* display, TransformedTriple* out) {
  *out = TransformedTriple{};
  GetTransformedBounds(x, y, w, h, m, &out->x, &out->y, nullptr, nullptr, ax, ay);
  GetTransformOutputSize(m, w, h, &out->width, &out->height);
  // A size no picture can have is refused before anything is made for it.
  if (!BitmapSizeFits(out->width, out->height)) return ERR_BITMAP;
  // Position and size are filled in by now, and the three planes stay null.
  if (mode == TRANSFORM_SIZE_ONLY) return 0;
  const bool identity = IsIdentityMatrix(m);
  // A plain scale in vector mode is not taken here: it goes on to the vector branch, which renders
  // the image anew instead of stretching pixels.
  if (identity || (mode == TRANSFORM_BITMAPS && IsPlainScale(m))) {
    if (identity)
      return CopyBitmapPart(bitmap, mask, alpha, sx, sy, w, h, false, display, display, &out->bitmap, &out->mask,
                            &out->alpha);
    return ScaleBitmap(bitmap, mask, alpha, sx, sy, nullptr, w, h, out->width, out->height, smooth, display,
                       &out->bitmap, mask ? &out->mask : nullptr, alpha ? &out->alpha : nullptr);
  }
  if (mode == TRANSFORM_VECTOR) {
    double left = 0, top = 0;
    int32_t bw = 0, bh = 0;
    // The transformed image need not start at the origin, so its corner is subtracted to move it
    // into the output buffer: a left of -50 becomes a shift of +50.
    ComputeTransformSize(m, w, h, &bw, &bh, &left, &top);
    uint32_t* pixels = nullptr;
    int32_t rowLength = 0;
    if (int32_t e = TransformImageHandle(L, image, m, -left, -top, out->width, out->height, nullptr, &pixels,
                                         nullptr, nullptr, nullptr, &rowLength))
      return e;
    if (int32_t e = BitmapFromARGB(pixels, -1, out->width, out->height, rowLength, false, 0, display, &out->bitmap,
                                   nullptr, nullptr))
      return e;
    // The bitmap and the alpha channel come from the same pixels, and no mask is made. If the
    // channel fails, the finished bitmap is deleted and cleared so that the caller is not left
    // with half a result.
    out->alpha = AlphaChannelFromARGB(pixels, out->width, out->height, rowLength);
    if (!out->alpha) {
      DeleteBitmap(out->bitmap);
      out->bitmap = nullptr;
      return StoppedOr(ERR_ALLOCALPHA);
    }
    return 0;
  }
  int32_t tw = 0, th = 0;
  // A source with neither mask nor alpha still gets a mask, because a turned picture leaves
  // corners that no source pixel covers. A source with only an alpha channel needs none.
  if (int32_t e = TransformBitmap(bitmap, mask, alpha, sx, sy, w, h, m, smooth, display, &out->bitmap,
                                  mask || !alpha ? &out->mask : nullptr, alpha ? &out->alpha : nullptr, &tw, &th))
    return e;
  // The transform reports the size it really used. This replaces the size computed above, since
  // width and height must describe the planes that were made.
  out->width = tw;
  out->height = th;
  return 0;
}

// Both pointers are passed by address because either may change: a missing alpha channel is
// created, and a mask turned into one is deleted and set to null. Callers holding their own copies
// of the pointers must reload them afterwards.
int32_t ApplyTransparencyToAlpha(BitmapHandle** alpha, BitmapHandle** mask, int32_t w, int32_t h, int32_t level) {
  if (*alpha) {
    ScaleAlphaChannel(*alpha, *alpha, h, level);
    return 0;
  }
  BitmapHandle* made = CreateAlphaChannel(w, h, true, nullptr, 0);
  // Failing here leaves the mask untouched, so the caller still owns the same planes as before.
  if (!made) return ERR_ALLOCALPHA;
  if (*mask) {
    MaskToAlpha(*mask, 0, 0, made, 0, 0, w, h, static_cast<uint8_t>(level));
    DeleteMaskBitmap(*mask);
    *mask = nullptr;
  } else {
    FillAlphaRect(made, 0, 0, w, h, static_cast<uint8_t>(level));
  }
  *alpha = made;
  return 0;
}

int32_t ApplyDrawStyleEffects(const DrawTagsStyle* style, BitmapHandle* bitmap, BitmapHandle** mask,
                              BitmapHandle** alpha, int32_t w, int32_t h) {
  if (!style) return 0;
  // Filters run before the level is applied, so they work on the picture's own alpha and not on
  // one already reduced by the transparency.
  if (int32_t e = ApplyFilters(*style, bitmap, *mask, *alpha, w, h)) return e;
  // Transparency counts the opposite way to alpha: a transparency of 55 gives level 200, and 255
  // gives level 0.
  if (style->transparency > 0) return ApplyTransparencyToAlpha(alpha, mask, w, h, 255 - style->transparency);
  return 0;
}

int32_t DrawObjectCore(VMState* L, int32_t type, const ObjectID& id, int32_t sx, int32_t sy, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t tagIndex, const DrawTagsTransform* transform,
                       const DrawTagsStyle* style, uint32_t flags) {
  return DrawObjectFrameCore(L, type, id, 0, sx, sy, x, y, w, h, tagIndex, transform, style, flags, nullptr);
}

// The order of the steps matters: the object is looked up, the tags are parsed against its size,
// the source is clipped, and only then is a layer inserted or a blit made. *outLayer is cleared
// first, so a failure leaves no old pointer with the caller.
int32_t DrawObjectFrameCore(VMState* L, int32_t type, const ObjectID& id, int32_t frame, int32_t sx, int32_t sy,
                            int32_t x, int32_t y, int32_t w, int32_t h, int32_t tagIndex,
                            const DrawTagsTransform* transform, const DrawTagsStyle* style, uint32_t flags,
                            void** outLayer) {
  if (outLayer) *outLayer = nullptr;
  if (type != OBJ_BRUSH && type != OBJ_BRUSHPART && type != OBJ_BGPICPART && type != OBJ_ANIM &&
      type != OBJ_TEXTOBJECT)
    return ERR_WRONGUSAGE;
  Display* d = CurrentDisplay;
  // A part is compared as its whole object, a picture part as the picture and a brush part as the
  // brush. If that object is the selected output, the selection ends first, so the object is not
  // read while it is also the target.
  const int32_t selectedType = type == OBJ_BGPICPART ? OBJ_BGPIC : type == OBJ_ANIM ? OBJ_ANIM : OBJ_BRUSH;
  if (d && IsSelectedObject(selectedType, id))
    if (int32_t e = EndSelectOutput(L, d, false)) return e;
  // The brush lookup is given BRUSH_HARDWARE only when this holds, that is for a hardware double
  // buffer or a target bitmap in video memory.
  const bool hardwareTarget =
      d && (d->hardware_double_buffer || (d->target_bitmap && IsVideo(d->target_bitmap)));
  BrushRecord* brush = nullptr;
  // A part of a background picture is shown from its drawing triple, as a
  // raster brush of the picture's drawing size would be; an anim frame
  // likewise from the frame's planes.
  BrushRecord pictureView{};
  AnimFrameImages animFrame;
  // Runs on every return, including the error paths, so code that hands the frame's planes on must
  // clear animFrame.owned first.
  struct DropDecodedFrame {
    AnimFrameImages* f;
    ~DropDecodedFrame() { DropOwnedFrame(f); }
  } dropFrame{&animFrame};
  BGPic* picture = nullptr;
  int32_t targetW = 0, targetH = 0;
  // A text object's image lies off its position by the text's overhang.
  int32_t offsetX = 0, offsetY = 0;
  uint32_t smooth = 0;
  // Other pictures are shown through a brush view of their planes.
  const auto viewOf = [&](BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width,
                          int32_t height) {
    pictureView.bitmap = bitmap;
    pictureView.mask = mask;
    pictureView.alpha = alpha;
    pictureView.width = width;
    pictureView.height = height;
    // The brush now points at a local record that merely borrows the planes. It must not outlive
    // this call, and its other fields keep their defaults, so the hardware and vector branches do
    // not apply to it.
    brush = &pictureView;
    return bitmap ? 0 : ERR_BITMAP;
  };
  if (type == OBJ_TEXTOBJECT) {
    TextObjectImages t;
    // An object freed by the script can live on for the layers showing it. A layer being rebuilt
    // must still find such a record, so the rebuild flag widens the lookup; the other types do
    // likewise.
    if (int32_t e = FindTextObjectImages(L, id, &t, flags & DRAWOBJ_LAYER_REBUILD ? uint32_t{TEXTOBJECTS_PENDING} : 0u))
      return e;
    if (int32_t e = viewOf(t.bitmap, t.mask, t.alpha, t.width, t.height)) return e;
    offsetX = t.offsetX;
    offsetY = t.offsetY;
    smooth = t.smooth ? 1 : 0;
  } else if (type == OBJ_ANIM) {
    const AnimAccess& anims = GetAnimAccess();
    if (int32_t e = anims.loadFrame(L, id, frame, flags & DRAWOBJ_LAYER_REBUILD ? uint32_t{ANIMLOOKUP_PENDING} : 0u,
                                    &animFrame))
      return e;
    if (int32_t e = viewOf(animFrame.bitmap, animFrame.mask, animFrame.alpha, animFrame.width, animFrame.height))
      return e;
    // Frames stored at another size than the anim's are drawn scaled to it.
    targetW = animFrame.animWidth;
    targetH = animFrame.animHeight;
  } else if (type == OBJ_BGPICPART) {
    // Number -1 names the picture the display shows, whatever its number.
    if (d && d->bgpic && !id.IsAutomatic() && id.number == -1) picture = d->bgpic;
    else if (int32_t e = GetBGPic(L, id, &picture, flags & DRAWOBJ_LAYER_REBUILD ? uint32_t{BGPIC_PENDING} : 0u))
      return e;
    if (int32_t e = viewOf(picture->drawing.bitmap, picture->drawing.mask, picture->drawing.alpha,
                           picture->drawing_width, picture->drawing_height))
      return e;
  } else {
    const uint32_t lookup = (hardwareTarget ? uint32_t{BRUSH_HARDWARE} : 0u) |
                            (flags & DRAWOBJ_LAYER_REBUILD ? uint32_t{BRUSH_LAYER_OWNED} : 0u);
    if (int32_t e = GetBrush(L, id, &brush, lookup)) return e;
  }
  // A hardware brush can be drawn only on the display it was made for.
  if (brush->hardware && brush->display != d) return ERR_INCOMPATBRUSH;
  if (type == OBJ_BRUSH || type == OBJ_ANIM || type == OBJ_TEXTOBJECT) {
    if (brush->transformed_vector && d && d->layers_on) return ERR_TFVBRUSH;
    // These types are drawn whole, so the caller's width and height are overwritten whatever they
    // are. Only the part types keep them.
    w = brush->width;
    h = brush->height;
  } else if (brush->kind == IMAGETYPE_VECTOR) {
    return ERR_BRUSHTYPE;
  }
  const int32_t objectW = brush->width, objectH = brush->height;
  if (w <= 0 || h <= 0) return ERR_BADDIMENSIONS;

  DrawTagsTransform tags;
  DrawTagsStyle localStyle;
  if (transform) {
    tags = *transform;
    // A layer being rebuilt brings a finished matrix, which must stay as it is; for other callers
    // the matrix is derived from the size here. The work is done on a copy, so the caller's
    // transform does not change.
    if (!(flags & DRAWOBJ_LAYER_REBUILD)) UpdateTransformMatrix(&tags, w, h);
  } else {
    // The target size matters for anims: frames stored at 100 by 50 in an anim of 200 by 100 are
    // passed with a target of 200 by 100, a scale of 2 each way.
    if (int32_t e = ParseDrawTags(L, tagIndex, w, h, targetW > 0 ? targetW : w, targetH > 0 ? targetH : h, smooth, &tags,
                                  &localStyle, DRAWTAGS_INIT | DRAWTAGS_TABLE_REQUIRED))
      return e;
    // A style given by the caller wins over the one read from the tags.
    if (!style) style = &localStyle;
  }
  // Reached with a transform but no style. From here on style is never null, and the code below
  // relies on that.
  if (!style) {
    InitDrawTagsStyle(&localStyle);
    style = &localStyle;
  }

  // Positions are resolved against the full requested size, before the clipping below can shorten
  // w and h.
  x = ResolveXPosition(x, w, 0, tags.anchor_x) + offsetX;
  y = ResolveYPosition(y, h, 0, tags.anchor_y) + offsetY;
  sx = ResolveXPosition(sx, w, objectW, 0);
  sy = ResolveYPosition(sy, h, objectH, 0);
  // A part of a picture at -1 goes back where it lies in the picture.
  if (type == OBJ_BGPICPART) {
    if (x == -1) x = sx;
    if (y == -1) y = sy;
  }
  if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
  if (sx >= objectW || sy >= objectH) return ERR_COORDSRANGE;
  // Clips the part to the object: with a width of 100, sx 80 and w 50, w becomes 20. Subtracting
  // cannot overflow because sx is already known to lie inside the object, whereas adding sx and w
  // could.
  if (w > objectW - sx) w = objectW - sx;
  if (h > objectH - sy) h = objectH - sy;

  if (d && (d->output_kind == OUTPUT_SELECTION || d->output_kind == OUTPUT_MASK || d->output_kind == OUTPUT_ALPHA))
    if (int32_t e = PrepareOutputTarget(L)) return e;

  // The part as the picture looks with its layers is a picture of its own:
  // a layer keeps it, a direct blit draws from it.
  OwnedPlanes rendered;
  // Keeps the place of the part within its object. Rendering the part resets sx and sy to 0, but
  // the layer still has to be told where the part came from.
  const int32_t partX = sx, partY = sy;
  int32_t sourceW = objectW, sourceH = objectH;
  if (type == OBJ_BGPICPART && (flags & DRAWOBJ_RENDER_LAYERS)) {
    if (int32_t e = CopyBGPicViewPart(L, picture, sx, sy, w, h, &rendered.bitmap)) return e;
    viewOf(rendered.bitmap, nullptr, nullptr, w, h);
    sx = sy = 0;
    sourceW = w;
    sourceH = h;
  }
  // The flag has done its work and is removed so that it is not passed on to the layer engine with
  // the rest.
  flags &= ~uint32_t{DRAWOBJ_RENDER_LAYERS};

  if (d && d->layers_on) {
    const LayerEngine& engine = GetLayerEngine();
    void* layer = nullptr;
    if (type == OBJ_ANIM) {
      // A frame decoded from disk becomes the layer's own; a frame kept in
      // memory is shown from the anim itself.
      BitmapHandle* own[3] = {nullptr, nullptr, nullptr};
      // Clearing owned keeps the guard above from deleting planes that now go to the layer. For a
      // frame kept in memory the three pointers stay null.
      if (animFrame.owned) {
        own[0] = animFrame.bitmap;
        own[1] = animFrame.mask;
        own[2] = animFrame.alpha;
        animFrame.owned = false;
      }
      if (int32_t e = engine.insertAnimLayer(L, &id, frame, animFrame.frameCount, x, y, w, h, &tags, style, own[0],
                                             own[1], own[2], flags | 2, &layer))
        return e;
      // The layer engine draws it: the frame's planes may be gone by now.
      if (outLayer) *outLayer = layer;
      return 0;
    }
    // The layer shows the object itself (a picture part with its layers:
    // the part as rendered), not a copy of it: an object that is modified or
    // freed later leaves its layers a copy first.
    const int32_t e = engine.insertImageLayer(L, type, &id, partX, partY, x, y, w, h, &tags, style, rendered.bitmap,
                                              rendered.mask, rendered.alpha, flags | 2, &layer);
    // Ownership is given up before the error test, so the planes are not freed here even on
    // failure. A direct draw below still reads them through pictureView and so depends on the new
    // layer keeping them.
    rendered.Release();
    if (e) return e;
    if (outLayer) *outLayer = layer;
    // Only a layer that looks exactly like its source planes can be drawn at once. One with a
    // matrix or effects, or with the flag set, is left to the layer engine.
    const bool direct = IsIdentityMatrix(tags.matrix) && !(flags & DRAWOBJ_NO_DIRECT_LAYER) && !style->effects;
    if (!direct) return 0;
    // When the output is a background picture, the new layer is only recorded in the display's
    // dirty rectangles; nothing is blitted into the picture.
    if (d->output_kind == OUTPUT_BGPIC) {
      engine.markLayerDirty(L, &d->dirty_rects, layer);
      return 0;
    }
  }

  // The common case draws the brush's own planes: no copy is made unless a
  // transform or a style asks for one.
  const BitmapHandle* bitmap = brush->bitmap;
  const BitmapHandle* mask = brush->mask;
  const BitmapHandle* alpha = brush->alpha;
  PrivateTriple copy;
  // With layers on, only a direct layer gets this far, and it has an identity matrix and no
  // effects. The transform, filter and transparency steps are therefore for layers off.
  if (!(d && d->layers_on) && !IsIdentityMatrix(tags.matrix)) {
    TransformedTriple t;
    if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, brush->source_image, bitmap, mask, alpha, sx, sy, x, y,
                                         w, h, tags.anchor_x, tags.anchor_y, tags.matrix,
                                         static_cast<int32_t>(tags.smooth_scale), brush->hardware ? brush->display : nullptr,
                                         &t))
      return e;
    copy.bitmap = t.bitmap;
    copy.mask = t.mask;
    copy.alpha = t.alpha;
    copy.owned = true;
    bitmap = copy.bitmap;
    mask = copy.mask;
    alpha = copy.alpha;
    // The new planes hold just the transformed part, so the source origin, both sizes and the
    // position must all be switched over together.
    sx = sy = 0;
    sourceW = w = t.width;
    sourceH = h = t.height;
    x = t.x;
    y = t.y;
    // The transformed bounds already place the anchor.
    tags.anchor_x = tags.anchor_y = 0;
  }
  if (!(d && d->layers_on) && HasEnabledFilter(*style)) {
    if (brush->hardware) return ERR_HWBRUSHFUNC;
    // Filters write into the planes they are given. The brush's own planes must not change, so
    // they are copied first; the result of a transform is private already.
    if (!copy.owned) {
      if (int32_t e = CopyBitmapPart(bitmap, mask, alpha, sx, sy, w, h, false, nullptr, nullptr, &copy.bitmap,
                                     &copy.mask, &copy.alpha))
        return e;
      copy.owned = true;
      bitmap = copy.bitmap;
      mask = copy.mask;
      alpha = copy.alpha;
      sx = sy = 0;
      sourceW = w;
      sourceH = h;
    }
    if (int32_t e = ApplyFilters(*style, copy.bitmap, copy.mask, copy.alpha, w, h)) return e;
  }
  BitmapHandle* levelAlpha = nullptr;
  if (!(d && d->layers_on) && style->transparency > 0) {
    if (brush->hardware) return ERR_HWBRUSHFUNC;
    const int32_t level = 255 - style->transparency;
    if (copy.owned) {
      // A mask may be turned into an alpha channel here, hence the reload of both pointers
      // afterwards.
      if (int32_t e = ApplyTransparencyToAlpha(&copy.alpha, &copy.mask, sourceW, sourceH, level)) return e;
      mask = copy.mask;
      alpha = copy.alpha;
    } else {
      // The borrowed planes must stay unchanged, so the level goes into a separate alpha channel.
      // It covers the whole source and not only the part drawn, because the blit reads it at the
      // same sx and sy as the bitmap.
      levelAlpha = CreateAlphaChannel(sourceW, sourceH, true, nullptr, 0);
      if (!levelAlpha) return ERR_ALLOCALPHA;
      if (alpha) ScaleAlphaChannel(alpha, levelAlpha, sourceH, level);
      else if (mask) MaskToAlpha(mask, 0, 0, levelAlpha, 0, 0, sourceW, sourceH, static_cast<uint8_t>(level));
      else FillAlphaRect(levelAlpha, 0, 0, sourceW, sourceH, static_cast<uint8_t>(level));
      alpha = levelAlpha;
      mask = nullptr;
    }
  }
  // The guard copies the pointer, so it has to come after the last assignment to levelAlpha. A
  // return added between the allocation and this point would leak the channel.
  struct DropLevelAlpha {
    BitmapHandle* a;
    ~DropLevelAlpha() { DeleteAlphaBitmap(a); }
  } dropLevel{levelAlpha};

  if (flags & (DRAWOBJ_NO_BLIT | DRAWOBJ_LAYER_REBUILD)) return 0;
  // An anchor of 0.5 on a width of 100 moves the picture 50 to the left. The addition is clamped,
  // so extreme positions do not wrap around.
  x = AddClamped(x, -static_cast<int64_t>(w * tags.anchor_x));
  y = AddClamped(y, -static_cast<int64_t>(h * tags.anchor_y));
  // On a display showing its picture at another scale, an unscaled blit would not match what is on
  // screen, so it is left out.
  if (d && d->output_kind == OUTPUT_DISPLAY && d->layer_scale && d->scaled_width && d->scaled_height &&
      (d->scale_x != 1.0 || d->scale_y != 1.0))
    return 0;
  if (d && d->double_buffer && !d->adapter_double_buffer) MarkDirtyRect(x, y, w, h);
  // There may be no background picture as target; the blit is then given size 0 by 0 and no clip
  // region.
  const BGPic* target = CurrentOutputTarget();
  SafeBlt(L, bitmap, sx, sy, d ? d->target_bitmap : nullptr, x, y, w, h, sourceW, sourceH,
          target ? target->drawing_width : 0, target ? target->drawing_height : 0, kObjectBltFlags, mask, alpha,
          target ? target->clip_region : nullptr);
  return 0;
}

int32_t DisplayBrushCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t tagIndex) {
  // The zero width and height do not matter, as a whole brush takes its size from its record.
  return DrawObjectCore(L, OBJ_BRUSH, id, 0, 0, x, y, 0, 0, tagIndex, nullptr, nullptr, 0);
}

namespace {


// Starts from the source image at its own size, not from the brush's current pixels, so matrices
// do not add up: doubling and then tripling a 100 wide image gives 300, not 600.
int32_t RerenderVector(VMState* L, BrushRecord* b, const double m[4], int32_t smooth) {
  int32_t iw = 0, ih = 0;
  GetImageHandleSize(b->source_image, &iw, &ih);
  TransformedTriple t;
  if (int32_t e = TransformImageTriple(L, TRANSFORM_VECTOR, b->source_image, b->bitmap, b->mask, b->alpha, 0, 0, 0,
                                       0, iw, ih, 0, 0, m, smooth, nullptr, &t))
    return e;
  ReplaceBrushPlanes(b, t);
  // From now on DrawObjectFrameCore refuses this brush while layers are on.
  b->transformed_vector = 1;
  return 0;
}

}  // namespace

// Takes over the planes in t, which must be newly made: the brush's old planes are deleted here,
// so passing any of them back in would leave the record pointing at freed memory.
void ReplaceBrushPlanes(BrushRecord* b, const TransformedTriple& t) {
  // Runs while the record still holds its old bitmap, before that is deleted and replaced.
  ClearStaleHardwareFields(b, t.bitmap);
  DeleteBitmap(b->bitmap);
  DeleteMaskBitmap(b->mask);
  DeleteAlphaBitmap(b->alpha);
  b->bitmap = t.bitmap;
  b->mask = t.mask;
  b->alpha = t.alpha;
  b->width = t.width;
  b->height = t.height;
}

int32_t TransformBrushCore(VMState* L, const ObjectID& id, const double m[4], int32_t smooth) {
  // A brush selected for output is being drawn into, so its planes must not be exchanged.
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, BRUSH_MODIFY | BRUSH_HARDWARE)) return e;
  if (b->kind == IMAGETYPE_VECTOR && b->source_image) return RerenderVector(L, b, m, smooth);
  TransformedTriple t;
  // Unlike the vector case this starts from the current pixels, so calls add up: doubling twice
  // makes the brush four times as wide. On an error the brush keeps its old planes.
  if (int32_t e = TransformBitmap(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height, m, smooth,
                                  b->hardware ? b->display : nullptr, &t.bitmap,
                                  b->mask || !b->alpha ? &t.mask : nullptr, b->alpha ? &t.alpha : nullptr, &t.width,
                                  &t.height))
    return e;
  // A brush without mask or alpha channel keeps the mask the transform made:
  // the corners outside the turned picture are transparent.
  ReplaceBrushPlanes(b, t);
  return 0;
}

int32_t ScaleBrushCore(VMState* L, const ObjectID& id, int32_t width, int32_t height, int32_t smooth) {
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, BRUSH_MODIFY | BRUSH_HARDWARE)) return e;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (width == b->width && height == b->height) return 0;
  if (b->kind == IMAGETYPE_VECTOR && b->source_image) {
    int32_t iw = 0, ih = 0;
    GetImageHandleSize(b->source_image, &iw, &ih);
    // Both sides are divisors in the matrix below, so an empty source image has to be refused.
    if (iw < 1 || ih < 1) return ERR_WRONGUSAGE;
    // The factors relate to the source image, not to the brush's present size: an image of 50 by
    // 40 brought to 200 by 80 gets 4 and 2.
    const double m[4] = {static_cast<double>(width) / iw, 0, 0, static_cast<double>(height) / ih};
    return RerenderVector(L, b, m, smooth);
  }
  TransformedTriple t;
  // ScaleBitmap does not report a size, so it is filled in by hand; ReplaceBrushPlanes copies it
  // into the brush.
  t.width = width;
  t.height = height;
  if (int32_t e = ScaleBitmap(b->bitmap, b->mask, b->alpha, 0, 0, nullptr, b->width, b->height, width, height, smooth,
                              b->hardware ? b->display : nullptr, &t.bitmap, b->mask ? &t.mask : nullptr,
                              b->alpha ? &t.alpha : nullptr))
    return e;
  ReplaceBrushPlanes(b, t);
  return 0;
}

}  // namespace ov
