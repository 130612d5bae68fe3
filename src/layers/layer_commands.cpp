/*
 * Implements the script commands that switch layers on and off, reorder, show, name, inspect and
 * free them, and operate the videos and anims they show. A command usually runs the common checks
 * to get the picture, turns its layer argument into a 1-based position and then a layer, changes
 * the list or the layer, and has the affected area repainted. Position 1 is the bottom of the
 * list, and the last layer is drawn on top. Changes that alter the composed picture also set
 * layers_changed on it. One dirty rectangle list is shared for collecting repaints, so it has to
 * be created when the group opens and cleared before each use.
 */
#include "layers/layer_commands.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "layers/collision.h"
#include "layers/layer_drawing.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_insert.h"
#include "layers/layer_moves.h"
#include "layers/layer_styles.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/output_target.h"
#include "pictures/video_access.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Shared by ShowHideLayerCore and by callers of PendingRects; its contents last only until the
// next user clears it.
DirtyRectList g_pending{};

// Both layers' bounds on the picture: a pair wholly beside it is not
// repainted.
bool BoundsOnPicture(const BGPic* bgpic, const ovLayer* l) {
  int32_t x, y, w, h;
  GetLayerBounds(l, l->displayedView, &x, &y, &w, &h);
  // Edges that merely touch do not count: a layer at x -10 with width 10 ends at 0 and is off the
  // picture.
  return x < bgpic->display_width && y < bgpic->display_height && x + w > 0 && y + h > 0;
}

// Exchanges two list nodes by relinking, so pointers to the layers stay valid. The neighbours are
// written without null checks, which requires a node on both sides of each layer, even at the ends
// of the list.
void Swap(ovLayer* a, ovLayer* b) {
  if (a == b) return;
  // Swapping neighbours is moving the lower above the upper.
  if (a->next == b || b->next == a) {
    // The general exchange below would make neighbours point at themselves, so the pair is first
    // sorted into lower and upper and then relinked between the two outer nodes.
    ovLayer* lower = a->next == b ? a : b;
    ovLayer* upper = lower == a ? b : a;
    ovLayer* before = lower->prev;
    ovLayer* after = upper->next;
    before->next = upper;
    upper->prev = before;
    upper->next = lower;
    lower->prev = upper;
    lower->next = after;
    after->prev = lower;
    return;
  }
  // All four neighbours are read before the first write, since the writes overwrite the links they
  // come from.
  ovLayer *ap = a->prev, *an = a->next, *bp = b->prev, *bn = b->next;
  ap->next = b;
  an->prev = b;
  b->prev = ap;
  b->next = an;
  bp->next = a;
  bn->prev = a;
  a->prev = bp;
  a->next = bn;
}

// Takes positions and looks up both layers before swapping, so a bad position leaves the list as
// it was.
int32_t SwapLayersCore(VMState* L, BGPic* bgpic, int32_t a, int32_t b) {
  ovLayer* la = GetLayerByIndex(bgpic, a);
  ovLayer* lb = GetLayerByIndex(bgpic, b);
  if (!la || !lb) return ERR_LAYERRANGE;
  bgpic->layers_changed = 1;
  Swap(la, lb);
  // A new order can only show where the two layers overlap, so if either one lies off the picture
  // there is nothing to repaint.
  if (!BoundsOnPicture(bgpic, la) || !BoundsOnPicture(bgpic, lb)) return 0;
  int32_t x, y, w, h, x2, y2, w2, h2;
  GetLayerBounds(la, la->displayedView, &x, &y, &w, &h);
  GetLayerBounds(lb, lb->displayedView, &x2, &y2, &w2, &h2);
  // One rectangle around both layers is repainted: bounds of 0 to 10 and 50 to 60 across give 0 to
  // 60.
  UnionRect(&x, &y, &w, &h, x2, y2, w2, h2);
  InvalidateDisplayRect(L, x, y, w, h);
  return 0;
}

// Showing and hiding share one path: the flag is changed and SetLayerPosition then works out the
// repaint. Only showing reads coordinates; hiding leaves both at the marker for the present
// position.
int32_t ShowHideLayerCore(VMState* L, bool hide) {
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  int32_t x = USELAYERPOSITION, y = USELAYERPOSITION;
  if (!hide) {
    const LayerData* src = layer->sourceView;
    if (VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL) {
      x = NumberToInt32(CheckArgNumber(L, 2));
      // The marker has to reach SetLayerPosition unchanged, so it must not be resolved as if it
      // were a coordinate.
      if (x != USELAYERPOSITION) x = ResolveXPosition(x, src->width, 0, layer->anchorX);
    }
    if (VMGetTop(L) >= 3 && VMGetType(L, 3) != VT_NIL) {
      y = NumberToInt32(CheckArgNumber(L, 3));
      if (y != USELAYERPOSITION) y = ResolveYPosition(y, src->height, 0, layer->anchorY);
    }
  }
  // Kept so that a failed positioning can put the visibility back.
  const int32_t wasHidden = layer->hidden;
  layer->hidden = hide ? 1 : 0;
  const Display* d = CurrentDisplay;
  // The display exists here, because the layer check above fails without one. While a picture is
  // the output no rectangles are collected, and SetLayerPosition gets a null list.
  const bool collect = d->output_kind != OUTPUT_BGPIC;
  if (collect) ClearDirtyRects(&g_pending);
  // The hidden flag is already set at this point, so positioning works with the new state. On
  // failure layers_changed is not touched either.
  if (int32_t e = SetLayerPosition(L, layer, nullptr, x, y, false, 0, collect ? &g_pending : nullptr)) {
    layer->hidden = wasHidden;
    return e;
  }
  if (collect) {
    // Merging comes first, so that old and new areas that can be joined are not refreshed
    // separately.
    MergeDirtyRects(&g_pending);
    RefreshDirtyRects(L, &g_pending);
  }
  bgpic->layers_changed = 1;
  return 0;
}

// --- commands ---

int32_t EnableLayers(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = CurrentDisplay;
  if (!d) return ERR_NOLAYERS;
  return EnableLayersCore(d);
}

int32_t DisableLayers(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = CurrentDisplay;
  if (!d) return ERR_NOLAYERS;
  // These checks all come before the videos are stopped, so a refused call leaves playback as it
  // was.
  if (HasAsyncDrawForDisplay(d)) return ERR_LAYERSWITCH;
  if (d->output_kind != OUTPUT_DISPLAY) return ERR_LAYERSON;
  if (d->layer_scale) return ERR_NODISLAYERS;
  // A transition still running in a layer would lose its layer.
  if (*AsyncDrawListHead() != nullptr) return ERR_LAYERSWITCH;
  // The layers stay for a later EnableLayers; the videos playing into them
  // stop (one stopped already answers so, which is no failure here).
  if (d->bgpic)
    for (ovLayer* l = FirstLayer(d->bgpic); l; l = NextLayer(l))
      if (l->type == OBJ_VIDEO) GetVideoAccess().layerOperation(L, l, l->object, VIDEOLAYER_STOP, 0);
  d->layers_on = 0;
  return 0;
}

// The common checks, then two layer arguments as positions.
int32_t TwoLayerArgs(VMState* L, BGPic** bgpic, int32_t* a, int32_t* b) {
  // Both arguments may be numbers or names; the second is also resolved to a position, which lets
  // SetLayerZPos accept a layer name as its target.
  CheckArgs(L, 2, 2, 0, 0);
  if (int32_t e = CommonChecks(bgpic)) return e;
  if (int32_t e = GetLayerArg(L, 1, *bgpic, a)) return e;
  return GetLayerArg(L, 2, *bgpic, b);
}

int32_t SwapLayers(VMState* L) {
  BGPic* bgpic = nullptr;
  int32_t a = 0, b = 0;
  if (int32_t e = TwoLayerArgs(L, &bgpic, &a, &b)) return e;
  // Compared after resolving, so naming one layer by number and again by name is refused too.
  if (a == b) return ERR_WRONGUSAGE;
  return SwapLayersCore(L, bgpic, a, b);
}

int32_t ShowLayer(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  return ShowHideLayerCore(L, false);
}

int32_t HideLayer(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  return ShowHideLayerCore(L, true);
}

int32_t FreeLayers(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  // An omitted or nil argument means keep: the layers' look stays on the background. Only the
  // number 0 drops it.
  const bool keep = VMGetTop(L) >= 1 && VMGetType(L, 1) != VT_NIL ? CheckArgNumber(L, 1) != 0 : true;
  // A draw still running in a layer would be left with a freed layer.
  if (AnyLayerUsedByAsyncDraw(bgpic)) return ERR_REMADLAYER;
  Display* d = CurrentDisplay;
  // A selected picture other than the display's own is not composed in the display's buffers, so
  // its layers can be freed but not kept as part of a background.
  if (d->output_kind == OUTPUT_BGPIC && bgpic != d->bgpic) {
    if (keep) return ERR_WRONGUSAGE;
    FreeLayerList(L, bgpic, true, true);
    bgpic->layers_changed = 1;
    return 0;
  }
  const int32_t w = bgpic->display_width, h = bgpic->display_height;
  if (keep && d->back_buffer && d->background_buffer && w > 0 && h > 0) {
    // This has to happen while the layers still exist. Sprites are left out, since anything drawn
    // here is then copied into the background and stays there.
    RedrawLayers(L, d, bgpic, d->back_buffer, 0, 0, w, h, REDRAWLAYERS_NO_SPRITES);
    BltBitmap(d->back_buffer, 0, 0, d->background_buffer, 0, 0, w, h);
  }
  FreeLayerList(L, bgpic, true, true);
  // When the layers were kept, the background now looks as they did. Otherwise the whole area
  // needs repainting, at once on the display or later through the dirty list.
  if (!keep) {
    if (d->output_kind == OUTPUT_DISPLAY) RefreshDisplayRect(L, 0, 0, w, h);
    else SetAllDirty(&d->dirty_rects);
  }
  bgpic->layers_changed = 1;
  return 0;
}

int32_t NextFrame(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  if (layer->type != OBJ_ANIM) return ERR_NOANMLAYER;
  const int32_t x = OptionalIntegerArg(L, 2, USELAYERPOSITION);
  const int32_t y = OptionalIntegerArg(L, 3, USELAYERPOSITION);
  const int32_t frame = OptionalIntegerArg(L, 4, 0);
  return SetLayerPosAndFrame(L, layer, x, y, frame, false);
}

// The anim a layer shows gets frames inserted or removed on the layer's
// own copy; the layer keeps showing the same picture where it stays.
int32_t ModifyLayerFrames(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  if (layer->type != OBJ_ANIM) return ERR_NOANMLAYER;
  const int32_t count = CheckArgInteger(L, 2);
  const int32_t position = OptionalIntegerArg(L, 3, 0);
  const AnimAccess& anims = GetAnimAccess();
  // A copy is passed, so the layer's object is replaced only after the call has succeeded.
  ObjectID shown = layer->object;
  int32_t index = 0;
  if (int32_t e = anims.modifyLayerFrames(L, layer, &shown, count, position, &index)) return e;
  layer->object = shown;
  const int32_t old = layer->transformedView->frame;
  int32_t frame = old;
  bool gone = false;
  // Frames put in at or before the shown one push it back: frame 4 with 3 frames inserted at index
  // 2 becomes frame 7.
  if (count > 0 && old >= index) frame = old + count;
  if (count < 0 && old >= index) {
    // With count -3 at index 2, frames 2 to 4 go. A shown frame 4 is below 2 + 3 and is gone, so
    // the layer falls back to 0; a shown frame 6 becomes 3.
    gone = old < index - count;
    frame = gone ? 0 : old + count;
  }
  // Computed once before the loop, so that the views all get the same total rather than each
  // adding count to its own.
  const int32_t frames = layer->transformedView->frameCount + count;
  for (LayerData* v : {layer->sourceView, layer->transformedView, layer->displayedView}) {
    if (!v) continue;
    v->frame = frame;
    v->frameCount = frames;
  }
  // Only when the shown frame itself was removed does another picture have to be loaded; otherwise
  // just the numbering changed.
  if (gone) return SetAnimLayerFrame(L, layer, 0, true);
  return 0;
}

int32_t SetLayerName(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  const int32_t position = NumberToInt32(CheckArgNumber(L, 1));
  const char* name = CheckArgString(L, 2, nullptr);
  // This command takes the layer by number only, and zero or a negative number means the topmost
  // layer.
  ovLayer* layer = position > 0 ? GetLayerByIndex(bgpic, position) : LastLayer(bgpic);
  if (!layer) return ERR_LAYERRANGE;
  // An empty name removes the present one and skips the checks for a new name.
  if (!name[0]) {
    OSFree(layer->name);
    layer->name = nullptr;
    return 0;
  }
  return SetLayerNameChecked(bgpic, layer, name);
}

int32_t DumpLayers(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  const int32_t which = OptionalIntegerArg(L, 1, 0);
  PrintF("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(ovLayer): %zu\nLayers: %d\n", bgpic->header.id_number,
         bgpic->header.id_pointer, sizeof(ovLayer), CountLayers(bgpic));
  int32_t n = 1;
  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l), ++n) {
    // 1 selects the transformed view, 2 the displayed view, and any other number the source view.
    const LayerData* v = which == 1 ? l->transformedView : which == 2 ? l->displayedView : l->sourceView;
    // A type outside the name table, or one without an entry, is printed with an empty name.
    const char* type = l->type >= 0 && l->type < static_cast<int32_t>(ObjectTypeNames.size()) &&
                               ObjectTypeNames[static_cast<size_t>(l->type)]
                           ? ObjectTypeNames[static_cast<size_t>(l->type)]
                           : "";
    PrintF("(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - Visible: %d\n",
           n, type, l->object.number, l->object.pointer, l->name ? l->name : "", v->x, v->drawX, v->y, v->drawY,
           v->width, v->drawWidth, v->height, v->drawHeight, l->hidden ? 0 : 1);
  }
  return 0;
}

int32_t LayerExists(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  const char* name = CheckArgString(L, 1, nullptr);
  VMPushNumber(L, FindLayerByName(bgpic, name, nullptr) ? 1 : 0);
  return 1;
}

int32_t SetLayerZPos(VMState* L) {
  BGPic* bgpic = nullptr;
  int32_t a = 0, p = 0;
  if (int32_t e = TwoLayerArgs(L, &bgpic, &a, &p)) return e;
  // Position 0 is let through, because SetLayerListPosition reads it as the top of the list.
  if (a == p || p < 0) return ERR_WRONGUSAGE;
  ovLayer* layer = GetLayerByIndex(bgpic, a);
  if (!layer) return ERR_LAYERRANGE;
  // False means the layer was already there, so neither the changed flag nor a repaint is needed.
  if (SetLayerListPosition(bgpic, layer, p)) {
    bgpic->layers_changed = 1;
    RedrawLayer(L, layer, 0);
  }
  return 0;
}

int32_t TranslateLayer(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  const int32_t dx = NumberToInt32(CheckArgNumber(L, 2)), dy = NumberToInt32(CheckArgNumber(L, 3));
  return SetLayerPosition(L, layer, nullptr, dx, dy, false, 3, nullptr);
}

int32_t GetLayerAtPos(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  int32_t x = NumberToInt32(CheckArgNumber(L, 1)), y = NumberToInt32(CheckArgNumber(L, 2));
  const Display* d = CurrentDisplay;
  // Layers are compared in their displayed size, so the script's point is scaled first: with a
  // factor of 2, x 50 is tested as 100.
  if (d->layer_scale && d->scaled_width && d->scaled_height) {
    x = NumberToInt32(x * d->scale_x);
    y = NumberToInt32(y * d->scale_y);
  }
  int32_t n = CountLayers(bgpic);
  // Walking from the top down makes the uppermost layer win; n counts down alongside and stays the
  // layer's position.
  for (ovLayer* l = LastLayer(bgpic); l; l = PrevLayer(l), --n) {
    const LayerData* v = l->displayedView;
    // The drawn rectangle alone decides, without looking at masks. Left and top edges belong to
    // the layer, right and bottom edges do not: x 10 with width 5 covers 10 to 14.
    if (v->drawX <= x && x < v->drawX + v->drawWidth && v->drawY <= y && y < v->drawY + v->drawHeight) {
      VMPushNumber(L, n);
      VMPushString(L, l->name ? l->name : "");
      return 2;
    }
  }
  VMPushNumber(L, 0);
  VMPushString(L, "");
  return 2;
}

// Exchanges the layer with the one at the end instead of shifting those between: bringing B to the
// front of A B C D gives A D C B.
int32_t LayerToEnd(VMState* L, bool front) {
  CheckArgs(L, 1, 1, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  int32_t a = 0;
  if (int32_t e = GetLayerArg(L, 1, bgpic, &a)) return e;
  const int32_t end = front ? CountLayers(bgpic) : 1;
  if (a == end) return 0;
  return SwapLayersCore(L, bgpic, a, end);
}
int32_t LayerToFront(VMState* L) { return LayerToEnd(L, true); }
int32_t LayerToBack(VMState* L) { return LayerToEnd(L, false); }

// The video operation on the video a VIDEO layer shows; the second
// argument is read once the layer is known to show one.
int32_t MediaCommand(VMState* L, int maxArgs, int32_t operation) {
  // maxArgs also tells whether the operation has an argument: with 1 no second argument is read
  // and 0 is passed on.
  CheckArgs(L, 1, maxArgs, 0, 0);
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  if (layer->type != OBJ_VIDEO) return ERR_BADLAYERTYPE;
  int32_t argument = 0;
  // A volume is a number or a percentage of 64.
  if (operation == VIDEOLAYER_VOLUME) argument = IntegerOrPercentArg(L, 2, 64);
  else if (maxArgs > 1) argument = CheckArgInteger(L, 2);
  return GetVideoAccess().layerOperation(L, layer, layer->object, operation, argument);
}
int32_t PlayLayer(VMState* L) { return MediaCommand(L, 1, VIDEOLAYER_PLAY); }
int32_t StopLayer(VMState* L) { return MediaCommand(L, 1, VIDEOLAYER_STOP); }
int32_t PauseLayer(VMState* L) { return MediaCommand(L, 1, VIDEOLAYER_PAUSE); }
int32_t ResumeLayer(VMState* L) { return MediaCommand(L, 1, VIDEOLAYER_RESUME); }
int32_t SeekLayer(VMState* L) { return MediaCommand(L, 2, VIDEOLAYER_SEEK); }
int32_t SetLayerVolume(VMState* L) { return MediaCommand(L, 2, VIDEOLAYER_VOLUME); }

// In the group's order.
const CommandEntry kLayersCommands[] = {
    {"Undo", UndoCommand},
    {"EnableLayers", EnableLayers},
    {"DisableLayers", DisableLayers},
    {"SwapLayers", SwapLayers},
    {"InsertLayer", InsertLayerCommand},
    {"ShowLayer", ShowLayer},
    {"HideLayer", HideLayer},
    {"RemoveLayer", RemoveLayerCommand},
    {"SetLayerTransparency", SetLayerTransparencyCommand},
    {"SetLayerLight", SetLayerTintCommand},
    {"SetLayerTint", SetLayerTintCommand},
    {"AddMove", AddMoveCmd},
    {"ClearMove", ClearMoveCmd},
    {"DoMove", DoMoveCmd},
    {"FreeLayers", FreeLayers},
    {"NextFrame", NextFrame},
    {"SetLayerName", SetLayerName},
    {"Collision", CollisionCmd},
    {"DumpLayers", DumpLayers},
    {"ScaleLayer", ScaleLayerCommand},
    {"RotateLayer", RotateLayerCommand},
    {"SetLayerStyle", SetLayerStyleCommand},
    {"GetLayerStyle", GetLayerStyleCommand},
    {"TransformLayer", TransformLayerCommand},
    {"SetLayerAnchor", SetLayerAnchorCommand},
    {"LayerExists", LayerExists},
    {"SetLayerZPos", SetLayerZPos},
    {"TranslateLayer", TranslateLayer},
    {"SelectLayer", SelectLayerCommand},
    {"CreateLayer", CreateLayerCommand},
    {"ModifyLayerFrames", ModifyLayerFrames},
    {"GetLayerAtPos", GetLayerAtPos},
    {"SetLayerShadow", SetLayerShadowCommand},
    {"SetLayerFilter", SetLayerFilterCommand},
    {"SetLayerBorder", SetLayerBorderCommand},
    {"LayerToFront", LayerToFront},
    {"LayerToBack", LayerToBack},
    {"PlayLayer", PlayLayer},
    {"StopLayer", StopLayer},
    {"PauseLayer", PauseLayer},
    {"ResumeLayer", ResumeLayer},
    {"SeekLayer", SeekLayer},
    {"SetLayerVolume", SetLayerVolume},
    {nullptr, nullptr},
};

}  // namespace

// 1 when the layer moved.
bool SetLayerListPosition(BGPic* bgpic, ovLayer* layer, int32_t position) {
  // Positions count from 1 at the bottom; 0 or anything from the layer count upwards means the
  // top.
  const int32_t count = CountLayers(bgpic);
  const int32_t current = GetLayerIndexIn(bgpic, layer);
  if (position == 1) {
    if (current == 1) return false;
    UnlinkLayer(layer);
    // A null predecessor puts the layer at the very start of the list, which is the bottom.
    LinkLayerAfter(bgpic, nullptr, layer);
    return true;
  }
  if (position == 0 || position >= count) {
    if (current == count) return false;
    UnlinkLayer(layer);
    // LastLayer is asked after unlinking, so it cannot return the layer being moved.
    LinkLayerAfter(bgpic, LastLayer(bgpic), layer);
    return true;
  }
  if (position == current) return false;
  // Looked up before unlinking, as positions above the layer drop by one once it is out.
  ovLayer* anchor = GetLayerByIndex(bgpic, position);
  UnlinkLayer(layer);
  // In A B C D E, moving B to 4 links it after D and gives A C D B E. Moving D to 2 links it after
  // A, the layer before B, and gives A D B C E.
  if (position > current) LinkLayerAfter(bgpic, anchor, layer);
  else LinkLayerAfter(bgpic, PrevLayer(anchor), layer);
  return true;
}

// The checks every layer command makes first; the picture whose layers it
// works on.
int32_t CommonChecks(BGPic** out) {
  Display* d = CurrentDisplay;
  if (!d) return ERR_NOLAYERS;
  switch (d->output_kind) {
    // A selection is accepted only with a double buffer; otherwise the error tells whether an anim
    // or a brush is in the way.
    case OUTPUT_SELECTION:
      if (!d->double_buffer) {
        const BGPic* t = CurrentOutputTarget();
        return t && t->selected_type == OBJ_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
      }
      break;
    case OUTPUT_MASK: return ERR_SELECTMASK;
    case OUTPUT_ALPHA: return ERR_SELECTALPHACHANNEL;
    default: break;
  }
  // Tested after the output kind, so a selected brush or mask is reported as such and not as
  // layers being off.
  if (!d->layers_on) return ERR_NOLAYERS;
  *out = CurrentOutputTarget();
  return *out ? 0 : ERR_NOLAYERS;
}

// GetLayerArg does not range-check numbers, so a position without a layer is caught here.
int32_t ResolveLayerArg(VMState* L, int n, const BGPic* bgpic, ovLayer** out) {
  int32_t position = 0;
  if (int32_t e = GetLayerArg(L, n, bgpic, &position)) return e;
  *out = GetLayerByIndex(bgpic, position);
  return *out ? 0 : ERR_LAYERRANGE;
}

// The common checks, then the layer argument n names.
int32_t CheckedLayerArg(VMState* L, int n, BGPic** bgpic, ovLayer** layer) {
  if (int32_t e = CommonChecks(bgpic)) return e;
  return ResolveLayerArg(L, n, *bgpic, layer);
}

// Looser than CheckedLayerArg: it needs layers on and an output target, but does not refuse a
// selected brush, mask or alpha channel.
int32_t OutputLayerArg(VMState* L, int n, ovLayer** layer) {
  const Display* d = CurrentDisplay;
  const BGPic* bgpic = CurrentOutputTarget();
  if (!d || !d->layers_on || !bgpic) return ERR_NOLAYERS;
  return ResolveLayerArg(L, n, bgpic, layer);
}

// A layer argument as a position: numbers are taken as they are, names
// looked up.
int32_t GetLayerArg(VMState* L, int n, const BGPic* bgpic, int32_t* position) {
  if (VMGetType(L, n) == VT_NUMBER) {
    *position = NumberToInt32(VMToNumber(L, n));
    return 0;
  }
  // The value's type decides, so a string of digits is looked up as a name and not used as a
  // position.
  if (VMGetType(L, n) == VT_STRING) {
    const char* name = VMToString(L, n);
    if (!FindLayerByName(bgpic, name, position)) {
      // Recorded so that the error message can quote the name that was not found.
      SetErrorString(name);
      return ERR_FINDLAYER;
    }
    return 0;
  }
  SetErrorNumber(n);
  return ERR_STRORNUM;
}

DirtyRectList* PendingRects() { return &g_pending; }

int32_t LayerCommandChecks(BGPic** out) { return CommonChecks(out); }

int32_t OpenLayersLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "layers", kLayersCommands)) return e;
  if (int32_t e = RegisterObjectList(MoveListHead())) return e;
  InstallLayerEngine();
  // The test lets the group be opened again without replacing a list that already exists.
  if (!g_pending.rects && MakeDirtyRectList(&g_pending, kDirtyRectCapacity)) return ERR_MEM;
  return 0;
}

// Releases what outlives single commands: the move lists, the shared dirty list and the scratch
// picture used for blending.
void CloseLayersLib() {
  FreeAllMoveLists();
  FreeDirtyRectList(&g_pending);
  FreeLayerScratch();
}

}  // namespace ov
