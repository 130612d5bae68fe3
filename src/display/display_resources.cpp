/*
 * Empties a display record when its display is freed, in one pass, and resets the freed pointers
 * so that the record no longer refers to them. Work that belongs to other subsystems goes through
 * the service table, where a missing entry is skipped.
 */
#include "display/display_resources.h"

#include "core/object_data.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "platform/x11/x11_back_end.h"
#include "vm/vm.h"

namespace ov {

void FreeDisplayResources(VMState* state, Display* display, bool at_shutdown) {
  const DisplayServices& services = GetDisplayServices();
  if (display->owns_bgpic && !at_shutdown && services.free_own_bgpic != nullptr) {
    services.free_own_bgpic(state, display);
  }
  for (BitmapHandle** buffer :
       {&display->background_buffer, &display->back_buffer, &display->front_buffer, &display->drawing_buffer}) {
    DeleteBitmap(*buffer);
    *buffer = nullptr;
  }
  DeleteMaskBitmap(display->shape_mask);
  display->shape_mask = nullptr;
  DeleteAlphaBitmap(display->shape_alpha);
  display->shape_alpha = nullptr;
  // With an adapter active, platform_window holds the adapter's handle and not an X11 record, so
  // the X11 routine must not get it.
  if (!IsDisplayAdapterActive()) FreeX11Window(display);
  for (HandlerSlot& slot : display->handlers) {
    // The references can be released only through a script state; without one the slots are still
    // emptied.
    if (state != nullptr) {
      if (slot.function != kNoReference) VMUnref(state, PSEUDO_REGISTRY, slot.function);
      if (slot.user_data != kNoReference) VMUnref(state, PSEUDO_REGISTRY, slot.user_data);
    }
    slot = {kNoReference, kNoReference};
  }
  for (OutputTarget** target : {&display->double_buffer_target, &display->selection_target}) {
    if (*target != nullptr && services.free_output_target != nullptr) services.free_output_target(*target);
    *target = nullptr;
  }
  OSFree(display->dirty_rects.rects);
  display->dirty_rects = DirtyRectList{};
  // The queue is emptied while its mutex still exists.
  FreeVideoFrameQueue(display);
  if (display->frame_queue_mutex != nullptr) OSDeleteMutex(display->frame_queue_mutex);
  display->frame_queue_mutex = nullptr;
  while (display->hooks != nullptr) {
    // The link is read first, because it lies in the hook being deleted.
    DisplayHook* next = display->hooks->next;
    delete display->hooks;
    display->hooks = next;
  }
  display->exclusive_hook = nullptr;
  if (state != nullptr) FreeObjectData(state, &display->header);
}

}  // namespace ov
