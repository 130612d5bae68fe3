/*
 * Script commands for the mouse pointer, clip regions, refresh blocks, pens, picture probes and
 * draw tag defaults, plus the hooks through which other modules reach this code.
 * InstallGraphicsPictureLinks registers the command table, the callbacks and the attribute
 * answerers. Commands that act on a display fetch the current one through NeedDisplay and return
 * an error code or the number of values pushed. Pointers and clip regions may still be in use when
 * freed: a pointer shown by a display or a region used by a layer is marked pending rather than
 * deleted.
 */
#include "pictures/graphics_commands.h"

#include <cmath>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "graphics/argb_arrays.h"
#include "graphics/async_draw.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/clip_regions.h"
#include "graphics/geometry.h"
#include "graphics/graphics_group.h"
#include "graphics/pointer_images.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "pictures/picture_cache.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Assumed for pointers without a picture of their own, both in placing them and in their records.
constexpr int32_t kStandardPointerSize = 16;
constexpr uint32_t kForceRefreshBlocks = 0x400000;  // display flag: refresh blocks always forced

bool HasArg(VMState* L, int n) { return n <= VMGetTop(L) && VMGetType(L, n) != VT_NIL; }

int32_t NeedDisplay(Display** out) {
  *out = CurrentDisplay;
  if (*out != nullptr) return 0;
  SetErrorNumber(1);
  return ERR_FINDDISPLAY;
}

bool IsOpen(const Display* d) { return d->state == DISPSTATE_OPEN; }
bool RecordingActive() {
  const DisplayServices& s = GetDisplayServices();
  return s.recording_active != nullptr && s.recording_active();
}
// A factor of 0 is read as no scaling; multiplying by it would send each position to the corner.
double ScaleOf(double factor) { return factor != 0.0 ? factor : 1.0; }

// Only an automatic identifier gives the script a result: the record's address, which then serves
// as the identifier. A numbered object returns 0 results.
int32_t PushNewID(VMState* L, const NewObjectID& id, void* record) {
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, record);
  return 1;
}

// ---- pointers ----------------------------------------------------------------

bool ShownByAnyDisplay(const PointerImage* pointer) {
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    if (d->pointer_image == pointer) return true;
  }
  return false;
}

void FreePlatformPointer(void* platform_pointer) { DispFreePointer(platform_pointer, 0); }

// Frees the pointer, or keeps it pending while a display shows it.
int32_t FreePointerCore(VMState* L, const ObjectID& id, bool report) {
  // report decides whether a missing pointer is an error; CreatePointer passes false because the
  // number may be unused.
  PointerImage* pointer = nullptr;
  if (int32_t e = FindPointer(id, &pointer, 0)) return report ? e : 0;
  if (ShownByAnyDisplay(pointer)) {
    // The record must outlive the displays that point to it; SetPointer purges it once none does.
    MarkPendingFree(pointer);
    return 0;
  }
  // Unlinked first so the list does not hold freed memory.
  UnlinkPointerImage(pointer);
  FreePointerData(L, pointer);
  return 0;
}

int32_t MovePointer(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  if (RecordingActive()) return 0;
  const PointerImage* p = d->pointer_image;
  const int32_t w = p != nullptr ? p->width : kStandardPointerSize;
  const int32_t h = p != nullptr ? p->height : kStandardPointerSize;
  const int32_t x = ResolveXPosition(IntegerArg(L, 1), w, 0, 0.0);
  const int32_t y = ResolveYPosition(IntegerArg(L, 2), h, 0, 0.0);
  if (IsOpen(d)) {
    // Script positions are scaled to the window: x 100 with scale_x 1.5 becomes 150, and stays 100
    // when scale_x is 0.
    DispMovePointer(d, NumberToInt32(x * ScaleOf(d->scale_x)), NumberToInt32(y * ScaleOf(d->scale_y)));
  }
  return 0;
}

int32_t ShowHide(VMState* L, int32_t show) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  // A display recording draws its own pointer; it is not connected to this
  // player's displays, so the window's pointer is what changes.
  d->pointer_hidden = show ? 0 : 1;
  // The hidden state is stored for a closed display too; the platform is called just for an open
  // one.
  if (IsOpen(d)) DispShowHidePointer(d, show);
  return 0;
}
int32_t HidePointer(VMState* L) { return ShowHide(L, 0); }
int32_t ShowPointer(VMState* L) { return ShowHide(L, 1); }

int32_t SetPointer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  PointerImage* pointer = nullptr;
  if (int32_t e = FindPointer(id, &pointer, 0)) return e;
  d->pointer_hidden = 0;
  d->pointer_image = pointer;
  if (IsOpen(d)) DispSetPointer(d, pointer->platform_pointer, pointer->kind);
  // Runs after the new image is stored, so a pending pointer this display just gave up no longer
  // counts as shown on it.
  PurgePendingPointers(L, ShownByAnyDisplay);
  return 0;
}

// The picture a pointer is made from.
struct PointerSource {
  // Borrowed from the brush or sprite, so not freed here; a null bitmap means a standard pointer
  // without a picture.
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t width = 0, height = 0;
};

// Negative or absent gives the centre and large values the last pixel: for size 32, -1 becomes 16,
// 40 becomes 31 and 5 stays 5.
int32_t HotSpot(VMState* L, int n, int32_t size) {
  const int32_t v = OptionalIntegerArg(L, n, -1);
  if (v < 0) return size / 2;
  return v >= size ? size - 1 : v;
}

int32_t CreatePointer(VMState* L) {
  CheckArgs(L, 3, 6, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t type = IntegerArg(L, 2);
  // The result is not needed: with report false it is 0 in every case.
  if (!id.automatic) FreePointerCore(L, ObjectID{id.number, nullptr}, false);
  PointerSource source;
  int hot_arg = 0;
  int32_t kind = STDPTR_CUSTOM;
  switch (type) {
    case OBJ_BRUSH: {
      ObjectID brush_id;
      GetObjectIDArg(&brush_id, L, 3);
      BrushRecord* brush = nullptr;
      if (int32_t e = GetBrush(L, brush_id, &brush, BRUSH_NO_VECTOR)) return e;
      if (brush->bitmap == nullptr) return ERR_WRONGUSAGE;
      source = {brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height};
      // The hot spot takes this argument and the next: 4 and 5 for a brush, 5 and 6 for a sprite,
      // whose frame number sits at 4.
      hot_arg = 4;
      break;
    }
    case OBJ_SPRITE: {
      ObjectID sprite_id;
      GetObjectIDArg(&sprite_id, L, 3);
      const auto frame_of = GetLayerEngine().spriteFrame;
      if (frame_of == nullptr) {
        if (sprite_id.IsAutomatic()) return ERR_FINDARRAY;
        SetErrorNumber(sprite_id.number);
        return ERR_FINDSPRITE;
      }
      BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
      int32_t width = 0, height = 0;
      if (int32_t e = frame_of(sprite_id, OptionalIntegerArg(L, 4, 1), &bitmap, &mask, &alpha, &width, &height,
                                 nullptr))
        return e;
      if (bitmap == nullptr) return ERR_WRONGUSAGE;
      source = {bitmap, mask, alpha, width, height};
      hot_arg = 5;
      break;
    }
    case OBJ_POINTER:
      kind = IntegerArg(L, 3);
      if (kind != STDPTR_SYSTEM && kind != STDPTR_BUSY) return ERR_WRONGUSAGE;
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  void* platform = nullptr;
  int32_t width = kStandardPointerSize;
  int32_t height = kStandardPointerSize;
  // A standard pointer skips this and keeps a null platform pointer and the default size.
  if (source.bitmap != nullptr) {
    width = source.width;
    height = source.height;
    // Worked out from the source size, because DispCreatePointer gets width and height by address
    // and may change them.
    const int32_t hot_x = HotSpot(L, hot_arg, width);
    const int32_t hot_y = HotSpot(L, hot_arg + 1, height);
    uint32_t* pixels =
        ReadBitmapToARGBMasked(source.bitmap, 0, 0, width, height, source.mask, source.alpha, -1, true, 0);
    if (pixels == nullptr) return ERR_MEM;
    const int32_t e = DispCreatePointer(pixels, &width, &height, &platform, hot_x, hot_y);
    // Freed before the error test so that both outcomes release the pixels.
    OSFree(pixels);
    if (e != 0) return e;
  }
  PointerImage* pointer = AddPointerImage(id.number, id.automatic);
  if (pointer == nullptr) {
    // No record took the platform pointer over, so it is freed here.
    if (platform != nullptr) DispFreePointer(platform, 0);
    return ERR_MEM;
  }
  pointer->width = width;
  pointer->height = height;
  pointer->platform_pointer = platform;
  pointer->kind = kind;
  return PushNewID(L, id, pointer);
}

int32_t FreePointer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreePointerCore(L, id, true);
}

// ---- clip regions --------------------------------------------------------------

void TargetSize(int32_t* width, int32_t* height) {
  const BGPic* t = CurrentOutputTarget();
  *width = t != nullptr ? t->drawing_width : 0;
  *height = t != nullptr ? t->drawing_height : 0;
}

// No record keeps a region that is about to go: every picture, the current
// output target and every display's own output records drop it.
void ForgetClipRegion(const ClipRegion* region) {
  auto drop = [region](BGPic* p) {
    if (p != nullptr && p->clip_region == region) p->clip_region = nullptr;
  };
  // One record can be reached in more than one way, as the current target, a listed picture or a
  // display's record; a second visit finds the region gone and does nothing.
  drop(CurrentOutputTarget());
  for (ObjectHeader* h = BGPicListHead(); h != nullptr; h = h->next) drop(reinterpret_cast<BGPic*>(h));
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    drop(d->bgpic);
    drop(d->selection_target);
    drop(d->double_buffer_target);
  }
}

bool RegionUsedByLayer(const ClipRegion* region) {
  // The identifier carries the region's address instead of a number.
  return IsObjectUsedByLayer(OBJ_CLIPREGION, ObjectID{0, const_cast<ClipRegion*>(region)}, nullptr, nullptr,
                             nullptr) != 0;
}

int32_t FreeClipRegionCore(VMState* L, const ObjectID& id, bool report) {
  ClipRegion* region = nullptr;
  if (int32_t e = FindClipRegion(id, &region, 0)) return report ? e : 0;
  // Pictures let go at once even when the region stays; layers that use it are what keeps it
  // pending.
  ForgetClipRegion(region);
  if (RegionUsedByLayer(region)) {
    MarkClipRegionPendingFree(region);
    return 0;
  }
  UnlinkClipRegion(region);
  FreeClipRegionData(L, region);
  return 0;
}

int32_t CreateClipRegion(VMState* L) {
  CheckArgs(L, 2, 6, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t type = IntegerArg(L, 2);
  int32_t x = 0, y = 0, width = 0, height = 0;
  BitmapHandle* mask = nullptr;
  if (type == OBJ_BOX) {
    x = IntegerArg(L, 3);
    y = IntegerArg(L, 4);
    width = IntegerArg(L, 5);
    height = IntegerArg(L, 6);
  } else if (type == OBJ_MASK) {
    ObjectID brush_id;
    GetObjectIDArg(&brush_id, L, 3);
    BrushRecord* brush = nullptr;
    if (int32_t e = GetBrush(L, brush_id, &brush, BRUSH_NO_VECTOR)) return e;
    if (brush->mask == nullptr) return ERR_NOMASKBRUSH;
    mask = brush->mask;
    x = IntegerArg(L, 4);
    y = IntegerArg(L, 5);
    width = brush->width;
    height = brush->height;
  } else {
    return ERR_WRONGUSAGE;
  }
  // A region without area could never be drawn into, and its size would
  // make the clip arithmetic divide the scratch by nothing.
  if (width < 1 || height < 1) return ERR_WRONGUSAGE;
  int32_t target_width, target_height;
  TargetSize(&target_width, &target_height);
  x = ResolveXPosition(x, width, target_width, 0.0);
  y = ResolveYPosition(y, height, target_height, 0.0);
  // A region wholly left of or above the origin is refused: x -50 with width 50 ends at 0 and
  // fails, width 51 passes. The 64-bit sum keeps large values from overflowing.
  if (int64_t{x} + width <= 0 || int64_t{y} + height <= 0) return ERR_WRONGUSAGE;
  // Position, size and mask go by address and may come back changed, so the region is added with
  // the adjusted values.
  if (int32_t e = ShiftClipRegionMask(&x, &y, &width, &height, &mask, true, false)) return e;
  // Done after the checks, so a request refused above leaves the old region in place.
  if (!id.automatic) FreeClipRegionCore(L, ObjectID{id.number, nullptr}, false);
  ClipRegion* region = nullptr;
  if (int32_t e = AddClipRegion(id.number, id.automatic, x, y, width, height, mask, &region)) return e;
  return PushNewID(L, id, region);
}

// Margins are inclusive pixel columns, and the cursor goes back to the top line.
void SetTextArea(Display* d, int32_t cursor_x, int32_t left, int32_t right) {
  d->cursor_x = cursor_x;
  d->cursor_y = 0;
  d->left_margin = left;
  d->right_margin = right;
}

int32_t SetClipRegion(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  if (d->output_kind == OUTPUT_MASK || d->output_kind == OUTPUT_ALPHA) return ERR_WRONGUSAGE;
  BGPic* target = CurrentOutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // Both 0 and -1 remove the region and open the text area to the full width: a width of 640 gives
  // margins 0 and 639.
  if (!id.IsAutomatic() && (id.number == 0 || id.number == -1)) {
    target->clip_region = nullptr;
    SetTextArea(d, 0, 0, target->drawing_width - 1);
    return 0;
  }
  ClipRegion* region = nullptr;
  if (int32_t e = FindClipRegion(id, &region, 0)) return e;
  // The region may end exactly at the target's edge: x 100 with width 540 fits a width of 640, 541
  // does not. The sums are 64-bit to avoid overflow.
  if (int64_t{region->x} + region->width > target->drawing_width ||
      int64_t{region->y} + region->height > target->drawing_height) {
    return ERR_WRONGCLIPREG;
  }
  target->clip_region = region;
  SetTextArea(d, region->x, region->x, region->x + region->width - 1);
  return 0;
}

int32_t FreeClipRegion(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreeClipRegionCore(L, id, true);
}

// Unlike FreeClipRegionCore this also takes the region from layers, so no layer keeps it in use.
void DetachRegion(const ClipRegion* region) {
  ForgetClipRegion(region);
  DetachClipRegionFromLayers(region);
}

// ---- frames and refresh blocks ---------------------------------------------------

int32_t VWait(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  DispVWait(L, d, 0);
  return 0;
}

int32_t BeginRefresh(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  // The display flag outweighs the argument.
  const int32_t force = (d->flags & kForceRefreshBlocks) ? 1 : OptionalIntegerArg(L, 1, 0);
  if (int32_t e = OutputRefusal(d)) return e;
  if (d->refresh_block) return ERR_WRONGUSAGE;
  const bool scaled = d->auto_scale && d->scaled_width != 0 && d->scaled_height != 0;
  // Without automatic scaling or force no block opens, yet the command succeeds.
  if ((scaled || force) && !RecordingActive()) d->refresh_block = 1;
  return 0;
}

int32_t EndRefresh(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  // Ending without an open block does nothing, so scripts can pair the two commands whether or not
  // one was opened.
  if (d->refresh_block) {
    // Cleared first, so the display is no longer in a block when it is refreshed.
    d->refresh_block = 0;
    RefreshDisplay(L, d, 0);
  }
  return 0;
}

int32_t DumpVideoTime(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // Display recordings are not made by this player: there is no time.
  VMPushNumber(L, -1);
  return 1;
}

// ---- pens, picture probes and draw-tag defaults -------------------------------------

int32_t GetPen(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  int32_t pen = IntegerArg(L, 1);
  const BGPic* target = CurrentOutputTarget();
  if (target == nullptr || target->palette == nullptr) {
    VMPushNumber(L, 4294967295.0);
    return 1;
  }
  // Clamped to the index range 0 to 255: 300 reads entry 255, -4 reads entry 0.
  pen = pen > 255 ? 255 : (pen < 0 ? 0 : pen);
  VMPushNumber(L, target->palette[pen]);
  return 1;
}

int32_t IsPicture(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const char* file = GetFileNameArg(L, 1, false, nullptr);
  char loaders[256] = "";
  char adapters[256] = "";
  if (HasArg(L, 2)) {
    CheckArgTable(L, 2);
    GetTableStringField(L, 2, "loader", loaders, sizeof loaders, nullptr);
    GetTableStringField(L, 2, "adapter", adapters, sizeof adapters, nullptr);
  }
  ProbeImageResult probe;
  const int32_t ok = ProbeImage(file, loaders[0] ? loaders : nullptr, adapters[0] ? adapters : nullptr, &probe);
  VMPushNumber(L, ok ? 1 : 0);
  // The table is pushed whether or not the probe succeeded, so there are two results either way.
  VMNewTable(L);
  SetTableIntField(L, "width", probe.width);
  SetTableIntField(L, "height", probe.height);
  SetTableIntField(L, "alpha", probe.has_alpha);
  SetTableIntField(L, "vector", probe.scalable);
  SetTableIntField(L, "transparency", probe.transparent_pen);
  return 2;
}

int32_t SetDrawTagsDefault(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Parsing works on copies, so a failing table leaves the defaults as they were.
  DrawTagsTransform transform = DefaultDrawTagsTransform();
  DrawTagsStyle style = DefaultDrawTagsStyle();
  if (int32_t e = ParseDrawTags(L, 1, 0, 0, 0, 0, 0, &transform, &style, DRAWTAGS_NO_SIZE)) return e;
  // A name belongs to one object and must not be inherited by later ones.
  style.name[0] = '\0';
  DefaultDrawTagsTransform() = transform;
  DefaultDrawTagsStyle() = style;
  return 0;
}

// ---- async draws ---------------------------------------------------------------

void* AsyncCurrentDisplay() { return CurrentDisplay; }
int32_t AsyncOutputRefusal() {
  const Display* d = CurrentDisplay;
  // No display, or output to a display or background picture, is no refusal here; other kinds are
  // left to OutputRefusal.
  if (d == nullptr || d->output_kind == OUTPUT_DISPLAY || d->output_kind == OUTPUT_BGPIC) return 0;
  return OutputRefusal(d);
}
bool AsyncOutputIsBGPic() { return CurrentDisplay != nullptr && CurrentDisplay->output_kind == OUTPUT_BGPIC; }
bool AsyncLayersOn() { return CurrentDisplay != nullptr && CurrentDisplay->layers_on != 0; }
void AsyncMarkLayerDirty(VMState* L, void* layer) {
  // The layer is entered in the dirty rectangles of the current display, so there is nothing to do
  // without one.
  if (CurrentDisplay != nullptr) {
    GetLayerEngine().markLayerDirty(L, &CurrentDisplay->dirty_rects, layer);
  }
}

void CloseGraphicsPictureState(VMState*) { FreePictureCache(); }

// New commands go before the null entry, which marks the end.
constexpr CommandEntry kCommands[] = {
    {"MovePointer", MovePointer},
    {"HidePointer", HidePointer},
    {"ShowPointer", ShowPointer},
    {"SetPointer", SetPointer},
    {"CreatePointer", CreatePointer},
    {"FreePointer", FreePointer},
    {"CreateClipRegion", CreateClipRegion},
    {"SetClipRegion", SetClipRegion},
    {"FreeClipRegion", FreeClipRegion},
    {"VWait", VWait},
    {"BeginRefresh", BeginRefresh},
    {"EndRefresh", EndRefresh},
    {"DumpVideoTime", DumpVideoTime},
    {"GetPen", GetPen},
    {"IsPicture", IsPicture},
    {"SetDrawTagsDefault", SetDrawTagsDefault},
    {"SaveSnapshot", SaveSnapshotCmd},
    {nullptr, nullptr},
};

}  // namespace

void InstallGraphicsPictureLinks() {
  // Every run of the group starts from the draw tags' start values.
  ResetDrawTagsDefaults();
  AddGraphicsCommands(kCommands);
  AddGraphicsCloser(CloseGraphicsPictureState);
  SetClipRegionDetacher(DetachRegion);
  SetClipRegionInUse(RegionUsedByLayer);
  SetFreePlatformPointer(FreePlatformPointer);
  // Zero-initialised, so a callback not set below stays null.
  AsyncDrawServices async{};
  async.current_display = AsyncCurrentDisplay;
  async.output_refusal = AsyncOutputRefusal;
  async.output_is_bgpic = AsyncOutputIsBGPic;
  async.layers_on = AsyncLayersOn;
  async.mark_layer_dirty = AsyncMarkLayerDirty;
  SetAsyncDrawServices(async);
  // A display cannot go while an asynchronous draw runs on it; a mode
  // switch and the shutdown end them all.
  DisplayServices display{};
  display.has_async_draw_objects = [](const Display* d) { return HasAsyncDrawForDisplay(d); };
  display.free_async_draw_objects = FreeAllAsyncDraws;
  InstallDisplayServices(display);
  // Answerers are registered by object type, so a new attribute of a known type needs no change
  // here.
  SetAttributeAnswerer(OBJ_DISPLAY, DisplayAttribute);
  SetAttributeAnswerer(OBJ_BGPIC, BGPicAttribute);
  SetAttributeAnswerer(OBJ_BRUSH, BrushAttribute);
  SetAttributeAnswerer(OBJ_EVENTHANDLER, EventHandlerAttribute);
  SetAttributeAnswerer(OBJ_INTERVAL, IntervalAttribute);
  SetAttributeAnswerer(OBJ_TIMEOUT, TimeoutAttribute);
}

}  // namespace ov
