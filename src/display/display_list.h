// The display list: every display in creation order, the current display
// that commands without a display argument address, the lookups, and the
// small state operations on a display record.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

struct OSMutex;

// The first display of the list; displays link through header.next.
Display* DisplayListHead();
inline Display* NextDisplay(const Display* display) { return reinterpret_cast<Display*>(display->header.next); }
// Appends or unlinks under the display-list mutex.
void AppendDisplay(Display* display);
void UnlinkDisplay(Display* display);

// The display that commands address by default; null while none exists.
extern Display* CurrentDisplay;

// The recursive mutex that guards appending and unlinking; null before the
// display group opened. 0 or ERR_SEMAPHORE.
int32_t CreateDisplayListMutex();
OSMutex* DisplayListMutex();
void DeleteDisplayListMutex();

// Whether a display-adapter plugin replaces the X11 back end.
bool IsDisplayAdapterActive();

}  // namespace ov
