/*
 * Redirects drawing from the current display to another object, or to one of its planes, and back.
 * Selecting looks the object up, describes it in a record the display keeps and sets the display's
 * target fields. Preparing comes before the first draw and creates the mask or alpha channel that
 * the kind needs. Ending resets the fields and carries the changes into a picture's scaled copies
 * or the layer. The target pointer is shared by the whole file while the output kind sits in the
 * display, so the two must change together. The graphics core reads this state through the Service
 * functions, once they are installed.
 */
#include "pictures/output_target.h"

#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/display_adapter.h"
#include "graphics/geometry.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/output_settings.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Points to a display's selection record, its double buffer target or, in layers mode, the picture
// itself. It is not owned here.
BGPic* g_target = nullptr;  // for every kind but the display itself
int32_t g_select_mode = SELMODE_NORMAL;

// Layers mode is left out. Double buffering also runs as OUTPUT_SELECTION, so callers must rule
// out the double buffer target themselves.
bool IsSelectionKind(int32_t kind) { return kind == OUTPUT_SELECTION || kind == OUTPUT_MASK || kind == OUTPUT_ALPHA; }

// What FindSelectable reports of an object. The type of record depends on the object type asked
// for, and the pointers are borrowed from it.
struct SelectedObject {
  void* record = nullptr;
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t width = 0, height = 0;
};

// The cast needs the header to be the first member of BGPic. A record waiting to be freed is still
// in the list but no longer answers to its identifier.
BGPic* FindBGPicRecord(const ObjectID& id) {
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) {
    BGPic* p = reinterpret_cast<BGPic*>(h);
    if (h->HasIdentifier(id) && !p->pending_free) return p;
  }
  return nullptr;
}

bool ShownOnAnyDisplay(const BGPic* bgpic) {
  for (Display* d = DisplayListHead(); d; d = NextDisplay(d))
    if (d->bgpic == bgpic) return true;
  return false;
}

// Looks the object up for reading and fills out only on success, so a failed lookup leaves it as
// it was.
int32_t FindSelectable(VMState* L, int32_t type, const ObjectID& id, int32_t kind, int32_t frame,
                       SelectedObject* out) {
  switch (type) {
    case OBJ_BRUSH: {
      BrushRecord* b = nullptr;
      if (int32_t e = GetBrush(L, id, &b, BRUSH_NO_VECTOR | BRUSH_HARDWARE)) return e;
      if (b->hardware) {
        // Drawing into the bitmap of a hardware brush and drawing into its planes are separate
        // abilities, so the kind decides which one is tested.
        const uint32_t need = kind == OUTPUT_SELECTION ? BITMAPFEATURE_TARGET : BITMAPFEATURE_PLANE_TARGET;
        if (!FilterBitmapFlags(need)) return ERR_HWBRUSH;
      }
      *out = SelectedObject{b, b->bitmap, b->mask, b->alpha, b->width, b->height};
      return 0;
    }
    case OBJ_BGPIC: {
      BGPic* p = FindBGPicRecord(id);
      if (!p) {
        if (id.IsAutomatic()) return ERR_FINDARRAY;
        SetErrorNumber(id.number);
        return ERR_FINDBGPIC;
      }
      if (p->kind == 1) return ERR_BGPICTYPE;
      if (ShownOnAnyDisplay(p)) return ERR_SELECTBGPIC2;
      // The fill is invalid from the moment of selection, even if nothing is drawn afterwards.
      p->fill.fill_valid = 0;
      *out = SelectedObject{p, p->loaded.bitmap, p->loaded.mask, p->loaded.alpha, p->loaded_width, p->loaded_height};
      return 0;
    }
    case OBJ_ANIM: {
      const AnimAccess& anims = GetAnimAccess();
      AnimFrameSlots slots;
      // Only the current values are copied out of the slots. Preparation asks for the slots again,
      // with the modify flag.
      if (int32_t e = anims.frameSlots(L, id, frame, 0, &slots)) return e;
      *out = SelectedObject{slots.record, *slots.bitmap, *slots.mask, *slots.alpha, slots.width, slots.height};
      return 0;
    }
    case OBJ_LAYER: {
      const LayerEngine& engine = GetLayerEngine();
      // The layer is searched in the current target. An ordinary selection has already ended by
      // now, so that is the picture the display shows and not the object selected before.
      BGPic* target = CurrentOutputTarget();
      void* layer = target ? engine.layerByIndex(target, id.number) : nullptr;
      if (!layer) return ERR_LAYERRANGE;
      SelectedObject o;
      o.record = layer;
      if (int32_t e = engine.makeLayerDrawable(L, layer, frame, &o.bitmap, &o.mask, &o.alpha, &o.width, &o.height))
        return e;
      *out = o;
      return 0;
    }
    default:
      return ERR_WRONGUSAGE;
  }
}

// Rebuilds the derived triples of a picture drawn into as loaded.
int32_t RebuildDerivedTriples(BGPic* p) {
  // Drawing and display may share the loaded bitmap or own a scaled one. Loaded is the source for
  // both, so nothing is scaled twice.
  BitmapTriple& loaded = p->loaded;
  for (BitmapTriple* t : {&p->drawing, &p->display}) {
    // A triple that shares the loaded bitmap needs no scaling, but preparation may have made or
    // deleted a plane, so its plane pointers are copied again.
    if (t->bitmap != loaded.bitmap) continue;
    t->mask = loaded.mask;
    t->alpha = loaded.alpha;
  }
  if (p->drawing.bitmap != loaded.bitmap) {
    BitmapHandle *b = nullptr, *m = nullptr, *a = nullptr;
    // The new bitmaps are made before the old ones are deleted, so a failed scaling leaves the
    // drawing triple intact.
    if (int32_t e = ScaleBitmap(loaded.bitmap, loaded.mask, loaded.alpha, 0, 0, nullptr, p->loaded_width,
                                p->loaded_height, p->drawing_width, p->drawing_height, 0, nullptr, &b, &m, &a))
      return e;
    // Must be read before the drawing triple is replaced, as the comparison would fail afterwards
    // and the display triple would keep deleted bitmaps.
    const bool displayFollows = p->display.bitmap == p->drawing.bitmap;
    DeleteBitmap(p->drawing.bitmap);
    // A plane shared with the loaded triple belongs to that triple and must survive.
    if (p->drawing.mask != loaded.mask) DeleteMaskBitmap(p->drawing.mask);
    if (p->drawing.alpha != loaded.alpha) DeleteAlphaBitmap(p->drawing.alpha);
    p->drawing = BitmapTriple{b, m, a};
    if (displayFollows) p->display = p->drawing;
  }
  // Reached when the display size has a bitmap of its own. With loaded and drawing sharing one at
  // 100x80 and display at 200x160, the block above is skipped and only this one scales.
  if (p->display.bitmap != p->drawing.bitmap && p->display.bitmap != loaded.bitmap) {
    BitmapHandle *b = nullptr, *m = nullptr, *a = nullptr;
    if (int32_t e = ScaleBitmap(loaded.bitmap, loaded.mask, loaded.alpha, 0, 0, nullptr, p->loaded_width,
                                p->loaded_height, p->display_width, p->display_height, 0, nullptr, &b, &m, &a))
      return e;
    DeleteBitmap(p->display.bitmap);
    DeleteMaskBitmap(p->display.mask);
    DeleteAlphaBitmap(p->display.alpha);
    p->display = BitmapTriple{b, m, a};
  }
  return 0;
}

// --- what the graphics core reads -------------------------------------------

void* ServiceCurrentDisplay() { return CurrentDisplay; }
void ServiceSetCurrentDisplay(void* display) { CurrentDisplay = static_cast<Display*>(display); }

// Copies the display's fields into the form the blitter reads, so the view is a snapshot and later
// changes do not show in it.
BlitDisplayView ServiceView(void* display) {
  const Display* d = static_cast<const Display*>(display);
  BlitDisplayView v{};
  v.outputMode = d->output_kind;
  v.outputBitmap = d->target_bitmap;
  v.outputMask = d->target_mask;
  v.outputAlpha = d->target_alpha;
  v.layersOn = static_cast<int32_t>(d->layers_on);
  v.backgroundBuffer = d->background_buffer;
  v.compositionBuffer = d->back_buffer;
  v.adapterDoubleBuffer = static_cast<int32_t>(d->adapter_double_buffer);
  // Both sizes must be set: auto scaling with a width of 640 and a height of 0 counts as unscaled.
  v.scaled = d->auto_scale && d->scaled_width && d->scaled_height;
  v.scaledWidth = d->scaled_width;
  v.scaledHeight = d->scaled_height;
  v.refreshBlock = static_cast<int32_t>(d->refresh_block);
  v.windowMayShowSource = !ActiveDisplayAdapter() && !d->hooks;
  return v;
}

// Without a layer engine or a target there are no sprites, so the count is 0.
int32_t ServiceSpritesInRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  const LayerEngine& engine = GetLayerEngine();
  BGPic* target = CurrentOutputTarget();
  return engine.spritesInRect && target ? engine.spritesInRect(target, x, y, w, h) : 0;
}

// Gives the display size, which can differ from the drawing size that ServiceGeometry reports.
// Both are 0 without a target.
void ServiceTargetDisplaySize(int32_t* w, int32_t* h) {
  const BGPic* target = CurrentOutputTarget();
  *w = target ? target->display_width : 0;
  *h = target ? target->display_height : 0;
}

void ServiceRedrawLayers(VMState* L, void* display, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t mode) {
  Display* d = static_cast<Display*>(display);
  ComposeDisplayRect(L, d, dest, x, y, w, h, mode);
}

DisplayDrawState ServiceDrawState() {
  const Display* d = CurrentDisplay;
  if (!d) return DisplayDrawState{};
  // The background buffer also stands in while only a mask or alpha channel is the target, since
  // target_bitmap is null then. The output kind tells the cases apart.
  return DisplayDrawState{d->target_bitmap ? d->target_bitmap : d->background_buffer,
                          static_cast<int32_t>(d->double_buffer), d->output_kind, g_select_mode};
}

OutputTargetGeometry ServiceGeometry() {
  const BGPic* t = CurrentOutputTarget();
  if (!t) return OutputTargetGeometry{};
  // The clip rectangle stays zero unless the flag before it says that a region exists.
  OutputTargetGeometry g{t->drawing_width, t->drawing_height, t->clip_region != nullptr, {}};
  if (t->clip_region) g.clipRegion = ClipRegionRect(*t->clip_region);
  return g;
}

}  // namespace

// The output kind decides which pointer counts. The result is also null when the display has no
// picture.
BGPic* CurrentOutputTarget() {
  const Display* d = CurrentDisplay;
  if (!d) return nullptr;
  if (d->output_kind == OUTPUT_DISPLAY) return d->bgpic;
  return g_target;
}
// Leaves the display's output kind alone. While that is OUTPUT_DISPLAY, CurrentOutputTarget does
// not look at this pointer.
void SetCurrentOutputTarget(BGPic* target) { g_target = target; }
int32_t CurrentSelectMode() { return g_select_mode; }

void ComposeDisplayRect(VMState* L, Display* d, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t mode) {
  if (!d || !dest) return;
  const LayerEngine& engine = GetLayerEngine();
  // An engine that can redraw does the whole job. The fallback copies nothing when only sprites
  // are wanted or when the destination is the background buffer itself.
  if (engine.redrawLayers) {
    engine.redrawLayers(L, d, d->bgpic, dest, x, y, w, h, mode);
    return;
  }
  // Without the layer engine a picture has no layers and no sprites: it is
  // what the background buffer holds.
  if (mode != REDRAW_SPRITES && d->background_buffer && dest != d->background_buffer)
    BltBitmap(d->background_buffer, x, y, dest, x, y, w, h);
}

bool IsSelectedObject(int32_t type, const ObjectID& id) {
  const Display* d = CurrentDisplay;
  if (!d || !IsSelectionKind(d->output_kind) || !g_target) return false;
  // The last test keeps double buffering, which has the same output kind as a bitmap selection,
  // from passing as a selected object.
  return static_cast<int32_t>(g_target->selected_type) == type && g_target->header.HasIdentifier(id) &&
         g_target != d->double_buffer_target;
}

// Runs in the order end, look up, describe, redirect. The object's planes are not changed here;
// that waits for PrepareOutputTarget.
int32_t SelectOutputTarget(VMState* L, int32_t type, const ObjectID& id, int32_t kind, int32_t frame,
                           int32_t selectMode, int32_t comboFlags) {
  Display* d = CurrentDisplay;
  if (!d) return ERR_FINDDISPLAY;
  // Selecting the same object, frame and kind again keeps the running selection and its prepared
  // state.
  if (d->output_kind == kind && g_target && static_cast<int32_t>(g_target->selected_type) == type &&
      g_target->frame == frame && g_target->header.HasIdentifier(id) && g_target != d->double_buffer_target)
    return 0;
  // Ending comes before the lookup because it can replace a picture's bitmaps and changes where
  // layers are searched. If the lookup then fails, the earlier selection is already over.
  if (int32_t e = EndSelectionBeforeNext(L, d)) return e;
  SelectedObject o;
  if (int32_t e = FindSelectable(L, type, id, kind, frame, &o)) return e;
  // Each display allocates its record at the first selection and reuses it for later ones.
  if (!d->selection_target) {
    d->selection_target = static_cast<OutputTarget*>(OSAlloc(sizeof(OutputTarget), 1));
    if (!d->selection_target) return ERR_MEM;
  }
  OutputTarget* t = d->selection_target;
  SetBGPicBitmaps(t, static_cast<uint32_t>(type), o.record, frame, &id, o.bitmap, o.mask, o.alpha, o.width, o.height,
                  true);
  // The first draw has to prepare the record again, even if the last selection used the same one.
  t->prepared = 0;
  g_target = t;
  SaveDisplayTextState(d, kind, o.width);
  d->target_is_video = o.bitmap && GetBitmapAttr(o.bitmap, BMATTR_VIDEO) ? 1 : 0;
  d->output_kind = kind;
  // Suspends double buffering. With double_buffer at 0, a further selection first ends this one,
  // which resumes double buffering, and then suspends it again.
  if (d->double_buffer) {
    d->double_buffer_saved = 1;
    d->saved_adapter_double_buffer = d->adapter_double_buffer;
    d->double_buffer = 0;
    d->adapter_double_buffer = 0;
  }
  d->target_bitmap = d->target_mask = d->target_alpha = nullptr;
  g_select_mode = selectMode;
  // A video bitmap is itself the target for its mask or alpha channel, so target_bitmap is set
  // instead of a plane.
  const bool video = d->target_is_video != 0;
  switch (kind) {
    case OUTPUT_MASK:
      if (video) d->target_bitmap = o.bitmap;
      else d->target_mask = o.mask;
      break;
    case OUTPUT_ALPHA:
      if (video) d->target_bitmap = o.bitmap;
      else d->target_alpha = o.alpha;
      break;
    default:
      d->target_bitmap = o.bitmap;
      // Combo mode draws into the bitmap and both planes at once, so all three targets are set.
      if (selectMode == SELMODE_COMBO_MODE) {
        d->target_mask = o.mask;
        d->target_alpha = o.alpha;
        SetComboMode(comboFlags);
      }
      break;
  }
  return 0;
}

// Makes the picture itself the target, without a selection record. The current selection ends
// before the layer check, so ERR_NOLAYERS leaves it ended.
int32_t SelectBGPicLayers(VMState* L, const ObjectID* id) {
  Display* d = CurrentDisplay;
  if (!d) return ERR_FINDDISPLAY;
  BGPic* p = d->bgpic;
  if (id)
    if (int32_t e = GetBGPic(L, *id, &p, 0)) return e;
  if (!p) return ERR_FINDBGPIC;
  if (d->output_kind == OUTPUT_BGPIC && g_target == p) return 0;
  if (int32_t e = EndSelectionBeforeNext(L, d)) return e;
  if (!d->layers_on) return ERR_NOLAYERS;
  // The picture this display shows is allowed; one that only another display shows is refused.
  if (p != d->bgpic && ShownOnAnyDisplay(p)) return ERR_SELECTBGPIC;
  if (!d->dirty_rects.rects)
    if (MakeDirtyRectList(&d->dirty_rects, kDirtyRectCapacity)) return ERR_MEM;
  // Starts empty so that the refresh at the end covers only what changes during this selection.
  ClearDirtyRects(&d->dirty_rects);
  d->target_bitmap = d->target_mask = d->target_alpha = nullptr;
  SaveDisplayTextState(d, OUTPUT_BGPIC, p->drawing_width);
  g_target = p;
  d->output_kind = OUTPUT_BGPIC;
  return 0;
}

// A selection that has suspended double buffering has double_buffer at 0, so it does end first.
bool SelectionEndsFirst(const Display* d) { return d->output_kind != OUTPUT_DISPLAY && !d->double_buffer; }

int32_t EndSelectionBeforeNext(VMState* L, Display* d) {
  return SelectionEndsFirst(d) ? EndSelectOutput(L, d, false) : 0;
}

// Does its work once per selection. The prepared flag is set only on success, so after an error
// the next draw tries again.
int32_t PrepareOutputTarget(VMState* L) {
  Display* d = CurrentDisplay;
  BGPic* t = g_target;
  if (!d || !t || t == d->double_buffer_target || t->prepared) return 0;
  // Addresses of the object's own plane pointers, so that creating or deleting a plane through
  // them changes the object and not just the selection record.
  BitmapHandle** maskSlot = nullptr;
  BitmapHandle** alphaSlot = nullptr;
  switch (t->selected_type) {
    case OBJ_BRUSH: {
      BrushRecord* b = nullptr;
      const uint32_t flags = BRUSH_MODIFY | (d->target_is_video ? uint32_t{BRUSH_HARDWARE} : 0u);
      if (int32_t e = GetBrush(L, t->header.Identifier(), &b, flags)) return e;
      // The record and slots come from this modify lookup and not from the one at selection, so
      // drawing goes to whatever record it returns.
      t->object = b;
      maskSlot = &b->mask;
      alphaSlot = &b->alpha;
      break;
    }
    case OBJ_BGPIC: {
      BGPic* p = static_cast<BGPic*>(t->object);
      // The lock is tested here and not at selection, so a locked picture can be selected and the
      // error comes with the first draw.
      if (p->locked) return ERR_LOCKEDOBJ;
      maskSlot = &p->loaded.mask;
      alphaSlot = &p->loaded.alpha;
      break;
    }
    case OBJ_ANIM: {
      const AnimAccess& anims = GetAnimAccess();
      AnimFrameSlots slots;
      if (int32_t e = anims.frameSlots(L, t->header.Identifier(), t->frame, ANIMLOOKUP_MODIFY, &slots)) return e;
      t->object = slots.record;
      maskSlot = slots.mask;
      alphaSlot = slots.alpha;
      break;
    }
    case OBJ_LAYER: {
      const LayerEngine& engine = GetLayerEngine();
      engine.layerMaskSlots(t->object, t->frame, &maskSlot, &alphaSlot);
      // A layer without plane slots can still be drawn into as a bitmap, but it has no mask or
      // alpha channel to select.
      if (!maskSlot || !alphaSlot) {
        if (d->output_kind == OUTPUT_MASK || d->output_kind == OUTPUT_ALPHA) return ERR_WRONGUSAGE;
        t->prepared = 1;
        return 0;
      }
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  const int32_t w = t->drawing_width, h = t->drawing_height;
  if (d->output_kind == OUTPUT_MASK) {
    if (d->target_is_video) {
      MakeVideoBitmapWritable(d->target_bitmap);
    } else {
      // A new mask starts fully visible, so the object looks unchanged until something is drawn
      // into it.
      if (!*maskSlot) {
        *maskSlot = CreateMask(t->loaded.bitmap, w, h, false, nullptr, 0);
        if (!*maskSlot) return ERR_ALLOCMASK;
        FillMaskRect(*maskSlot, 0, 0, w, h, MASKVISIBLE);
      }
      d->target_mask = *maskSlot;
      // An object keeps either a mask or an alpha channel. The old plane goes only after the new
      // one exists, so a failed allocation loses nothing.
      DeleteAlphaBitmap(*alphaSlot);
      *alphaSlot = nullptr;
    }
  } else if (d->output_kind == OUTPUT_ALPHA) {
    if (d->target_is_video) {
      MakeVideoBitmapWritable(d->target_bitmap);
    } else {
      if (!*alphaSlot) {
        *alphaSlot = CreateAlphaChannel(w, h, false, nullptr, 0);
        if (!*alphaSlot) return ERR_ALLOCALPHA;
        // 255 is fully opaque, so the new channel hides nothing yet.
        FillAlphaRect(*alphaSlot, 0, 0, w, h, 255);
      }
      d->target_alpha = *alphaSlot;
      DeleteMaskBitmap(*maskSlot);
      *maskSlot = nullptr;
    }
  }
  // Only the selection record is updated here. A picture's own drawing and display triples follow
  // when the selection ends.
  t->loaded.mask = t->drawing.mask = t->display.mask = *maskSlot;
  t->loaded.alpha = t->drawing.alpha = t->display.alpha = *alphaSlot;
  t->prepared = 1;
  return 0;
}

// Either resumes suspended double buffering or gives drawing back to the display.
int32_t EndSelectOutput(VMState* L, Display* d, bool noRefresh) {
  if (!d) return 0;
  if (d->double_buffer_saved) {
    g_target = d->double_buffer_target;
    d->adapter_double_buffer = d->saved_adapter_double_buffer;
    // With adapter double buffering there is no target bitmap; otherwise drawing returns to the
    // drawing buffer.
    d->target_bitmap = d->adapter_double_buffer ? nullptr : d->drawing_buffer;
    d->target_mask = d->target_alpha = nullptr;
    d->output_kind = OUTPUT_SELECTION;
    d->double_buffer = 1;
    d->double_buffer_saved = 0;
    d->saved_adapter_double_buffer = 0;
    d->target_is_video = 0;
    RestoreDisplayTextState(d);
    return 0;
  }
  // Kind and target are saved before the reset because the steps below need them. The reset comes
  // first so that the refresh and layer redraw run with the display as output.
  const int32_t kind = d->output_kind;
  BGPic* t = g_target;
  d->output_kind = OUTPUT_DISPLAY;
  d->target_bitmap = d->target_mask = d->target_alpha = nullptr;
  d->target_is_video = 0;
  const bool planeTarget = kind == OUTPUT_MASK || kind == OUTPUT_ALPHA;
  const LayerEngine& engine = GetLayerEngine();
  // Only the shown picture has something on screen to refresh. Another picture's layers mode falls
  // through and just resets the state.
  if (kind == OUTPUT_BGPIC && t == d->bgpic) {
    engine.clearSelectionMarks(t);
    if (!noRefresh) RefreshDisplayDirtyRects(L, d);
    RestoreDisplayTextState(d);
    g_target = nullptr;
    return 0;
  }
  int32_t result = 0;
  // An unprepared selection never had its planes changed, so nothing derived from it needs
  // rebuilding.
  if (t && t->prepared && IsSelectionKind(kind)) {
    if (t->selected_type == OBJ_BGPIC) result = RebuildDerivedTriples(static_cast<BGPic*>(t->object));
    else if (t->selected_type == OBJ_LAYER && engine.redrawSelectedLayer)
      engine.redrawSelectedLayer(L, t->object, t->frame, planeTarget);
  }
  // The selection ends even when the rebuild failed; the error is only passed on.
  g_target = nullptr;
  RestoreDisplayTextState(d);
  return result;
}

int32_t OutputRefusal(const Display* d) {
  if (!d) return 0;
  // Tested first because double buffering has the output kind of a selection and would otherwise
  // be reported as a selected brush.
  if (d->double_buffer || d->double_buffer_saved) return ERR_ENDDOUBLEBUFFER;
  switch (d->output_kind) {
    case OUTPUT_BGPIC:
      return ERR_SELECTBG;
    case OUTPUT_SELECTION:
      // Pictures and layers report the brush error too; only anims have their own.
      return g_target && g_target->selected_type == OBJ_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    case OUTPUT_MASK:
      return ERR_SELECTMASK;
    case OUTPUT_ALPHA:
      return ERR_SELECTALPHACHANNEL;
    default:
      return 0;
  }
}

void InstallOutputServices() {
  // Starts from the services already installed, so members not set here keep their values.
  BlitDisplayServices s = GetBlitDisplayServices();
  s.currentDisplay = ServiceCurrentDisplay;
  s.setCurrentDisplay = ServiceSetCurrentDisplay;
  s.view = ServiceView;
  s.spritesInRect = ServiceSpritesInRect;
  s.targetDisplaySize = ServiceTargetDisplaySize;
  s.redrawLayers = ServiceRedrawLayers;
  SetBlitDisplayServices(s);
  SetDisplayDrawStateReader(ServiceDrawState);
  SetOutputTargetGeometryReader(ServiceGeometry);
}

}  // namespace ov
