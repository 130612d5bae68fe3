// Plugins' hooks on displays: a hook is told everything drawn into its
// display and may feed input back; and the video frames that video threads
// queue for a display.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

struct PluginTagItem;

// Appends a hook to the display's list. Null when the display is unknown,
// a display recording runs, the shown picture is transparent, hardware
// double buffering is on, a video plays on the display, or memory is
// short. Tags: 1 and 2 receive (through the pointer in their value) the
// width and height the hook sees, 3 gives the handles-frame-wait word.
DisplayHook* AddDisplayHook(const ObjectID& display_id, DisplayHookCallback callback, void* user_data,
                            const PluginTagItem* tags, uint32_t call_mode);
// Unlinks and frees a hook of any display; an unknown hook is ignored.
void RemoveDisplayHook(DisplayHook* hook);

// Calls each hook of the display at most once, even when a callback changes
// the list; with an exclusive hook set, only that one. For HOOKOP_VWAIT
// only hooks that handle frame waits are called; the result tells whether
// another hook was passed over.
bool CallDisplayHooks(Display* display, int32_t operation, void* message);
// Tells every hook the display's new size (HOOKOP_SIZE), in list order.
void NotifyHooksOfSize(Display* display);

// What a hook reports to its display: kind 0 pointer moved, 1 left, 2 right
// and 3 middle button (data {x, y, state}), 4 wheel ({x, y, down}), 5 key
// ({code, state, qualifiers}). Ignored at shutdown and for unknown hooks.
void ReportHookInput(DisplayHook* hook, int32_t kind, const int32_t* data);

// The display of a handle: tags 1 width, 2 height, 3 and 4 the shown
// picture's size at display scale, 5 the adapter flags, 6 and 7 the scaled
// size, 8 smooth scaling, each written through the pointer in the tag's
// value. The number of tags answered, -1 when no display has the handle.
int32_t GetDisplayAttrsByHandle(const void* handle, PluginTagItem* tags);
// Refreshes the whole display of a handle; ERR_FINDDISPLAY when none.
int32_t RefreshDisplayByHandle(const void* handle);
// Refreshes the display of the hook so that only this hook is told.
void RefreshDisplayForHook(DisplayHook* hook);
// Resizes the hook's display keeping its position and posts a size event;
// ERR_FINDDISPLAY when no display holds the hook.
int32_t ResizeDisplayForHook(DisplayHook* hook, int32_t width, int32_t height);

// Video threads: appends a frame request to the display's queue (the caller
// then wakes the event loop).
void QueueVideoFrame(Display* display, VideoFrameRequest* request);
// Deletes every queued frame and empties the queue.
void FreeVideoFrameQueue(Display* display);

// The display holding the hook, or null.
Display* DisplayOfHook(const DisplayHook* hook);

}  // namespace ov
