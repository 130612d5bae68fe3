// Layers as objects of their own: an existing object inserted at a chosen
// place in the list, an empty drawable layer, removing a layer, and undoing
// the last layers made from an object.
#include "layers/layer_insert.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/async_draw.h"
#include "graphics/geometry.h"
#include "layers/layer_engine_core.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/draw_tags.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/video_access.h"
#include "plugins/player_links.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// A field of the optional table argument n, or the fallback.
int32_t OptionalTableInt(VMState* L, int n, const char* key, int32_t fallback) {
  // A missing or nil argument gives the fallback before the table is touched. Otherwise value
  // starts as the fallback, so that result stands unless GetTableIntField writes to it.
  if (VMGetTop(L) < n || VMGetType(L, n) == VT_NIL) return fallback;
  int32_t value = fallback;
  GetTableIntField(L, n, key, &value, nullptr);
  return value;
}

// A layer of several frames shows an anim made for it, freed with the
// layer; frame 1 is shown.
int32_t CreateAnimLayer(VMState* L, int32_t x, int32_t y, int32_t w, int32_t h, int32_t frames, uint32_t colour,
                        int32_t planes, bool clear) {
  // The anim exists only for this layer, so releaseMadeAnim is called on both ways out once it has
  // been made; its last argument tells whether the anim reached the screen. A failure in
  // makeFilledAnim returns earlier, with nothing to release.
  const AnimAccess& anims = GetAnimAccess();
  ObjectID anim;
  if (int32_t e = anims.makeFilledAnim(frames, w, h, colour, planes, clear, &anim)) return e;
  if (int32_t e = DrawObjectFrameCore(L, OBJ_ANIM, anim, 0, 0, 0, x, y, 0, 0, 0, nullptr, nullptr, 0, nullptr)) {
    anims.releaseMadeAnim(L, anim, false);
    return e;
  }
  anims.releaseMadeAnim(L, anim, true);
  return 0;
}

}  // namespace

int32_t InsertObjectLayer(VMState* L, BGPic* bgpic, int32_t position, int32_t type, const ObjectID& id, int32_t x,
                          int32_t y, bool noRepaint, bool hidden, ovLayer** out) {
  // Positions count from 1 at the bottom. With three layers, 0 and 9 both become 4, a new top; 2
  // stays 2 and pushes the old second layer up. Negative positions are refused before anything is
  // looked up.
  if (position < 0) return ERR_INVINSERT;
  const int32_t count = CountLayers(bgpic);
  if (position == 0 || position > count + 1) position = count + 1;
  // The insertion itself is told not to repaint, because this function does the one redraw at its
  // end, where noRepaint and hidden are both known.
  const int32_t flags = ADDLAYER_SCALED_VIEW | ADDLAYER_NO_REPAINT | (hidden ? ADDLAYER_HIDDEN : 0);
  switch (type) {
    case OBJ_BRUSH: {
      BrushRecord* brush = nullptr;
      if (int32_t e = GetBrush(L, id, &brush, 0)) return e;
      if (brush->kind == IMAGETYPE_VECTOR && !brush->bitmap) return ERR_BRUSHTYPE;
      // Special coordinates depend on the size of what is shown, so they are resolved here with
      // the brush's width and height; the other types pass x and y on as given.
      x = ResolveXPosition(x, brush->width, 0, 0);
      y = ResolveYPosition(y, brush->height, 0, 0);
      if (int32_t e = InsertImageLayer(L, OBJ_BRUSH, &id, 0, 0, x, y, brush->width, brush->height, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, position, flags, nullptr))
        return e;
      break;
    }
    case OBJ_VIDEO: {
      if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
      if (int32_t e = GetVideoAccess().insertFrameLayer(L, id, x, y, position, flags)) return e;
      break;
    }
    // An anim shows its first frame; a text object lies at its own offset
    // from the position, as it does when shown.
    case OBJ_ANIM:
    case OBJ_TEXTOBJECT: {
      DrawTagsTransform transform;
      DrawTagsStyle style;
      InitDrawTagsTransform(&transform);
      InitDrawTagsStyle(&style);
      // DrawObjectFrameCore has no position parameter, so the place in the list travels in the
      // style; AddLayer lets a positive insert_position override its own position argument.
      style.insert_position = position;
      // With layers on, the flag that skips the blit hides the new layer.
      const uint32_t drawFlags = DRAWOBJ_NO_DIRECT_LAYER | (hidden ? DRAWOBJ_NO_BLIT : 0u);
      if (int32_t e = DrawObjectFrameCore(L, type, id, 0, 0, 0, x, y, 0, 0, 0, &transform, &style, drawFlags,
                                          nullptr))
        return e;
      break;
    }
    default: return ERR_WRONGUSAGE;
  }
  // The clamped position is still the new layer's index, since inserting there moved only the
  // layers from that place upwards. This lookup is how the caller's out pointer and the redraw get
  // the layer.
  ovLayer* layer = GetLayerByIndex(bgpic, position);
  if (!layer) return ERR_LAYERRANGE;
  if (!noRepaint && !hidden) RedrawLayer(L, layer, 0);
  if (out) *out = layer;
  return 0;
}

int32_t RemoveLayerByObject(VMState* L, int32_t type, const ObjectID& id, int32_t n, bool noRepaint, int32_t* x,
                            int32_t* y, int32_t* w, int32_t* h) {
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  if (n < 1) return 0;
  for (ovLayer* l = LastLayer(bgpic); l; l = PrevLayer(l)) {
    // The search runs from the top, and n drops only for a layer that matches both type and
    // createdFrom, because the tests before it short-circuit. With n = 2 the first match leaves 1
    // and is passed over; the second leaves 0 and is removed.
    if (l->type != type || !(l->createdFrom == id) || --n > 0) continue;
    // Only the layer about to go is tested; asynchronous draws on other layers do not stop the
    // removal.
    if (IsUsedByAsyncDraw(l)) return ERR_REMADLAYER;
    DeleteLayer(L, bgpic, l, noRepaint, x, y, w, h, nullptr);
    bgpic->layers_changed = 1;
    return 0;
  }
  return 0;
}

int32_t InsertLayerCommand(VMState* L) {
  CheckArgs(L, 5, 6, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  int32_t position = 0;
  if (int32_t e = GetLayerArg(L, 1, bgpic, &position)) return e;
  const int32_t type = IntegerArg(L, 2);
  ObjectID id;
  GetObjectIDArg(&id, L, 3);
  const int32_t x = IntegerArg(L, 4), y = IntegerArg(L, 5);
  const bool hidden = OptionalIntegerArg(L, 6, 0) != 0;
  return InsertObjectLayer(L, bgpic, position, type, id, x, y, false, hidden, nullptr);
}

int32_t CreateLayerCommand(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2);
  const int32_t w = IntegerArg(L, 3), h = IntegerArg(L, 4);
  if (VMGetTop(L) >= 5 && VMGetType(L, 5) != VT_NIL) CheckArgTable(L, 5);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  const bool alpha = OptionalTableInt(L, 5, "alphachannel", 0) != 0;
  const bool mask = OptionalTableInt(L, 5, "mask", 0) != 0;
  const bool clear = OptionalTableInt(L, 5, "clear", 0) != 0;
  const int32_t frames = OptionalTableInt(L, 5, "frames", 0);
  uint32_t colour = 0;
  if (VMGetTop(L) >= 5 && VMGetType(L, 5) != VT_NIL) GetTableUIntField(L, 5, "color", &colour, nullptr);
  // Mask and alpha channel exclude each other. A positive frame count takes the anim path, with
  // planes 1 for a mask, 2 for alpha and 0 for neither; the default of 0 frames makes a brush
  // layer instead.
  if (frames < 0 || (alpha && mask)) return ERR_WRONGUSAGE;
  if (frames > 0) return CreateAnimLayer(L, x, y, w, h, frames, colour, mask ? 1 : alpha ? 2 : 0, clear);
  ObjectID id{0, reinterpret_cast<void*>(1)};
  if (int32_t e = CreateBrushObject(&id, w, h, colour, mask, alpha, clear, false, false, CurrentDisplay)) return e;
  // Until the layer exists nothing else refers to the new brush, so a failed display has to free
  // it here.
  if (int32_t e = DisplayBrushCore(L, id, x, y, 0)) {
    FreeBrushByID(L, id, false);
    return e;
  }
  BrushRecord* brush = nullptr;
  // Marked only after the brush is on display, so the failure path above deals with an ordinary
  // brush. DeleteLayer later runs the purge of layer-owned brushes for brush layers.
  if (GetBrush(L, id, &brush, 0) == 0) brush->layer_owned = 1;
  return 0;
}

int32_t RemoveLayerCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  if (IsUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
  // Unless output goes to a BGPic, the area is collected as dirty rectangles and refreshed once
  // after the layer is gone. The list is cleared first so that older rectangles do not join this
  // refresh. With BGPic output, DeleteLayer gets no list and redraws directly.
  const bool collect = CurrentDisplay->output_kind != OUTPUT_BGPIC;
  DirtyRectList* pending = PendingRects();
  if (collect) ClearDirtyRects(pending);
  DeleteLayer(L, bgpic, layer, false, nullptr, nullptr, nullptr, nullptr, collect ? pending : nullptr);
  if (collect) {
    MergeDirtyRects(pending);
    RefreshDirtyRects(L, pending);
  }
  bgpic->layers_changed = 1;
  return 0;
}

int32_t UndoCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  const int32_t type = IntegerArg(L, 1);
  ObjectID id{};
  // Without an object argument the id stays zeroed and is compared as such. Level defaults to 1,
  // the topmost matching layer, and noRepaint to off.
  if (VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL) GetObjectIDArg(&id, L, 2);
  const int32_t level = OptionalIntegerArg(L, 3, 1);
  const bool noRepaint = OptionalIntegerArg(L, 4, 0) != 0;
  bgpic->layers_changed = 1;
  return RemoveLayerByObject(L, type, id, level, noRepaint, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ov
