/*
 * Builds and draws the filtered copies, borders and shadows of layer views, and reads the filter
 * list that scripts pass in. Results are cached in the view and made on first need: a filter copy
 * comes from the view's images, a border from its silhouette or a redrawn shape or text edge, and
 * a shadow from the border when there is one, else from the shown images. Because of that chain
 * the border has to exist before the shadow is made, and dropping a border leaves a shadow built
 * from it in place until it is dropped too. Drawing goes shadow first, then border.
 */
#include "layers/layer_decorations.h"

#include <algorithm>
#include <cmath>

#include "core/arg_helpers.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/shape_layer.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/geometry.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_scaling.h"
#include "imaging/convolution.h"
#include "layers/layer_engine_core.h"
#include "layers/shape_layer_styles.h"
#include "pictures/layer_engine.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

// One entry of the list (on top of the stack) into its filter's slot.
int32_t ParseFilterEntry(VMState* L, int32_t index, FilterSlot slots[kLayerFilterCount]) {
  // The entry's absolute index is kept because each field lookup pushes values that would shift a
  // relative one. Every return path leaves the stack at this height; the caller pops the entry
  // itself.
  const int entry = VMGetTop(L);
  // Pushes the field's value and returns its type, so whoever calls this must pop one value, also
  // when it is nil.
  const auto field = [&](const char* key) {
    VMPushString(L, key);
    VMGetTable(L, entry);
    return VMGetType(L, -1);
  };
  if (field("name") == VT_NIL) {
    VMPop(L, 1);
    SetErrorNumber(index);
    return ERR_NOFILTERNAME;
  }
  if (VMGetType(L, -1) != VT_STRING) {
    VMPop(L, 1);
    SetErrorString("name");
    return ERR_STRTABLEARG;
  }
  const char* name = VMToString(L, -1);
  const int32_t filter = FindLayerFilter(name);
  if (filter < 0) {
    // The name is handed over before the pop, while the stack still holds the string it points to.
    SetErrorString(name);
    VMPop(L, 1);
    return ERR_UNKNOWNFILTER;
  }
  VMPop(L, 1);
  FilterSlot& slot = slots[filter];
  // Returns 0 when the number was read, 1 when the field is absent and *out keeps its default, and
  // otherwise an error code. Callers therefore test for results above 1.
  const auto number = [&](const char* key, double* out) -> int32_t {
    const int type = field(key);
    if (type == VT_NIL) {
      VMPop(L, 1);
      return 1;
    }
    if (type != VT_NUMBER) {
      VMPop(L, 1);
      SetErrorString(key);
      return ERR_NUMTABLEARG;
    }
    *out = VMToNumber(L, -1);
    VMPop(L, 1);
    return 0;
  };
  double disable = 0, priority = 0;
  int32_t r = number("disable", &disable);
  if (r > 1) return r;
  // Disabling touches only the enabled flag and returns before the arguments are read, so the slot
  // keeps its priority and arguments.
  if (r == 0 && disable != 0) {
    slot.enabled = 0;
    return 0;
  }
  slot.enabled = 1;
  if ((r = number("priority", &priority)) > 1) return r;
  // Only the low byte is kept: 300 is stored as 44 and -1 as 255. An entry without a priority gets
  // 0, whatever the slot held before.
  slot.priority = static_cast<uint8_t>(static_cast<int64_t>(priority) & 0xFF);

  // Arguments are collected in a copy that starts from the filter's defaults, so those the script
  // omits get default values, not the ones of an earlier call. The slot takes the copy only once
  // all arguments have passed their checks.
  FilterSlot fresh = DefaultFilterSlot(filter);
  fresh.enabled = 1;
  fresh.priority = slot.priority;
  const LayerFilterInfo& info = kLayerFilters[filter];
  const int type = field("args");
  if (type != VT_NIL && type != VT_TABLE) {
    VMPop(L, 1);
    SetErrorString("args");
    return ERR_TABEXPECTED2;
  }
  if (type == VT_TABLE) {
    const int args = VMGetTop(L);
    int32_t ints = 0, floats = 0;
    // The script's list is read from index 0 and ends at the first nil; entries beyond the number
    // of argument kinds are ignored.
    for (size_t i = 0; i < info.argKinds.size(); ++i) {
      VMRawGetI(L, args, static_cast<int>(i));
      const int t = VMGetType(L, -1);
      if (t == VT_NIL) {
        VMPop(L, 1);
        break;
      }
      const char kind = info.argKinds[i];
      if (t != VT_NUMBER && !(kind == FILTERARG_PERCENT && t == VT_STRING)) {
        // Two values go here, the offending argument and the args table beneath it.
        VMPop(L, 2);
        SetErrorString("args");
        return ERR_NUMTABLEARG;
      }
      // Integers and floats are packed into separate arrays, each with its own counter. For the
      // kinds integer, float, integer the values land in intArgs[0], floatArgs[0] and intArgs[1],
      // so a position in the script's list is not an index into either array.
      if (kind == FILTERARG_FLOAT) fresh.floatArgs[floats++] = static_cast<float>(VMToNumber(L, -1));
      else if (kind == FILTERARG_PERCENT)
        fresh.intArgs[ints++] = NumberToInt32(TableNumberOrPercent(L, VMGetTop(L), "args", 255, false, nullptr));
      else fresh.intArgs[ints++] = NumberToInt32(VMToNumber(L, -1));
      VMPop(L, 1);
    }
  }
  VMPop(L, 1);
  slot = fresh;
  return 0;
}

// The unfiltered images of the view (or the work picture of a transition
// running in it), with the part of them the view shows.
struct ViewImages {
  // These handles are borrowed from the view or its object; users of this struct copy from them
  // and do not delete them.
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t width = 0, height = 0;
  int32_t partX = 0, partY = 0;
};

int32_t GetViewImages(VMState* L, const ovLayer* layer, const LayerData* view, ViewImages* out,
                      bool useFx = false) {
  // The work picture is made at the view's drawn size, so it needs no part offset and partX and
  // partY stay 0.
  if (useFx && view->fxBitmap) {
    out->bitmap = view->fxBitmap;
    out->mask = view->fxMask;
    out->alpha = view->fxAlpha;
    out->width = view->drawWidth;
    out->height = view->drawHeight;
    return 0;
  }
  bool objectImages = false;
  if (int32_t e = GetLayerBitmaps(L, layer, view, &out->bitmap, &out->mask, &out->alpha, &out->width, &out->height,
                                  &objectImages))
    return e;
  // The object's own images show the whole picture, so a layer type that shows a part has to add
  // where its part begins. Images made for the view itself start at 0, 0.
  if (objectImages && HasPartOffset(layer->type)) {
    out->partX = view->partX;
    out->partY = view->partY;
  }
  return 0;
}

// The border of a plain layer: the silhouette of the view grown by the
// border size. A turned rectangle has a transparent surround in its
// transformed view, so its border follows the turned outline as well.
int32_t MakeGrownBorder(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t colour, int32_t size,
                        int32_t* inset, BitmapHandle** outBitmap, BitmapHandle** outAlpha) {
  ViewImages images;
  if (GetViewImages(L, layer, view, &images)) return ERR_MEM;
  const Display* d = CurrentDisplay;
  double m[4] = {layer->transform.matrix[0], layer->transform.matrix[1], layer->transform.matrix[2],
                 layer->transform.matrix[3]};
  // With layer scaling active the view is drawn larger or smaller than the layer's matrix says, so
  // the display's factors go into the matrix before the border's reach is measured.
  if (d && LayerScalingActive(d, d->bgpic)) ScaleForDisplay(m, d->scale_x, d->scale_y);
  *inset = IsIdentityMatrix(m) ? size : GetTransformedInset(m, view->drawWidth, view->drawHeight, size);
  const int32_t bw = GrowClamped(view->drawWidth, *inset), bh = GrowClamped(view->drawHeight, *inset);
  BitmapHandle* bitmap = CreateBitmap(bw, bh, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  // The top byte of the colour is its transparency and is applied later by MakeLayerBorderImages;
  // here only the RGB part is filled in.
  FillBitmapRect(bitmap, 0, 0, bw, bh, colour & 0xFFFFFF);
  *outAlpha = nullptr;
  // A view with neither mask nor alpha channel is a full rectangle, so the filled bitmap is its
  // border as it stands. Otherwise the silhouette becomes an alpha channel, taken from the view's
  // alpha channel in preference to its mask.
  if (images.mask || images.alpha) {
    *outAlpha = MakeShadowAlpha(images.alpha, images.alpha ? nullptr : images.mask, images.partX, images.partY,
                                view->drawWidth, view->drawHeight, 255, 1, size >= 4 ? 1 : 0, *inset, *inset / 3.0);
    if (!*outAlpha) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCALPHA;
    }
  }
  *outBitmap = bitmap;
  return 0;
}

// The border of a shape or path layer: the shape drawn again for the view,
// grown by the border, placed as the view is.
int32_t MakeShapeBorder(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t colour, int32_t size,
                        int32_t* left, int32_t* top, ShapePieces* out) {
  const Display* d = CurrentDisplay;
  double m[4] = {1, 0, 0, 1};
  double fx = 1.0, fy = 1.0;
  // The source view is drawn untransformed, the transformed view with the layer's matrix, and any
  // other view with that matrix scaled by the display's factors as well.
  if (view != layer->sourceView) {
    for (int i = 0; i < 4; ++i) m[i] = layer->transform.matrix[i];
    // The display's scaled view.
    if (view != layer->transformedView && d) {
      fx = d->scale_x;
      fy = d->scale_y;
      ScaleForDisplay(m, fx, fy);
    }
  }
  ShapeTransform placed;
  int32_t atX = 0, atY = 0;
  ShapeViewPlacement(layer, m, fx, fy, &placed, &atX, &atY);
  // The offsets set below are distances from the view's origin back to the border's. With drawX
  // 100 and out->x 95, left is 5, and GetLayerBorderRect returns to 95 by subtracting it.
  if (int32_t e = RenderShapeLayerBorder(L, *layer->shapeRecord, atX, atY, placed, colour, size, out)) return e;
  *left = view->drawX - out->x;
  *top = view->drawY - out->y;
  return 0;
}

// Picks one of three ways to make the border, then applies the colour's transparency and the
// layer's filters to the result. The output images are set only on success and then belong to the
// caller; on failure after they were made they are deleted here.
int32_t MakeLayerBorderImages(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t colour,
                              int32_t size, int32_t* left, int32_t* top, int32_t* width, int32_t* height,
                              BitmapHandle** outBitmap, BitmapHandle** outMask, BitmapHandle** outAlpha) {
  // Text is edged like its glyphs by the text renderer where the edge is
  // thin enough for a text edge; other layers get their grown silhouette.
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  const TextLayerRenderers& text = GetTextLayerRenderers();
  if (IsTextLayerType(layer->type) && size < 8) {
    if (int32_t e = text.makeEdge(L, layer, view, colour, size, left, top, width, height, &bitmap, &mask, &alpha))
      return e;
  } else if (layer->shapeRecord && layer->shapeRecord->kind != OBJ_LINE) {
    ShapePieces p{};
    if (int32_t e = MakeShapeBorder(L, layer, view, colour, size, left, top, &p)) return e;
    bitmap = p.bitmap;
    mask = p.mask;
    alpha = p.alpha;
    *width = p.width;
    *height = p.height;
  } else {
    int32_t inset = 0;
    if (int32_t e = MakeGrownBorder(L, layer, view, colour, size, &inset, &bitmap, &alpha)) return e;
    *left = *top = inset;
    *width = bitmap->width;
    *height = bitmap->height;
  }
  const int32_t bw = *width, bh = *height;
  const uint32_t a = colour >> 24;
  // A zero top byte means an opaque border, which needs no extra alpha channel. Otherwise the
  // level is the complement: for 0x40FF0000 it is 255 - 64 = 191.
  if (a != 0) {
    const auto level = static_cast<uint8_t>(255 - static_cast<int32_t>(a));
    if (alpha) {
      ScaleAlphaChannel(alpha, alpha, bh, level);
    } else {
      alpha = CreateAlphaChannel(bw, bh, true, nullptr, 0);
      if (!alpha) {
        DeleteLayerImages(bitmap, mask, alpha);
        return ERR_ALLOCALPHA;
      }
      // The mask's shape is carried over into the new alpha channel at the reduced level, after
      // which the mask is dropped so that the border has a single source of transparency.
      if (mask) {
        MaskToAlpha(mask, 0, 0, alpha, 0, 0, bw, bh, level);
        DeleteMaskBitmap(mask);
        mask = nullptr;
      } else {
        FillAlphaRect(alpha, 0, 0, bw, bh, level);
      }
    }
  }
  // The border follows pixels that the layer's filters move.
  if (int32_t e = ApplyLayerFilters(layer->filters, bitmap, mask, alpha, bw, bh, true)) {
    DeleteLayerImages(bitmap, mask, alpha);
    return e;
  }
  *outBitmap = bitmap;
  *outMask = mask;
  *outAlpha = alpha;
  return 0;
}

// Fills view->shadowAlpha once; later calls return at once until FreeLayerShadowAlpha clears it. A
// change to the border, colour, fade or radius therefore shows only after the cached channel has
// been freed.
int32_t EnsureShadowAlpha(VMState* L, const ovLayer* layer, LayerData* view) {
  if (view->shadowAlpha) return 0;
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  int32_t w = 0, h = 0, px = 0, py = 0;
  // A bordered layer casts the shadow of its border, which already has its own size and starts at
  // 0, 0, so no part offset applies.
  if (view->borderBitmap) {
    mask = view->borderMask;
    alpha = view->borderAlpha;
    w = view->borderWidth;
    h = view->borderHeight;
  } else {
    BitmapHandle* bitmap = nullptr;
    bool objectImages = false;
    int32_t iw = 0, ih = 0;
    // A running transition casts the shadow of what it shows so far.
    if (int32_t e = GetShownLayerBitmaps(L, layer, view, &bitmap, &mask, &alpha, &iw, &ih, &objectImages))
      return e;
    w = view->drawWidth;
    h = view->drawHeight;
    if (objectImages && HasPartOffset(layer->type)) {
      px = view->partX;
      py = view->partY;
    }
  }
  // The shadow's strength is baked into the channel. shadowFade 0 means no fade, and other values
  // are stored one higher than the level they stand for: colour 0x80000000 gives 127, and with
  // shadowFade 129 that becomes 127 * 128 / 255, cut to 63.
  int32_t level = 255 - static_cast<int32_t>(layer->shadowColor >> 24);
  if (layer->shadowFade != 0) level = static_cast<int32_t>(level * (layer->shadowFade - 1) / 255.0);
  // A shadow without a radius (a text's own, which its layer took over)
  // stays as hard as the text drew it.
  if (layer->shadowRadius < 1)
    view->shadowAlpha = MakeShapeAlpha(alpha, alpha ? nullptr : mask, px, py, w, h, static_cast<uint8_t>(level), 0);
  else
    view->shadowAlpha = MakeShadowAlpha(alpha, alpha ? nullptr : mask, px, py, w, h, static_cast<uint8_t>(level), 0,
                                        0, layer->shadowRadius, layer->shadowSigma);
  return view->shadowAlpha ? 0 : ERR_ALLOCALPHA;
}

// Draws the part of the cached shadow that falls inside (x, y, w, h). It draws nothing when
// EnsureShadowAlpha has not filled the cache or the rectangles do not meet.
void DrawShadow(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle* dest, int32_t x, int32_t y,
                int32_t w, int32_t h, int32_t dw, int32_t dh, const ClipRegion* clip) {
  int32_t sx, sy, sw, sh;
  GetLayerShadowRect(L, layer, view, &sx, &sy, &sw, &sh);
  if (!view->shadowAlpha) return;
  int32_t rx = x, ry = y, rw = w, rh = h;
  if (!IntersectRect(&rx, &ry, &rw, &rh, sx, sy, sw, sh)) return;
  const int32_t aw = view->shadowAlpha->width, ah = view->shadowAlpha->height;
  // The plain alpha blit below takes no clip region, so under a clip mask the shadow is drawn as
  // an ordinary layer image: a temporary bitmap of the shadow colour with the shadow's alpha
  // channel.
  if (clip && clip->mask) {
    BitmapHandle* tmp = CreateBitmap(aw, ah, 0, nullptr);
    if (!tmp) return;
    FillBitmapRect(tmp, 0, 0, aw, ah, layer->shadowColor & 0xFFFFFF);
    DrawLayerImage(L, tmp, rx - sx, ry - sy, dest, rx, ry, rw, rh, aw, ah, dw, dh, nullptr, view->shadowAlpha, 0,
                   clip);
    DeleteBitmap(tmp);
    return;
  }
  AlphaChannelDraw draw{};
  draw.colour = layer->shadowColor & 0xFFFFFF;
  draw.mode = DRAWALPHA_BLEND;
  // The intensity stays at full because the colour's transparency and the fade are already in the
  // channel; lowering it here would apply them twice.
  draw.intensity = 255;
  BltAlphaChannelClipped(view->shadowAlpha, rx - sx, ry - sy, dest, rx, ry, rw, rh, aw, ah, dw, dh, draw);
}

}  // namespace

// Turns a relative index into an absolute one, so that it stays valid after further pushes: with
// five values on the stack, -1 becomes 5. Positive indices and those at or below -10000 pass
// through unchanged.
int AbsoluteStackIndex(VMState* L, int index) {
  return index < 0 && index > -10000 ? VMGetTop(L) + index + 1 : index;
}

int32_t ParseFilterTable(VMState* L, int tableIndex, FilterSlot slots[kLayerFilterCount], int32_t* error) {
  *error = 0;
  const int table = AbsoluteStackIndex(L, tableIndex);
  VMPushString(L, "filters");
  VMGetTable(L, table);
  const int type = VMGetType(L, -1);
  if (type == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  if (type != VT_TABLE) {
    VMPop(L, 1);
    SetErrorString("filters");
    *error = ERR_TABEXPECTED2;
    return 0;
  }
  const int list = VMGetTop(L);
  // Entries are read from index 0 up to the first nil. Each one is applied as it is parsed, so
  // when a later entry fails, the slots named by earlier ones have already changed.
  for (int32_t i = 0;; ++i) {
    VMRawGetI(L, list, i);
    const int t = VMGetType(L, -1);
    if (t == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    if (t != VT_TABLE) {
      // Removes the bad entry and the list, so the stack is back to its height at the call.
      VMPop(L, 2);
      SetErrorString("filters");
      *error = ERR_TABEXPECTED2;
      return 0;
    }
    const int32_t e = ParseFilterEntry(L, i, slots);
    VMPop(L, 1);
    if (e) {
      VMPop(L, 1);
      *error = e;
      return 0;
    }
  }
  VMPop(L, 1);
  return 1;
}

int32_t EnsureFilteredView(VMState* L, const ovLayer* layer, LayerData* view, bool useFx) {
  // An existing copy is reused whatever the current filter settings are, so it must be freed when
  // those change.
  if (!HasEnabledFilter(layer->filters) || view->bitmap) return 0;
  ViewImages images;
  if (int32_t e = GetViewImages(L, layer, view, &images, useFx)) return e;
  const int32_t w = view->drawWidth, h = view->drawHeight;
  if (w < 1 || h < 1) return 0;
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  // Filters change pixels in place, so they run on a copy cut to the view's part; the object's
  // images may be shown elsewhere too. The view receives the copy only after the filters succeed.
  if (int32_t e = CopyBitmapPart(images.bitmap, images.mask, images.alpha, images.partX, images.partY, w, h, false,
                                 nullptr, nullptr, &bitmap, &mask, &alpha))
    return e;
  if (int32_t e = ApplyLayerFilters(layer->filters, bitmap, mask, alpha, w, h, false)) {
    DeleteLayerImages(bitmap, mask, alpha);
    return e;
  }
  view->bitmap = bitmap;
  view->mask = mask;
  view->alpha = alpha;
  return 0;
}

int32_t GetFilteredLayerBitmaps(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle** bitmap,
                                BitmapHandle** mask, BitmapHandle** alpha, int32_t* width, int32_t* height,
                                bool* objectImages) {
  if (layer->type == OBJ_NOOBJECT) return ERR_WRONGUSAGE;
  // The error is dropped on purpose of the fallback below: without a filtered copy the layer is
  // shown unfiltered. A filtered copy is already cut to the part, hence objectImages is false for
  // it and callers add no offset.
  EnsureFilteredView(L, layer, view, false);
  if (view->bitmap) {
    *bitmap = view->bitmap;
    *mask = view->mask;
    *alpha = view->alpha;
    *width = view->drawWidth;
    *height = view->drawHeight;
    *objectImages = false;
    return 0;
  }
  return GetLayerBitmaps(L, layer, view, bitmap, mask, alpha, width, height, objectImages);
}

// Transforms the content placed inside its border and the whole bordered box, and takes the
// distance between their left edges. The subtraction is done in 64 bits and clamped, so extreme
// bounds cannot overflow.
int32_t GetTransformedInset(const double m[4], int32_t width, int32_t height, int32_t border) {
  int32_t inner = 0, outer = 0;
  GetTransformedBounds(border, border, width, height, m, &inner, nullptr, nullptr, nullptr, 0.5, 0.5);
  GetTransformedBounds(0, 0, GrowClamped(width, border), GrowClamped(height, border), m, &outer, nullptr, nullptr,
                       nullptr, 0.5, 0.5);
  return ClampToInt32(int64_t{inner} - outer);
}

// Gives a usable rectangle even when the images cannot be made, together with the error. As
// borderBitmap stays null in that case, the next call tries again.
int32_t GetLayerBorderRect(VMState* L, const ovLayer* layer, LayerData* view, int32_t* x, int32_t* y, int32_t* w,
                           int32_t* h) {
  int32_t e = 0;
  if (!view->borderBitmap)
    e = MakeLayerBorderImages(L, layer, view, layer->borderColor, layer->borderSize, &view->borderLeft,
                              &view->borderTop, &view->borderWidth, &view->borderHeight, &view->borderBitmap,
                              &view->borderMask, &view->borderAlpha);
  if (!view->borderBitmap) {
    // Without images the border has the size it would have untransformed.
    view->borderLeft = view->borderTop = layer->borderSize;
    view->borderWidth = GrowClamped(view->drawWidth, layer->borderSize);
    view->borderHeight = GrowClamped(view->drawHeight, layer->borderSize);
  }
  *x = AddClamped(view->drawX, -int64_t{view->borderLeft});
  *y = AddClamped(view->drawY, -int64_t{view->borderTop});
  *w = view->borderWidth;
  *h = view->borderHeight;
  return e;
}

// Starts from the border's rectangle when the border is on, building its images if needed, else
// from the view's; then grows it by the blur radius and moves it in the shadow's direction.
void GetLayerShadowRect(VMState* L, const ovLayer* layer, LayerData* view, int32_t* x, int32_t* y, int32_t* w,
                        int32_t* h) {
  int32_t bx = view->drawX, by = view->drawY, bw = view->drawWidth, bh = view->drawHeight;
  if (layer->borderOn) GetLayerBorderRect(L, layer, view, &bx, &by, &bw, &bh);
  // The shadow's picture grows by at most the shape's own size (a larger
  // blur adds nothing), and its rectangle with it.
  const int32_t r = std::clamp(NumberToInt32(layer->shadowRadius), 0, std::max({bw, bh, 0}));
  *x = AddClamped(bx, -int64_t{r});
  *y = AddClamped(by, -int64_t{r});
  *w = GrowClamped(bw, r);
  *h = GrowClamped(bh, r);
  const Display* d = CurrentDisplay;
  const int32_t dx = NumberToInt32(layer->shadowSize * (d ? d->scale_x : 1.0));
  const int32_t dy = NumberToInt32(layer->shadowSize * (d ? d->scale_y : 1.0));
  // Directions run clockwise from 0, straight up, in steps of 45 degrees. The vertical and
  // horizontal shifts are handled apart, so a diagonal takes both: direction 3 with size 10 and a
  // display scale of 1.5 moves the shadow 15 right and 15 down.
  switch (layer->shadowDir) {
    case 0: case 1: case 7: *y = AddClamped(*y, -int64_t{dy}); break;
    case 3: case 4: case 5: *y = AddClamped(*y, dy); break;
    default: break;
  }
  switch (layer->shadowDir) {
    case 1: case 2: case 3: *x = AddClamped(*x, dx); break;
    case 5: case 6: case 7: *x = AddClamped(*x, -int64_t{dx}); break;
    default: break;
  }
}

bool DrawLayerDecorations(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle* dest, int32_t x,
                          int32_t y, int32_t w, int32_t h, int32_t dw, int32_t dh, const ClipRegion* clip) {
  if (layer->shadowOn) {
    int32_t bx, by, bw, bh;
    // The border comes first because EnsureShadowAlpha uses it if it exists; otherwise the cached
    // shadow would have the shape of the bare content.
    if (layer->borderOn && !view->borderBitmap) GetLayerBorderRect(L, layer, view, &bx, &by, &bw, &bh);
    if (EnsureShadowAlpha(L, layer, view)) return false;
    DrawShadow(L, layer, view, dest, x, y, w, h, dw, dh, clip);
  }
  if (layer->borderOn) {
    int32_t bx, by, bw, bh;
    GetLayerBorderRect(L, layer, view, &bx, &by, &bw, &bh);
    int32_t rx = x, ry = y, rw = w, rh = h;
    if (view->borderBitmap && IntersectRect(&rx, &ry, &rw, &rh, bx, by, bw, bh)) {
      // Transparency and fade are combined as an opacity and turned back for the draw call.
      // Transparency 55 gives 200; borderFade 128 makes it 127 * 200 / 255, cut to 99, and 156 is
      // passed on.
      int32_t level = 255 - layer->transparency;
      if (layer->borderFade != 0) level = (layer->borderFade - 1) * level / 255;
      DrawLayerImage(L, view->borderBitmap, rx - bx, ry - by, dest, rx, ry, rw, rh, bw, bh, dw, dh, view->borderMask,
                     view->borderAlpha, 255 - level, clip);
    }
  }
  return true;
}

// A shadow made from these images stays cached, so FreeLayerShadowAlpha has to be called as well
// when the border's shape changes.
void FreeLayerBorderBitmaps(ovLayer* layer) {
  ForEachLayerView(layer, [](LayerData* v) { DeleteLayerImages(v->borderBitmap, v->borderMask, v->borderAlpha); });
}

void FreeLayerShadowAlpha(ovLayer* layer) {
  ForEachLayerView(layer, [](LayerData* v) {
    DeleteAlphaBitmap(v->shadowAlpha);
    // The null is what makes EnsureShadowAlpha build a new channel, and it keeps DrawShadow from
    // using the deleted one.
    v->shadowAlpha = nullptr;
  });
}

}  // namespace ov
