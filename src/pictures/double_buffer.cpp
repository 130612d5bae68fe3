/*
 * Runs a display's double buffer from begin to end and copies finished pictures to the window.
 * BeginDoubleBufferCore refuses displays in a conflicting state, then redirects drawing either
 * into an adapter or into a drawing buffer. FlipCore moves the changed parts of that buffer into
 * the front buffer and on to the window, and EndDoubleBufferCore puts the last drawing back into
 * the display's own picture. The dirty list in the Display links these steps: its entries are
 * corner pairs while drawing goes on, and a software flip rewrites them as position and size just
 * before RefreshFrontBuffer reads them.
 */
#include "pictures/double_buffer.h"

#include <algorithm>

#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/display_background.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

AdapterDoubleBufferSlots g_slots{};

void* DefaultAlloc(uint64_t size) { return OSAlloc(static_cast<size_t>(size), 1); }
DoubleBufferAllocFn g_alloc = DefaultAlloc;

// A scaled size with a zero side counts as not scaled, so no caller creates or copies a buffer of
// zero scaled extent.
bool Scaled(const Display* d) { return d->auto_scale && d->scaled_width && d->scaled_height; }

void DrawingSize(const Display* d, int32_t* w, int32_t* h) {
  *w = d->bgpic ? d->bgpic->drawing_width : d->width;
  *h = d->bgpic ? d->bgpic->drawing_height : d->height;
}

// The fill matters because parts of the buffer can reach the window before anything has been drawn
// there. Returns null when the bitmap can't be created, which callers must check.
BitmapHandle* ClearedBitmap(int32_t w, int32_t h, uint32_t flags = 0) {
  BitmapHandle* b = CreateBitmap(w, h, flags, nullptr);
  if (b) FillBitmapRect(b, 0, 0, w, h, 0);
  return b;
}

void DeleteDoubleBuffers(Display* d) {
  DeleteBitmap(d->front_buffer);
  DeleteBitmap(d->drawing_buffer);
  d->front_buffer = d->drawing_buffer = nullptr;
}

using AdapterBufferCall = int32_t (*)(void*, const AdapterTag*);

// The installed slot, else the adapter plugin's own entry.
int32_t CallSlot(AdapterBufferCall slot, AdapterBufferCall DisplayAdapter::*entry, Display* d,
                 const AdapterTag* tags) {
  // Without an active adapter the call fails even if a slot is installed. A foreign adapter's
  // answer of 0 reads as success, so BeginDoubleBufferCore goes on as though the adapter had
  // begun.
  const DisplayAdapter* a = ActiveDisplayAdapter();
  if (a && !slot) slot = a->*entry;
  if (!a || !slot) return ERR_DISPLAYADAPTERSUPPORT;
  if (a->callMode == ADAPTER_CALLMODE_FOREIGN) return 0;  // foreign calls do nothing and answer 0
  return slot(d->platform_window, tags);
}

int32_t AdapterBeginDoubleBuffer(Display* d) {
  return CallSlot(g_slots.begin, &DisplayAdapter::BeginDoubleBuffer, d, nullptr);
}
int32_t AdapterEndDoubleBuffer(Display* d) {
  return CallSlot(g_slots.end, &DisplayAdapter::EndDoubleBuffer, d, nullptr);
}

// Leaves double_buffer_target and the dirty list allocated: the next begin reuses the record and
// replaces the list.
void ResetOutputState(Display* d) {
  d->double_buffer = d->hardware_double_buffer = d->adapter_double_buffer = 0;
  d->output_kind = OUTPUT_DISPLAY;
  d->target_bitmap = d->target_mask = d->target_alpha = nullptr;
  d->target_is_video = 0;
  SetCurrentOutputTarget(nullptr);
}

int32_t BufferWidth(const BitmapHandle* b) { return b ? b->width : 0; }
int32_t BufferHeight(const BitmapHandle* b) { return b ? b->height : 0; }

// Whether a flip shows exactly the rectangles it copies into the front
// buffer: not scaled, no background beside the buffer to show, the buffer
// as large as the picture it holds.
bool FrameGoesAsCopied(const Display* d) {
  // If the picture is now 600 wide but the drawing buffer is still 640, w >= bw fails and the flip
  // takes the two-step way, where RefreshFrontBuffer limits the copy to 600.
  if (Scaled(d) || (d->flags & DISPF_ADAPTER_TAG3) || !d->front_buffer) return false;
  int32_t w, h;
  DrawingSize(d, &w, &h);
  const int32_t bw = BufferWidth(d->drawing_buffer), bh = BufferHeight(d->drawing_buffer);
  return w >= bw && h >= bh && BufferWidth(d->front_buffer) >= bw && BufferHeight(d->front_buffer) >= bh;
}

}  // namespace

void SetAdapterDoubleBufferSlots(const AdapterDoubleBufferSlots& slots) { g_slots = slots; }
void SetDoubleBufferAllocator(DoubleBufferAllocFn fn) { g_alloc = fn ? fn : DefaultAlloc; }

// The order is checks, adapter, buffers, record, dirty list, and only then the display's state. A
// failure on the way therefore leaves double_buffer and the output target as they were.
int32_t BeginDoubleBufferCore(VMState*, Display* d, bool hardware) {
  switch (d->output_kind) {
    case OUTPUT_SELECTION: {
      // An active double buffer also sets output_kind to OUTPUT_SELECTION, so this flag is what
      // tells a second begin from a selected brush or anim.
      if (d->double_buffer) return ERR_ENDDOUBLEBUFFER;
      const BGPic* t = CurrentOutputTarget();
      return t && t->selected_type == OBJ_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    case OUTPUT_MASK:
      return ERR_SELECTMASK;
    case OUTPUT_ALPHA:
      return ERR_SELECTALPHACHANNEL;
    case OUTPUT_BGPIC:
      return ERR_SELECTBG;
    default:
      break;
  }
  const LayerEngine& engine = GetLayerEngine();
  BGPic* target = CurrentOutputTarget();
  if (d->layers_on || (target && engine.countLayers && engine.countLayers(target) > 0)) return ERR_LAYERSOFF;
  if (d->refresh_block) return ERR_BEGINREFRESH;
  if (target && engine.spritesInRect &&
      engine.spritesInRect(target, 0, 0, target->display_width, target->display_height))
    return ERR_NOSPRITES;
  if (d->bgpic && (d->bgpic->display.mask || d->bgpic->display.alpha)) return ERR_DBTRANSWIN;
  const auto videoOnDisplay = GetDisplayServices().video_on_display;
  if (videoOnDisplay && videoOnDisplay(d, false, false)) return ERR_VIDATTACHED;

  const DisplayAdapter* adapter = ActiveDisplayAdapter();
  const bool adapterBuffer = hardware && adapter && (adapter->flags & ADAPTERFLAG_DOUBLE_BUFFER);
  if (adapterBuffer) {
    // These two tests come before the adapter is called, so a refusal here has nothing to undo.
    if (d->hooks) return ERR_SATELLITE;
    if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if (int32_t e = AdapterBeginDoubleBuffer(d)) return e;
  }
  // From here on a failure must end the adapter's double buffer again, or
  // adapter and display would disagree about who draws.
  const auto fail = [&](int32_t code) {
    if (adapterBuffer) AdapterEndDoubleBuffer(d);
    return code;
  };
  // Buffers left from an earlier begin that failed halfway are released here, before new ones take
  // their place.
  DeleteDoubleBuffers(d);
  int32_t w, h;
  DrawingSize(d, &w, &h);
  if (!adapterBuffer) {
    // Without an adapter the flip scales into the front buffer, which therefore has the scaled
    // size. With one, the scaling happens in the copy to the window, and the front buffer keeps
    // the drawing size.
    const bool scaledFront = Scaled(d) && !adapter;
    // The front buffer is what goes to the window at every flip.
    d->front_buffer = scaledFront ? ClearedBitmap(d->scaled_width, d->scaled_height, CREATEBITMAP_WINDOW_SHARED)
                                  : ClearedBitmap(w, h, CREATEBITMAP_WINDOW_SHARED);
    if (!d->front_buffer) return fail(ERR_BITMAP);
    // A request for hardware buffering drops to software when video bitmaps aren't available.
    // hardware_double_buffer records this outcome, not the request.
    hardware = hardware && FilterBitmapFlags(BITMAPFEATURE_VIDEO) != 0;
    d->drawing_buffer = ClearedBitmap(w, h, CREATEBITMAP_WINDOW_SHARED);
    if (!d->drawing_buffer) return fail(ERR_BITMAP);
  }
  if (!d->double_buffer_target) {
    d->double_buffer_target = static_cast<OutputTarget*>(g_alloc(sizeof(OutputTarget)));
    if (!d->double_buffer_target) return fail(ERR_MEM);
  }
  // The old list goes first, and the capacity is set only once the new array exists, so a failed
  // allocation never leaves a capacity without rectangles behind it.
  FreeDirtyRectList(&d->dirty_rects);
  d->dirty_rects.rects = static_cast<DirtyRect*>(g_alloc(sizeof(DirtyRect) * kDirtyRectCapacity));
  if (!d->dirty_rects.rects) return fail(ERR_MEM);
  d->dirty_rects.capacity = kDirtyRectCapacity;
  ClearDirtyRects(&d->dirty_rects);

  OutputTarget* record = d->double_buffer_target;
  // The record has no number of its own, so its address serves as its identity.
  const ObjectID anonymous{0, record};
  SetBGPicBitmaps(record, OBJ_BRUSH, nullptr, 0, &anonymous, nullptr, nullptr, nullptr, w, h, true);
  SetCurrentOutputTarget(record);
  d->target_mask = d->target_alpha = nullptr;
  d->output_kind = OUTPUT_SELECTION;
  d->double_buffer = 1;
  d->hardware_double_buffer = hardware ? 1 : 0;
  d->adapter_double_buffer = adapterBuffer ? 1 : 0;
  // With an adapter there is no bitmap to draw into; the null target goes together with
  // adapter_double_buffer being set.
  d->target_bitmap = adapterBuffer ? nullptr : d->drawing_buffer;
  return 0;
}

int32_t FlipCore(VMState*, Display* d, bool) {
  if (!d->double_buffer) return ERR_NODOUBLEBUFFER;
  if (d->adapter_double_buffer) {
    const AdapterTag tags[] = {{1, 1}, {0, 0}};
    return CallSlot(g_slots.flip, &DisplayAdapter::Flip, d, tags);
  }
  // The software way has three cases: scale the whole picture, copy the merged dirty rectangles,
  // or copy everything once the list has collapsed to all-dirty.
  DirtyRectList& list = d->dirty_rects;
  const int32_t bw = BufferWidth(d->drawing_buffer), bh = BufferHeight(d->drawing_buffer);
  // Where the flip shows just what it copies, each rectangle goes to the
  // window as it is copied to the front buffer, and the server is waited for
  // once, after the last.
  const bool shownAsCopied = FrameGoesAsCopied(d);
  const auto copy = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (shownAsCopied) CopyAndShow(d->drawing_buffer, x, y, d->front_buffer, x, y, w, h, d, WINDOWBLT_PUT_FOLLOWS);
    else BltBitmap(d->drawing_buffer, x, y, d->front_buffer, x, y, w, h);
  };
  if (Scaled(d) && !ActiveDisplayAdapter()) {
    ScaleBitmap(d->drawing_buffer, nullptr, nullptr, 0, 0, d->front_buffer, bw, bh, d->scaled_width,
                d->scaled_height, static_cast<int32_t>(d->smooth_scale), nullptr, nullptr, nullptr, nullptr);
  } else if (!IsAllDirty(list)) {
    MergeDirtyRects(&list);
    for (int32_t i = 0; i < list.count; ++i) {
      // Taken by reference because RefreshFrontBuffer needs the converted values. The corners are
      // inclusive: {10, 20, 29, 39} gives w = 29 - 10 + 1 = 20 and h = 20, and is stored as {10,
      // 20, 20, 20}. Rectangles clipped to nothing are stored too, and skipped there by their
      // size.
      DirtyRect& r = list.rects[i];
      if (r.x1 == kDroppedDirtyRect) continue;
      int32_t x = r.x1, y = r.y1, w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
      ClipRectToBounds(bw, bh, &x, &y, &w, &h);
      r = DirtyRect{x, y, w, h};  // from here on {x, y, width, height}
      if (w > 0 && h > 0) copy(x, y, w, h);
    }
  } else {
    copy(0, 0, bw, bh);
  }
  // Waiting for the vertical blank is the graphics group's frame pacing;
  // without it the frame is shown at once.
  if (shownAsCopied) FinishWindowCopies(d);
  else RefreshFrontBuffer(d, 0, false);
  // Must stay after the refresh, which still reads the list. It also removes the converted entries
  // before new corner pairs are added.
  ClearDirtyRects(&list);
  return 0;
}

// Passing whole as false is right only straight after FlipCore has converted the list; at other
// times the entries are corner pairs and would be read as sizes.
void RefreshFrontBuffer(Display* d, uint32_t flags, bool whole) {
  if (d->adapter_double_buffer || !d->front_buffer) return;
  const bool scaled = Scaled(d);
  int32_t w, h;
  if (scaled) {
    w = d->scaled_width;
    h = d->scaled_height;
  } else {
    int32_t dw, dh;
    DrawingSize(d, &dw, &dh);
    // The picture may have changed size since the buffers were made, so the copy covers only what
    // both have in common.
    w = std::min(dw, BufferWidth(d->drawing_buffer));
    h = std::min(dh, BufferHeight(d->drawing_buffer));
  }
  const bool adapterReports = (d->flags & DISPF_ADAPTER_TAG3) != 0;
  const DirtyRectList& list = d->dirty_rects;
  // Single rectangles work only when buffer and window share coordinates, so a scaled display is
  // copied whole.
  if (!whole && !adapterReports && !IsAllDirty(list) && !scaled) {
    for (int32_t i = 0; i < list.count; ++i) {
      const DirtyRect& r = list.rects[i];  // {x, y, width, height} after the flip
      if (r.x1 == kDroppedDirtyRect || r.x2 <= 0 || r.y2 <= 0) continue;
      BltToDisplayWindow(d->front_buffer, r.x1, r.y1, d, r.x1, r.y1, r.x2, r.y2, flags);
    }
    return;
  }
  // Here the adapter scales during the copy, so the source is the unscaled drawing buffer and the
  // front buffer is passed over.
  if (ActiveDisplayAdapter() && scaled) {
    BltToDisplayWindow(d->drawing_buffer, 0, 0, d, 0, 0, BufferWidth(d->drawing_buffer),
                       BufferHeight(d->drawing_buffer), flags | WINDOWBLT_SCALE);
  } else {
    BltToDisplayWindow(d->front_buffer, 0, 0, d, 0, 0, w, h, flags);
  }
  // Fills what the buffer leaves uncovered. With a 640x480 buffer on an 800x600 background, the
  // right strip is 160x600 at x 640 and the bottom strip 640x120 at y 480. The corner belongs to
  // the right strip, so it isn't copied twice.
  if (adapterReports && !scaled && d->background_buffer) {
    const int32_t pw = BufferWidth(d->background_buffer), ph = BufferHeight(d->background_buffer);
    if (pw > w) BltToDisplayWindow(d->background_buffer, w, 0, d, w, 0, pw - w, ph, flags);
    if (ph > h) BltToDisplayWindow(d->background_buffer, 0, h, d, 0, h, std::min(w, pw), ph - h, flags);
  }
}

int32_t EndDoubleBufferCore(VMState* L, Display* d) {
  // A selection made on top of the double buffer is ended first, and the double_buffer test
  // follows because that call can change the state it looks at.
  if (d->double_buffer_saved)
    if (int32_t e = EndSelectOutput(L, d, false)) return e;
  if (!d->double_buffer) return ERR_NODOUBLEBUFFER;
  if (d->adapter_double_buffer) {
    // If the adapter refuses to end, the display stays in its double-buffer state and the caller
    // can try again.
    if (int32_t e = AdapterEndDoubleBuffer(d)) return e;
  } else {
    int32_t w, h;
    DrawingSize(d, &w, &h);
    // The source is the drawing buffer, so drawing done since the last flip is kept as well. This
    // has to happen before the buffers are deleted.
    if (d->background_buffer) BltBitmap(d->drawing_buffer, 0, 0, d->background_buffer, 0, 0, w, h);
    if (Scaled(d) && d->back_buffer) BltBitmap(d->drawing_buffer, 0, 0, d->back_buffer, 0, 0, w, h);
    DeleteDoubleBuffers(d);
  }
  ResetOutputState(d);
  return 0;
}

// Does nothing while an adapter draws, including when its double buffer is only saved beneath a
// selection. The new buffer starts cleared, with the old contents not carried over; the drawing
// buffer keeps its size.
int32_t ResizeFrontBuffer(Display* d, int32_t width, int32_t height, bool noRefresh) {
  if (d->adapter_double_buffer || (d->double_buffer_saved && d->saved_adapter_double_buffer)) return 0;
  DeleteBitmap(d->front_buffer);
  d->front_buffer = ClearedBitmap(width, height, CREATEBITMAP_WINDOW_SHARED);
  if (!d->front_buffer) return ERR_MEM;
  if (!noRefresh) {
    const DisplayAdapter* a = ActiveDisplayAdapter();
    const bool adapterCannotScale = a && !(a->flags & 8);
    BltToDisplayWindow(d->front_buffer, 0, 0, d, 0, 0, width, height, adapterCannotScale ? uint32_t{WINDOWBLT_SCALE} : 0u);
  }
  return 0;
}

void RefreshDisplay(VMState* L, Display* d, uint32_t flags) {
  ClearDisplayBorders(d);
  if (!d->double_buffer && !d->double_buffer_saved) {
    if (!d->back_buffer) return;
    const int32_t w = d->back_buffer->width, h = d->back_buffer->height;
    // The picture is composed in bands of rows and copied in one go afterwards. If the bands fail,
    // the function leaves before the window copy and the video redraw.
    const bool composed = ForEachRowBand(w, h, [&](int32_t y, int32_t rows) {
      ComposeDisplayRect(L, d, d->back_buffer, 0, y, w, rows, REDRAW_ALL);
    });
    if (!composed) return;
    BltToDisplayWindow(d->back_buffer, 0, 0, d, 0, 0, w, h, flags | uint32_t{WINDOWBLT_SCALE} | 8u);
  } else {
    // The whole buffer is asked for because the dirty list may hold corner pairs here, not the
    // sizes a flip leaves.
    RefreshFrontBuffer(d, flags, true);
  }
  // Videos draw into the window itself: the repaint left their areas to them.
  if (auto redraw = GetDisplayServices().redraw_display_videos) redraw(d);
}

void RefreshDisplayRect(VMState* L, int32_t x, int32_t y, int32_t w, int32_t h) {
  Display* d = CurrentDisplay;
  BGPic* t = CurrentOutputTarget();
  if (!d || !t || !d->back_buffer) return;
  // The rectangle lies on the picture as the display shows it: scaled
  // while the display scales its layers.
  const int32_t W = t->display_width, H = t->display_height;
  // The sums are 64-bit so that a large x + w can't overflow. With x = -10, a width of 10 gives 0
  // and is rejected, while 11 leaves one visible column.
  if (int64_t{x} + w < 1 || x >= W || int64_t{y} + h < 1 || y >= H) return;
  ClipRectToBounds(W, H, &x, &y, &w, &h);
  ComposeDisplayRect(L, d, d->back_buffer, x, y, w, h, REDRAW_ALL);
  SafeBlt(L, d->back_buffer, x, y, nullptr, x, y, w, h, d->back_buffer->width, d->back_buffer->height, W, H,
          SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES, nullptr, nullptr, nullptr);
}

// The rectangles come from d, but RefreshDisplayRect paints on CurrentDisplay, so d has to be the
// current display. The list is not cleared here.
void RefreshDisplayDirtyRects(VMState* L, Display* d) {
  DirtyRectList& list = d->dirty_rects;
  if (IsAllDirty(list)) {
    const BGPic* t = CurrentOutputTarget();
    if (t) RefreshDisplayRect(L, 0, 0, t->display_width, t->display_height);
    return;
  }
  MergeDirtyRects(&list);
  for (int32_t i = 0; i < list.count; ++i) {
    // A copy, as the list keeps its corner pairs; {0, 0, 9, 9} is repainted as 10 by 10.
    const DirtyRect r = list.rects[i];
    if (r.x1 != kDroppedDirtyRect) RefreshDisplayRect(L, r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
  }
}

void MarkDirtyRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  Display* d = CurrentDisplay;
  const BGPic* t = CurrentOutputTarget();
  if (!d || !t) return;
  // A position left of or above the picture also passes, even if the rectangle then ends short of
  // the far edge. That costs extra copying but loses no change.
  if (x < 1 && y < 1 && w >= t->drawing_width && h >= t->drawing_height) {
    SetAllDirty(&d->dirty_rects);
    return;
  }
  AddDirtyRect(&d->dirty_rects, x, y, w, h, false);
}

}  // namespace ov
