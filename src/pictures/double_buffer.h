// Double buffering and display refresh. A script draws a frame off screen
// and shows it at once with Flip: in software (a drawing buffer and a front
// buffer the display owns, with a list of dirty rectangles so that Flip
// copies only what changed) or in a display-adapter plugin that offers it.
// RefreshDisplay copies a display's current picture to its window.
#pragma once

#include <cstdint>

#include "graphics/display_adapter.h"

namespace ov {

struct Display;
struct VMState;

// The display adapter's double-buffer slots (called with the display's
// adapter handle); installed by the display subsystem when a display
// adapter is set. A null slot counts as an adapter without it.
struct AdapterDoubleBufferSlots {
  int32_t (*begin)(void* handle, const AdapterTag* tags);
  int32_t (*end)(void* handle, const AdapterTag* tags);
  int32_t (*flip)(void* handle, const AdapterTag* tags);
};
void SetAdapterDoubleBufferSlots(const AdapterDoubleBufferSlots& slots);
// Capability of the adapter's flag word: hardware double buffering.
inline constexpr uint32_t ADAPTERFLAG_DOUBLE_BUFFER = 64;

int32_t BeginDoubleBufferCore(VMState* L, Display* display, bool hardware);
int32_t EndDoubleBufferCore(VMState* L, Display* display);
int32_t FlipCore(VMState* L, Display* display, bool wait);

// Copies the front buffer to the window: only the dirty rectangles after a
// Flip, or all of it (exposure, resizing).
void RefreshFrontBuffer(Display* display, uint32_t bltFlags, bool whole);
void RefreshDisplay(VMState* L, Display* display, uint32_t bltFlags);
int32_t ResizeFrontBuffer(Display* display, int32_t width, int32_t height, bool noRefresh);

// Repaints the display's dirty rectangles (merged first) from its picture.
void RefreshDisplayDirtyRects(VMState* L, Display* display);
// Recomposes a rectangle of the current display and copies it to the window.
void RefreshDisplayRect(VMState* L, int32_t x, int32_t y, int32_t width, int32_t height);
// Queues a rectangle of the current display; the whole target collapses the
// list to all-dirty.
void MarkDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);

// The allocator of the double-buffer record and dirty list (tests replace it
// to make a step fail); null restores the ordinary one.
using DoubleBufferAllocFn = void* (*)(uint64_t size);
void SetDoubleBufferAllocator(DoubleBufferAllocFn fn);

}  // namespace ov
