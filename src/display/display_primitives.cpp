/*
 * Carries out drawing, window, pointer, timing, screen grab and monitor requests, sending them to
 * the active display adapter or, in most cases, to the X11 back end when there is none.
 * AdapterActive makes that choice and Callable supplies the function table, whose entries are
 * tested for null before each call. Drawing calls and the frame wait then report to the display's
 * hooks. Scaled blits share one cached bitmap, g_scale_cache, which ScaleCache replaces when the
 * wanted size changes. Video frames arrive through a queue per display, which
 * DrawQueuedVideoFrames empties and draws with DispBltBitMap.
 */
#include "display/display_primitives.h"

#include "graphics/graphics_group.h"

#include <algorithm>
#include <new>
#include <vector>

#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "display/monitors.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/clip_rect.h"
#include "graphics/display_adapter.h"
#include "graphics/geometry.h"
#include "graphics/graphics_group.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x11_back_end.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Owned here. ScaleCache and FreeDisplayScaleCache delete it, so a pointer obtained from
// DisplayScaleCache is stale after a scaled blit of another size.
BitmapHandle* g_scale_cache = nullptr;

// The adapter whose calls are made: null without one, and for a foreign
// one (whose calls do nothing and answer 0).
const DisplayAdapter* Callable() { return CallableDisplayAdapter(); }
// Also true for a foreign adapter, for which Callable returns null. The functions below therefore
// test this first and do not fall back to X11 merely because Callable gave nothing.
bool AdapterActive() { return ActiveDisplayAdapter() != nullptr; }
bool IsOpen(const Display* display) { return display->state == DISPSTATE_OPEN; }
void* HandleOf(const Display* display) { return display->platform_window; }
uint32_t AdapterFlags() { return AdapterActive() ? ActiveDisplayAdapter()->flags : 0; }

// The cache scaled blits go through, at the given size.
BitmapHandle* ScaleCache(int32_t width, int32_t height) {
  // A cache of the same size is reused with its old contents, which the caller must overwrite.
  // Going from 640x480 to 800x600 deletes the old bitmap first, so the two never exist together.
  if (g_scale_cache != nullptr && (g_scale_cache->width != width || g_scale_cache->height != height)) {
    DeleteBitmap(g_scale_cache);
    g_scale_cache = nullptr;
  }
  if (g_scale_cache == nullptr) g_scale_cache = CreateBitmap(width, height, 0, nullptr);
  // Null when CreateBitmap failed. The next call then tries again, since g_scale_cache stayed
  // null.
  return g_scale_cache;
}

// Lets a blit without a mask or alpha channel pass null on to the adapter.
void* Implementation(const BitmapHandle* bitmap) { return bitmap != nullptr ? bitmap->implementation : nullptr; }

// Tells the hooks what a blit drew: the pixels (or the adapter's bitmap)
// and where, with the areas playing videos cover.
void TellHooksOfBlit(Display* display, const BitmapHandle* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, uint32_t flags) {
  // Zeroed so that the fields of a source kind that is not used stay 0, and so that a null source
  // can later show that no pixels were obtained.
  DisplayBlitMessage message{};
  BitmapHandle* video_mask = nullptr;
  if (!(flags & DISPBLT_NO_VIDEO_MASK)) {
    if (auto make = GetDisplayServices().make_video_area_mask) video_mask = make(source, display);
  }
  if (video_mask != nullptr) {
    message.video_mask = reinterpret_cast<const uint8_t*>(GetBitmapAttr(video_mask, BMATTR_MASK_PIXELS));
    message.video_mask_bytes_per_row = static_cast<int32_t>(GetBitmapAttr(video_mask, BMATTR_BYTES_PER_ROW));
  }
  BitmapLock lock{};
  bool locked = false;
  message.source_width = source->width;
  message.source_height = source->height;
  // The order decides what the hooks receive: kind 3 is the adapter's bitmap object when it owns
  // all bitmaps, kind 2 the object of a video bitmap that is not in software, and kind 1 locked
  // pixels with their row length and format. Only kind 1 takes a lock.
  if (AdapterOwnsAllBitmaps()) {
    message.source = source->implementation;
    message.source_kind = 3;
  } else if (source->videoFlag && GetBitmapAttr(source, BMATTR_VIDEO_IN_SOFTWARE) == 0) {
    message.source = source->implementation;
    message.source_kind = 2;
  } else if ((locked = LockBitmapPixels(source, LOCKBITMAP_READ, &lock) != 0)) {
    message.source = lock.pixels;
    message.source_kind = 1;
    message.source_row_length = lock.rowLength;
    message.source_format = lock.format;
  }
  message.source_x = sx;
  message.source_y = sy;
  message.dest_x = dx;
  message.dest_y = dy;
  message.width = width;
  message.height = height;
  // If the pixels could not be locked, the source is still null and the hooks are not called for
  // this blit.
  if (message.source != nullptr) CallDisplayHooks(display, HOOKOP_BLIT, &message);
  // The lock must last until the hooks have returned, because message.source points into the
  // locked pixels. The same holds for the video mask deleted below.
  if (locked) UnlockBitmapPixels(&lock);
  DeleteMaskBitmap(video_mask);
}

}  // namespace

// An adapter is called only for an open display and gets the colour converted by AdapterColor. The
// hooks are told in both cases, even when the display is closed, and get the colour as the caller
// passed it.
void DispLine(Display* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (AdapterActive()) {
    const DisplayAdapter* a = Callable();
    if (IsOpen(display) && a != nullptr && a->Line != nullptr)
      a->Line(HandleOf(display), x1, y1, x2, y2, AdapterColor(colour), 0, 0);
  } else {
    DrawXLine(display, x1, y1, x2, y2, colour);
  }
  int32_t message[5] = {x1, y1, x2, y2, static_cast<int32_t>(colour)};
  CallDisplayHooks(display, HOOKOP_LINE, message);
}

// Follows the same path as DispLine; the hook message is x, y and the unconverted colour, in that
// order.
void DispWritePixel(Display* display, int32_t x, int32_t y, uint32_t colour) {
  if (AdapterActive()) {
    const DisplayAdapter* a = Callable();
    if (IsOpen(display) && a != nullptr && a->WritePixel != nullptr)
      a->WritePixel(HandleOf(display), x, y, AdapterColor(colour), 0, 0);
  } else {
    WriteXPixel(display, x, y, colour);
  }
  int32_t message[3] = {x, y, static_cast<int32_t>(colour)};
  CallDisplayHooks(display, HOOKOP_WRITEPIXEL, message);
}

// The result is that of the adapter or of FillXRect. It stays 0 when the adapter is skipped
// because the display is closed or the entry is missing, so 0 does not prove that something was
// drawn.
int32_t DispRectFill(Display* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  int32_t result = 0;
  if (AdapterActive()) {
    const DisplayAdapter* a = Callable();
    if (IsOpen(display) && a != nullptr && a->RectFill != nullptr)
      result = a->RectFill(HandleOf(display), x, y, width, height, AdapterColor(colour), 0, 0);
  } else {
    result = FillXRect(display, x, y, width, height, colour);
  }
  int32_t message[5] = {x, y, width, height, static_cast<int32_t>(colour)};
  CallDisplayHooks(display, HOOKOP_RECTFILL, message);
  return result;
}

void DispBltBitMap(const BitmapHandle* source, int32_t source_x, int32_t source_y, Display* display, int32_t x,
                   int32_t y, int32_t width, int32_t height, int32_t scaled_width, int32_t scaled_height,
                   uint32_t flags, const BitmapHandle* mask, const BitmapHandle* alpha) {
  if (flags & DISPBLT_DIRECT) {
    BltXBitMap(source, source_x, source_y, display, x, y, width, height, scaled_width, scaled_height, flags);
    return;
  }
  // Hooks need the finished pixels, so this decides below whether a scaled copy must be made even
  // when the adapter could scale by itself.
  const bool call_hooks = display->hooks != nullptr && !(flags & DISPBLT_NO_HOOKS);
  const bool adapter = AdapterActive();
  const bool adapter_scales = adapter && (AdapterFlags() & ADAPTERFLAG_BLIT_SCALES);

  // What the window and the hooks receive.
  const BitmapHandle* window_source = source;
  // The window and the hooks get separate sets of source, position and size, because scaling may
  // change one and not the other. Without scaling both stay equal to the arguments.
  int32_t wsx = source_x, wsy = source_y, wx = x, wy = y, ww = width, wh = height;
  int32_t w_scaled_width = scaled_width, w_scaled_height = scaled_height;
  const BitmapHandle* hook_source = source;
  int32_t hsx = source_x, hsy = source_y, hx = x, hy = y, hw = width, hh = height;
  uint32_t window_flags = flags;
  // Both sizes must be nonzero to scale. If one of them is 0, the blit goes on unscaled with the
  // values as given.
  if (scaled_width != 0 && scaled_height != 0) {
    // The scaled copy can be skipped only without hooks, and then either when the adapter scales
    // itself or when the display is closed and there is no adapter. The scaled size is then handed
    // on as it came.
    const bool pass_unchanged =
        !call_hooks && (adapter_scales || (!IsOpen(display) && (!adapter || adapter_scales)));
    if (!pass_unchanged) {
      auto scale = GetDisplayServices().scale_bitmap;
      BitmapHandle* cache = ScaleCache(scaled_width, scaled_height);
      // Without a cache, a scaling service or a successful scale, the whole blit is dropped:
      // neither the window nor the hooks hear of it.
      if (cache == nullptr || scale == nullptr ||
          scale(source, nullptr, nullptr, source_x, source_y, cache, width, height, scaled_width, scaled_height,
                static_cast<int32_t>(display->smooth_scale), display, nullptr, nullptr, nullptr) != 0) {
        return;
      }
      // The cache holds the complete scaled picture, so it is passed from 0,0 at its full size and
      // the original offsets no longer apply.
      hook_source = cache;
      hsx = hsy = hx = hy = 0;
      hw = scaled_width;
      hh = scaled_height;
      // Take 320x240 scaled to 640x480 with hooks. An adapter that scales still gets the 320x240
      // source plus the size 640x480, while the hooks get the 640x480 cache. In the other cases
      // the window gets the cache too.
      if (!(adapter_scales && call_hooks)) {
        window_source = cache;
        wsx = wsy = wx = wy = 0;
        ww = scaled_width;
        wh = scaled_height;
        // The cache is already at its final size; leaving these set would ask the receiver to
        // scale it a second time.
        w_scaled_width = w_scaled_height = 0;
        window_flags |= DISPBLT_FROM_SCALE_CACHE;
      }
    }
  }
  if (!adapter) {
    BltXBitMap(window_source, wsx, wsy, display, wx, wy, ww, wh, w_scaled_width, w_scaled_height, window_flags);
  } else if (IsOpen(display)) {
    const DisplayAdapter* a = Callable();
    if (a != nullptr && a->BltBitMap != nullptr) {
      BltBitMapParams params{};
      params.sourceX = wsx;
      params.sourceY = wsy;
      params.destX = wx;
      params.destY = wy;
      params.width = ww;
      params.height = wh;
      // The scaled size and the smoothing choice travel in the reserved fields. Both sizes are 0
      // when the source is already the scaled cache.
      params.reserved[0] = w_scaled_width;
      params.reserved[1] = w_scaled_height;
      params.reserved[2] = static_cast<int32_t>(display->smooth_scale);
      params.mask = Implementation(mask);
      params.alphaChannel = Implementation(alpha);
      uint32_t adapter_flags = 0;
      if (window_source->videoFlag) adapter_flags |= 1;
      if (window_flags & DISPBLT_FROM_SCALE_CACHE) adapter_flags |= 32;
      a->BltBitMap(window_source->implementation, HandleOf(display), &params, adapter_flags, 0);
    }
  }
  // Gets the caller's flags, not window_flags, so the internal scale cache flag does not reach
  // TellHooksOfBlit.
  if (call_hooks) TellHooksOfBlit(display, hook_source, hsx, hsy, hx, hy, hw, hh, flags);
}

void DispFinishPuts(Display* display) {
  if (!AdapterActive()) FinishXPuts(display);
}

int32_t DispCls(Display* display, uint32_t colour) {
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->Cls != nullptr ? a->Cls(HandleOf(display), colour) : 0;
}

// With an adapter that cannot be called or has no such entry, the answer is 0,0 rather than a
// position from X11.
void DispGetMousePos(Display* display, int32_t* x, int32_t* y) {
  if (!IsOpen(display)) {
    *x = display->reported_pointer_x;
    *y = display->reported_pointer_y;
    return;
  }
  if (AdapterActive()) {
    *x = *y = 0;
    const DisplayAdapter* a = Callable();
    if (a != nullptr && a->GetMousePos != nullptr) a->GetMousePos(HandleOf(display), x, y);
    return;
  }
  *x = static_cast<int32_t>(GetXDisplayAttr(display, 6));
  *y = static_cast<int32_t>(GetXDisplayAttr(display, 7));
}

// As with the pointer position, a closed display answers with the last reported qualifiers,
// without asking the adapter or X11.
uint32_t DispGetQualifiers(Display* display) {
  if (!IsOpen(display)) return display->reported_qualifiers;
  if (AdapterActive()) {
    const DisplayAdapter* a = Callable();
    return a != nullptr && a->GetQualifiers != nullptr ? a->GetQualifiers(HandleOf(display)) : 0;
  }
  return GetXQualifiers(display);
}

int32_t DispActivateWindow(Display* display, int32_t activate) {
  if (!AdapterActive()) return ActivateXWindow(display);
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->ActivateDisplay != nullptr ? a->ActivateDisplay(HandleOf(display), activate != 0) : 0;
}

// Position and size are read from the display record, so the caller must store the new values
// there before calling.
int32_t DispSizeMoveWindow(Display* display) {
  if (!AdapterActive()) {
    MoveResizeXWindow(display);
    return 0;
  }
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->SizeMoveDisplay != nullptr
             ? a->SizeMoveDisplay(HandleOf(display), display->x, display->y, display->width, display->height, 0, 0)
             : 0;
}

bool DispWindowSizeFits(Display* display, int32_t width, int32_t height) {
  return AdapterActive() || CheckXDisplaySize(display, width, height) != 0;
}

// Gives the adapter 0 for width and height, which is what sets a plain move apart from
// DispSizeMoveWindow, as both use the same entry.
int32_t DispMoveWindow(Display* display) {
  if (!AdapterActive()) {
    MoveXWindow(display);
    return 0;
  }
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->SizeMoveDisplay != nullptr
             ? a->SizeMoveDisplay(HandleOf(display), display->x, display->y, 0, 0, 0, 0)
             : 0;
}

// The adapter's entry takes the opposite sense: hide 1 is passed to it as show 0, while X11 gets
// hide unchanged.
int32_t DispShowHideWindow(Display* display, int32_t hide) {
  if (!AdapterActive()) return ShowHideXWindow(display, hide);
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->ShowHideDisplay != nullptr ? a->ShowHideDisplay(HandleOf(display), !hide, 0) : 0;
}

int32_t DispSetWindowTitle(Display* display) {
  if (!AdapterActive()) return SetXWindowTitle(display);
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->SetDisplayTitle != nullptr ? a->SetDisplayTitle(HandleOf(display), display->title) : 0;
}

int32_t DispSetCloseHandled(Display* display) {
  const DisplayAdapter* a = Callable();
  if (a == nullptr || a->SetDisplayAttributes == nullptr || HandleOf(display) == nullptr) return 0;
  // Tag 1 carries the value and the 0 pair ends the list.
  const AdapterTag tags[2] = {{1, display->close_handler_set}, {0, 0}};
  return a->SetDisplayAttributes(HandleOf(display), tags);
}

int32_t DispDetermineBorderSizes(Display* display) {
  if (!AdapterActive()) {
    // On failure borders_known keeps its earlier value, so the sizes are not marked as known by
    // mistake.
    const int32_t error = DetermineXBorderSizes(display);
    if (error == 0) display->borders_known = 1;
    return error;
  }
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  const DisplayAdapter* a = Callable();
  if (a != nullptr && a->DetermineBorderSizes != nullptr)
    a->DetermineBorderSizes(GetAdapterDisplayFlags(display), &left, &right, &top, &bottom);
  // Only the left and top borders are kept singly; the frame fields hold sums. Borders of left 4,
  // right 4, top 24 and bottom 4 give a frame width of 8 and a frame height of 28.
  display->border_left = left;
  display->border_top = top;
  display->frame_width = left + right;
  display->frame_height = top + bottom;
  display->borders_known = 1;
  return 0;
}

int32_t DispCreatePointer(const uint32_t* pixels, int32_t* width, int32_t* height, void** out, int32_t hot_x,
                          int32_t hot_y) {
  *out = nullptr;
  if (!AdapterActive()) {
    XPointerRecord* pointer = nullptr;
    const int32_t error = CreateXPointer(pixels, hot_x, hot_y, &pointer, width, height);
    *out = pointer;
    return error;
  }
  const DisplayAdapter* a = Callable();
  if (a != nullptr && a->CreatePointer != nullptr) *out = a->CreatePointer(pixels, width, height, hot_x, hot_y, 0);
  return *out != nullptr ? 0 : ERR_POINTERIMG;
}

// The pointer must come from DispCreatePointer under the same back end as now: without an adapter
// it is cast to an XPointerRecord, which an adapter's pointer is not.
void DispFreePointer(void* pointer, uintptr_t word) {
  if (!AdapterActive()) {
    FreeXPointer(static_cast<XPointerRecord*>(pointer));
    return;
  }
  const DisplayAdapter* a = Callable();
  if (a != nullptr && a->FreePointer != nullptr) a->FreePointer(pointer, word);
}

void DispSetPointer(Display* display, void* pointer, int32_t kind) {
  if (!AdapterActive()) {
    SetXPointer(display, static_cast<XPointerRecord*>(pointer), kind);
  } else if (const DisplayAdapter* a = Callable(); a != nullptr && a->SetPointer != nullptr) {
    a->SetPointer(HandleOf(display), kind, pointer);
  }
  // Setting a pointer also ends any hiding, so a caller that wants it to stay hidden must hide it
  // again afterwards.
  DispShowHidePointer(display, 1);
}

int32_t DispShowHidePointer(Display* display, int32_t show) {
  if (!AdapterActive()) {
    if (show) ShowXPointer(display);
    else HideXPointer(display);
    return 0;
  }
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->ShowHidePointer != nullptr ? a->ShowHidePointer(HandleOf(display), show) : 0;
}

int32_t DispMovePointer(Display* display, int32_t x, int32_t y) {
  if (!AdapterActive()) {
    MoveXPointer(display, x, y);
    return 0;
  }
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->MovePointer != nullptr ? a->MovePointer(HandleOf(display), x, y) : 0;
}

void LimitFrameRate(VMState*, Display* display, bool force) {
  if (display == nullptr || (!IsOpen(display) && !force)) return;
  TimeVal now{};
  OSGetTime(&now);
  const TimeVal& last = display->last_frame_time;
  // Seconds and microseconds are subtracted apart in 64 bits, so a negative microsecond part works
  // out. From 10 s 990000 to 11 s 5000 gives 1000000 - 985000 = 15000.
  const int64_t elapsed_us = (int64_t{now.seconds} - last.seconds) * 1000000 + (int64_t{now.microseconds} - last.microseconds);
  const int64_t wait_us = FrameWaitMicroseconds(elapsed_us, GetFPSLimit());
  // OSDelay takes whole milliseconds: a wait of 18700 becomes 18, and less than 1000 microseconds
  // is not slept at all.
  if (wait_us >= 1000) OSDelay(static_cast<uint32_t>(wait_us / 1000));
  // Read again after the sleep, so that the next interval counts from the end of this wait and not
  // from its start.
  OSGetTime(&display->last_frame_time);
}

void DispVWait(VMState* state, Display* display, uint32_t word) {
  const DisplayAdapter* a = Callable();
  // The flag alone picks this branch. An adapter that sets it but cannot be called gets no wait,
  // and the frame-rate limit is not used in its place.
  if (AdapterActive() && (AdapterFlags() & ADAPTERFLAG_VWAIT)) {
    const AdapterTag tags[2] = {{1, word}, {0, 0}};
    if (a != nullptr && a->VWait != nullptr) a->VWait(HandleOf(display), tags, word);
  } else {
    LimitFrameRate(state, display, false);
  }
  // LimitFrameRate is not forced above and so leaves a closed display's time alone. When the hooks
  // answer nonzero for such a display, the frame time is noted here instead.
  if (CallDisplayHooks(display, HOOKOP_VWAIT, nullptr) && !AdapterActive() && !IsOpen(display)) {
    OSGetTime(&display->last_frame_time);
  }
}

// An adapter without the sleep flag still uses the system's wait. One with the flag but no usable
// entry returns 0 at once, without waiting.
int32_t DispSleep(VMState* state, int32_t milliseconds) {
  if (AdapterActive() && (AdapterFlags() & ADAPTERFLAG_SLEEP)) {
    const DisplayAdapter* a = Callable();
    return a != nullptr && a->Sleep != nullptr ? a->Sleep(state, milliseconds) : 0;
  }
  return OSWaitEventTimeout(state, milliseconds);
}

int32_t DispForceEventLoopIteration() {
  if (!AdapterActive()) return 0;
  const DisplayAdapter* a = Callable();
  if (a != nullptr && a->ForceEventLoopIteration != nullptr) a->ForceEventLoopIteration(0);
  return 1;
}

int32_t DispGrabScreenPixels(Display* display, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t, int32_t, BitmapHandle** out) {
  *out = nullptr;
  if (AdapterActive() && (AdapterFlags() & ADAPTERFLAG_GRAB_SCREEN)) {
    const DisplayAdapter* a = Callable();
    uint32_t* pixels = a != nullptr && a->GrabScreenPixels != nullptr
                           ? a->GrabScreenPixels(HandleOf(display), x, y, width, height, 0, 0)
                           : nullptr;
    // Pixels can be non-null only if the adapter was callable, so it needs no second null test
    // here. Its buffer is given back after the bitmap has been built from it.
    if (pixels != nullptr) {
      BitmapFromARGB(pixels, -1, width, height, width, false, 0, nullptr, out, nullptr, nullptr);
      if (a->FreeGrabScreenPixels != nullptr) a->FreeGrabScreenPixels(pixels);
    }
  } else {
    *out = GrabXScreenPixels(display, x, y, width, height);
  }
  // Failures of either path, including that of BitmapFromARGB, are recognized by the missing
  // bitmap alone.
  return *out != nullptr ? 0 : ERR_GRABSCREEN;
}

// The kind must match the one given to GetMonitorInfo: 0 for the monitor list, 1 for the screen
// modes.
int32_t DispFreeMonitorInfo(int32_t kind, void* information) {
  const DisplayAdapter* a = Callable();
  return a != nullptr && a->FreeMonitorInfo != nullptr ? a->FreeMonitorInfo(kind, information) : 0;
}

// The displays are served in list order. An error ends the walk after the current display's queue
// has been freed, and the displays after it keep their queues for the next call.
int32_t DrawQueuedVideoFrames(VMState* state) {
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    if (display->frame_queue_mutex == nullptr) continue;
    VideoFrameRequest* queue;
    {
      // The lock is held only while the whole queue is detached. Drawing happens outside it, so
      // threads that add frames do not wait for the blits, and new frames start a fresh queue.
      OSMutexGuard hold(display->frame_queue_mutex);
      queue = display->frame_queue;
      display->frame_queue = nullptr;
    }
    int32_t error = 0;
    while (queue != nullptr) {
      // Read before the request is deleted at the end of the round.
      VideoFrameRequest* next = queue->next;
      // A frame with a nonzero layer word goes to the layer service and is not released here.
      // After an error this test fails for the remaining requests, so their frames are released
      // without being applied or drawn.
      if (error == 0 && queue->layer_word != nullptr && *queue->layer_word != 0) {
        auto apply = GetDisplayServices().apply_video_frame_to_layer;
        if (apply != nullptr) error = apply(state, display, queue->layer_word, queue->frame);
      } else {
        if (error == 0) {
          int32_t sx = 0, sy = 0, x = queue->x, y = queue->y, width = queue->width, height = queue->height;
          // Clipped against both the frame and the display. When nothing remains visible the blit
          // is skipped, but the frame is still released below.
          ClipBlitRect(nullptr, &sx, &sy, &x, &y, &width, &height, queue->frame->width, queue->frame->height,
                       display->width, display->height, false);
          if (width > 0 && height > 0)
            DispBltBitMap(queue->frame, sx, sy, display, x, y, width, height, 0, 0, DISPBLT_NO_VIDEO_MASK, nullptr,
                          nullptr);
        }
        const auto release = GetDisplayServices().release_video_frame;
        if (release != nullptr) release(queue->video, queue->frame);
        else DeleteBitmap(queue->frame);
      }
      delete queue;
      queue = next;
    }
    if (error != 0) return error;
  }
  return 0;
}

Display* FindVideoLayerDisplay(const ObjectID& video) {
  auto find = GetDisplayServices().video_layer_display;
  return find != nullptr ? find(video) : nullptr;
}

int32_t GetHardwareBitmapDisplay(const ObjectID* display_id, Display** out) {
  *out = nullptr;
  // Success with a null display is the answer for software bitmaps, so callers must not take 0 to
  // mean that there is a display.
  if (FilterBitmapFlags(BITMAPFEATURE_OPEN_DISPLAY) == 0) return 0;
  Display* display = CurrentDisplay;
  // An ID with number 0 and a null pointer counts as not given and leaves the current display
  // chosen.
  if (display_id != nullptr && (display_id->number != 0 || display_id->pointer != nullptr)) {
    if (int32_t error = GetDisplayByID(*display_id, &display)) return error;
  }
  // Being open is judged here by the platform window and not by the display's state.
  if (display == nullptr || display->platform_window == nullptr) return ERR_HWBMCLOSEDISP;
  *out = display;
  return 0;
}

MonitorNode* GetMonitorList(Display* display) {
  if (!(AdapterActive() && (AdapterFlags() & ADAPTERFLAG_MONITOR_INFO))) return GetXMonitors(display);
  const DisplayAdapter* a = Callable();
  void* information = nullptr;
  if (a == nullptr || a->GetMonitorInfo == nullptr) return nullptr;
  a->GetMonitorInfo(0, static_cast<int32_t>(display != nullptr ? display->monitor : 0), &information, 0);
  MonitorNode* list = nullptr;
  MonitorNode** tail = &list;
  bool failed = false;
  // The adapter's array has four numbers per monitor and ends at the first group whose third or
  // fourth number is 0. A null array gives an empty list.
  for (const int32_t* entry = static_cast<const int32_t*>(information); entry != nullptr && entry[2] && entry[3];
       entry += 4) {
    auto* node = static_cast<MonitorNode*>(OSAlloc(sizeof(MonitorNode), 1));
    if (node == nullptr) {
      failed = true;
      break;
    }
    *node = {nullptr, entry[0], entry[1], entry[2], entry[3]};
    *tail = node;
    // Appending through the tail pointer keeps the adapter's order without walking the list for
    // each node.
    tail = &node->next;
  }
  DispFreeMonitorInfo(0, information);
  // A partial list is not returned: when memory runs out, the nodes made so far are freed. The
  // adapter's array has already been released by then.
  if (failed) {
    FreeMonitorList(list);
    return nullptr;
  }
  return list;
}

int32_t GetDisplayModeList(Display* display, DisplayModeEntry** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  std::vector<DisplayModeEntry> modes;
  try {
    if (AdapterActive() && (AdapterFlags() & ADAPTERFLAG_MONITOR_INFO)) {
      const DisplayAdapter* a = Callable();
      void* information = nullptr;
      if (a != nullptr && a->GetMonitorInfo != nullptr) {
        a->GetMonitorInfo(1, static_cast<int32_t>(display != nullptr ? display->monitor : 0), &information, 0);
      }
      // Here a group has three numbers, and a 0 in the first or second ends the list. Only those
      // two are used; the other fields of the entry become 0.
      for (const int32_t* entry = static_cast<const int32_t*>(information); entry != nullptr && entry[0] && entry[1];
           entry += 3) {
        modes.push_back({entry[0], entry[1], 0, 0, 0});
      }
      DispFreeMonitorInfo(1, information);
    } else {
      // The first call, with null, only asks how much room is needed. The second fills the entries
      // and returns how many there are, and the vector is cut to that: room for 40 with 32 filled
      // leaves 32.
      const int32_t room = GetXDisplayModes(display, nullptr);
      if (room > 0) {
        modes.resize(static_cast<size_t>(room));
        modes.resize(static_cast<size_t>(GetXDisplayModes(display, modes.data())));
      }
    }
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  if (modes.empty()) return ERR_NODISPMODES;
  // Modes of 1280x1024, 800x600 and 1280x720 come out as 800x600, 1280x720, 1280x1024. Entries of
  // equal size keep the order in which they were reported.
  std::stable_sort(modes.begin(), modes.end(), [](const DisplayModeEntry& a, const DisplayModeEntry& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  *out = static_cast<DisplayModeEntry*>(OSAlloc(sizeof(DisplayModeEntry) * modes.size(), 0));
  if (*out == nullptr) return ERR_MEM;
  std::copy(modes.begin(), modes.end(), *out);
  *count = static_cast<int32_t>(modes.size());
  return 0;
}

// Coordinates count from the scaled image's corner, so the window's own corner is at -left, -top.
// With a width of 800 and strips of 100 on both sides, the right strip starts at 800 - 100 - 100 =
// 600, which is 700 from the window's edge. Strips of size 0 are skipped, and since DispRectFill
// draws the others, the hooks are told of them.
void ClearDisplayBorders(Display* display) {
  const int32_t left = display->letterbox_left, top = display->letterbox_top, right = display->letterbox_right,
                bottom = display->letterbox_bottom, width = display->width, height = display->height;
  if (left) DispRectFill(display, -left, -top, left, height, 0);
  if (top) DispRectFill(display, -left, -top, width, top, 0);
  if (right) DispRectFill(display, width - left - right, -top, right, height, 0);
  if (bottom) DispRectFill(display, -left, height - top - bottom, width, bottom, 0);
}

const BitmapHandle* DisplayScaleCache() { return g_scale_cache; }

void FreeDisplayScaleCache() {
  DeleteBitmap(g_scale_cache);
  // Reset so that a later scaled blit makes a new cache instead of using the deleted one.
  g_scale_cache = nullptr;
}

void InstallDisplayPrimitiveLinks() {
  SetForceIterationHook(DispForceEventLoopIteration);
  // The reader takes an untyped pointer, so the code that calls it needs no knowledge of Display.
  // It answers 0 for a null display or without an adapter, so an X11 window is not passed off as
  // an adapter handle.
  SetDisplayAdapterHandleReader([](const void* display) -> uintptr_t {
    return AdapterActive() && display != nullptr
               ? reinterpret_cast<uintptr_t>(static_cast<const Display*>(display)->platform_window)
               : 0;
  });
}

}  // namespace ov
