/*
 * Links plugin hooks into a list on each display and carries traffic both ways: operations go out
 * to the callbacks, and reported input comes back as display state and posted events. Entry points
 * that take a hook from outside first search the displays' lists for it. Sizes, refreshes and
 * resizes go through the DisplayServices table, where a null entry means the step is skipped. The
 * last two functions fill and empty a display's video frame queue under that display's own mutex.
 */
#include "display/display_hooks.h"

#include "orvella/plugin.h"

#include <new>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "graphics/bitmap.h"
#include "os/os_host.h"
#include "os/os_mutex.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// A nonzero call_mode sends the same four arguments through CallForeignFunction and narrows its
// result to 32 bits; zero calls the pointer directly. Both callers here drop the result.
int32_t CallHook(DisplayHook* hook, int32_t operation, void* message) {
  if (hook->call_mode != 0) {
    return static_cast<int32_t>(CallForeignFunction(reinterpret_cast<void*>(hook->callback), 4, hook, operation,
                                                    message, hook->user_data));
  }
  return hook->callback(hook, operation, message, hook->user_data);
}

// The size a hook sees: the scaled size while the display scales to one,
// else the drawing size of its picture.
void HookedSize(const Display* display, int32_t* width, int32_t* height) {
  if ((display->auto_scale || display->layer_scale) && display->scaled_width && display->scaled_height) {
    *width = display->scaled_width;
    *height = display->scaled_height;
    return;
  }
  *width = display->width;
  *height = display->height;
  // The record's size stays as the fallback when there is no picture or no size service.
  if (auto size = GetDisplayServices().bgpic_size; size != nullptr && display->bgpic != nullptr) {
    size(display->bgpic, 0, width, height);
  }
}

// A zero value means the caller gave no destination: nothing is written, though
// GetDisplayAttrsByHandle still counts the tag as answered.
void WriteTag(const PluginTagItem& tag, int32_t value) {
  if (tag.value != 0) *reinterpret_cast<int32_t*>(static_cast<uintptr_t>(tag.value)) = value;
}

bool Refused(const Display* display) {
  const DisplayServices& services = GetDisplayServices();
  if (services.recording_active != nullptr && services.recording_active()) return true;
  if (display->bgpic != nullptr && services.bgpic_is_transparent != nullptr &&
      services.bgpic_is_transparent(display->bgpic)) {
    return true;
  }
  if (display->hardware_double_buffer) return true;
  return services.video_on_display != nullptr && services.video_on_display(display, false, false);
}

}  // namespace

// Compares addresses without reading through the argument, so a pointer to a hook that is no
// longer listed yields null.
Display* DisplayOfHook(const DisplayHook* hook) {
  if (hook == nullptr) return nullptr;
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    for (DisplayHook* h = display->hooks; h != nullptr; h = h->next) {
      if (h == hook) return display;
    }
  }
  return nullptr;
}

DisplayHook* AddDisplayHook(const ObjectID& display_id, DisplayHookCallback callback, void* user_data,
                            const PluginTagItem* tags, uint32_t call_mode) {
  Display* display = nullptr;
  // Refused reads the display, so it may run only after the lookup has succeeded.
  if (GetDisplayByID(display_id, &display) != 0 || Refused(display)) return nullptr;
  auto* hook = new (std::nothrow) DisplayHook{};
  if (hook == nullptr) return nullptr;
  hook->callback = callback;
  hook->user_data = user_data;
  hook->call_mode = call_mode;
  hook->display = display;
  int32_t width = 0, height = 0;
  HookedSize(display, &width, &height);
  // The list ends at tag 0, and a null list is allowed. Without tag 3 the hook keeps
  // handles_frame_wait at 0 and CallDisplayHooks passes it over for HOOKOP_VWAIT.
  for (const PluginTagItem* tag = tags; tag != nullptr && tag->tag != 0; ++tag) {
    switch (tag->tag) {
      case 1: WriteTag(*tag, width); break;
      case 2: WriteTag(*tag, height); break;
      case 3: hook->handles_frame_wait = tag->value != 0 ? 1 : 0; break;
      default: break;
    }
  }
  // Walking the links instead of the nodes makes the empty list no special case. Appending at the
  // tail keeps hooks called in the order they were added.
  DisplayHook** link = &display->hooks;
  while (*link != nullptr) link = &(*link)->next;
  *link = hook;
  return hook;
}

void RemoveDisplayHook(DisplayHook* hook) {
  DisplayListLock hold;
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    for (DisplayHook** link = &display->hooks; *link != nullptr; link = &(*link)->next) {
      if (*link != hook) continue;
      *link = hook->next;
      // A stale exclusive_hook would match no listed hook, and CallDisplayHooks would then skip
      // all the remaining ones.
      if (display->exclusive_hook == hook) display->exclusive_hook = nullptr;
      delete hook;
      return;
    }
  }
}

bool CallDisplayHooks(Display* display, int32_t operation, void* message) {
  for (DisplayHook* hook = display->hooks; hook != nullptr; hook = hook->next) hook->visited = 0;
  bool passed_over = false;
  for (;;) {
    // From the head each time: a callback may have changed the list.
    DisplayHook* next = display->hooks;
    // With hooks A, B and C, if A's callback removes B, the next scan starts at the head, skips A
    // as visited and finds C without touching B.
    while (next != nullptr && (next->visited || (display->exclusive_hook && next != display->exclusive_hook))) {
      next = next->next;
    }
    if (next == nullptr) return passed_over;
    // Marked before the call, because the callback may delete this very hook.
    next->visited = 1;
    if (operation == HOOKOP_VWAIT && !next->handles_frame_wait) {
      passed_over = true;
      continue;
    }
    CallHook(next, operation, operation == HOOKOP_VWAIT ? nullptr : message);
  }
}

void NotifyHooksOfSize(Display* display) {
  int32_t size[2] = {display->width, display->height};
  for (DisplayHook* hook = display->hooks; hook != nullptr; hook = hook->next) CallHook(hook, HOOKOP_SIZE, size);
}

void ReportHookInput(DisplayHook* hook, int32_t kind, const int32_t* data) {
  if (ShutdownInProgress) return;
  Display* display = DisplayOfHook(hook);
  if (display == nullptr || data == nullptr) return;
  // Three values are read whatever the kind, so each report must supply three.
  const int32_t a = data[0], b = data[1], c = data[2];
  // Key reports carry a code and a state in the first two values, so they must not overwrite the
  // pointer position.
  if (kind >= 0 && kind <= 4) {
    display->reported_pointer_x = a;
    display->reported_pointer_y = b;
  }
  switch (kind) {
    case 0:
      // A move posts no event here; it leaves the position, a time stamp and a flag, so a later
      // move replaces an earlier one.
      OSGetTime(&display->move_time);
      display->pointer_moved = 1;
      break;
    case 1:
      display->button_states[0] = static_cast<uint32_t>(c);
      PostEvent(display, 1, a, b, c, nullptr);
      break;
    case 2:
      display->button_states[1] = static_cast<uint32_t>(c);
      PostEvent(display, 2, a, b, c, nullptr);
      break;
    case 3:
      display->button_states[2] = static_cast<uint32_t>(c);
      PostEvent(display, 16, a, b, c, nullptr);
      break;
    case 4: PostEvent(display, c != 0 ? 12 : 11, a, b, 0, nullptr); break;
    case 5:
      // A report without a key changes nothing.
      if (a == 0) break;
      display->reported_qualifiers = static_cast<uint32_t>(c);
      // Codes beyond the key-state table are reported but not kept.
      if (a > 0 && a < kKeyStateCount) display->key_states[a] = static_cast<uint8_t>(b);
      // The order changes on the way out: a report of {65, 1, 0} is posted as state 1, qualifiers
      // 0, key code 65.
      PostEvent(display, 3, b, c, a, nullptr);
      break;
    default: break;
  }
}

int32_t GetDisplayAttrsByHandle(const void* handle, PluginTagItem* tags) {
  Display* display = FindDisplayByWindow(handle);
  if (display == nullptr) return -1;
  int32_t picture_width = display->width, picture_height = display->height;
  if (auto size = GetDisplayServices().bgpic_size; size != nullptr && display->bgpic != nullptr) {
    size(display->bgpic, 1, &picture_width, &picture_height);
  }
  int32_t answered = 0;
  for (PluginTagItem* tag = tags; tag != nullptr && tag->tag != 0; ++tag) {
    int32_t value;
    switch (tag->tag) {
      case 1: value = display->width; break;
      case 2: value = display->height; break;
      case 3: value = picture_width; break;
      case 4: value = picture_height; break;
      case 5: value = static_cast<int32_t>(GetAdapterDisplayFlags(display)); break;
      case 6: value = display->scaled_width; break;
      case 7: value = display->scaled_height; break;
      case 8: value = static_cast<int32_t>(display->smooth_scale); break;
      // This continues the tag loop, so an unknown tag is neither written nor counted.
      default: continue;
    }
    WriteTag(*tag, value);
    ++answered;
  }
  return answered;
}

int32_t RefreshDisplayByHandle(const void* handle) {
  Display* display = FindDisplayByWindow(handle);
  if (display == nullptr) {
    SetErrorNumber(0);
    return ERR_FINDDISPLAY;
  }
  auto refresh = GetDisplayServices().refresh_display;
  return refresh != nullptr ? refresh(nullptr, display, 2) : 0;
}

void RefreshDisplayForHook(DisplayHook* hook) {
  Display* display = DisplayOfHook(hook);
  if (display == nullptr) return;
  // CallDisplayHooks skips the other hooks while this is set, so it has to be cleared again once
  // the refresh returns.
  display->exclusive_hook = hook;
  if (auto refresh = GetDisplayServices().refresh_display; refresh != nullptr) refresh(nullptr, display, 2);
  display->exclusive_hook = nullptr;
}

int32_t ResizeDisplayForHook(DisplayHook* hook, int32_t width, int32_t height) {
  Display* display = DisplayOfHook(hook);
  if (display == nullptr) {
    SetErrorNumber(0);
    return ERR_FINDDISPLAY;
  }
  // A failed resize returns before the size event is posted.
  if (auto resize = GetDisplayServices().resize_display_for_hook; resize != nullptr) {
    if (int32_t error = resize(nullptr, display, width, height)) return error;
  }
  PostEvent(display, 5, 0, 0, 0, nullptr);
  return 0;
}

void QueueVideoFrame(Display* display, VideoFrameRequest* request) {
  // The queue owns the request from here on; FreeVideoFrameQueue deletes both it and its bitmap.
  request->next = nullptr;
  OSMutexGuard hold(display->frame_queue_mutex);
  VideoFrameRequest** link = &display->frame_queue;
  while (*link != nullptr) link = &(*link)->next;
  *link = request;
}

void FreeVideoFrameQueue(Display* display) {
  VideoFrameRequest* queue;
  // The mutex can be null, since CreateDisplayCommand makes it late. The list is detached under
  // the lock and freed after it, so a thread queueing a frame does not wait for the bitmaps to be
  // deleted.
  if (display->frame_queue_mutex != nullptr) {
    OSMutexGuard hold(display->frame_queue_mutex);
    queue = display->frame_queue;
    display->frame_queue = nullptr;
  } else {
    queue = display->frame_queue;
    display->frame_queue = nullptr;
  }
  while (queue != nullptr) {
    VideoFrameRequest* next = queue->next;
    DeleteBitmap(queue->frame);
    delete queue;
    queue = next;
  }
}

}  // namespace ov
