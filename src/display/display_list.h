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
// The list head's own address, for the object registry.
ObjectHeader** DisplayListHeadLink();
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
// Holds the display-list mutex for a scope (nothing while there is none).
class DisplayListLock {
 public:
  DisplayListLock();
  ~DisplayListLock();
  DisplayListLock(const DisplayListLock&) = delete;
  DisplayListLock& operator=(const DisplayListLock&) = delete;

 private:
  OSMutex* mutex_;
};

// Whether a display-adapter plugin replaces the X11 back end.
bool IsDisplayAdapterActive();

// The first display whose platform window is `handle`; null for a null
// handle.
Display* FindDisplayByWindow(const void* handle);
// 0 with the display, else null and ERR_FINDARRAY for an automatic
// identifier or ERR_FINDDISPLAY with the number as error number.
int32_t GetDisplayByID(const ObjectID& id, Display** out);

// "windowed" 1, "fullscreen" 2, "ask" 3, "moderequester" 4,
// "fakefullscreen" 6, else "(not found)"; and back, without regard to case
// (-1 when unknown).
const char* GetDisplayModeName(int32_t mode);
int32_t ParseDisplayModeName(const char* name);
// "color" 1, "gradient" 2, "texture" 3, "picture" 4, else "(not found)";
// and back.
const char* GetBackfillName(int32_t type);
int32_t ParseBackfillName(const char* name);

// The flags word a display adapter receives for the display.
enum AdapterDisplayFlag : uint32_t {
  ADISPF_BORDERLESS = 1,
  ADISPF_SIZEABLE = 2,
  ADISPF_FIXED = 4,
  ADISPF_NOHIDE = 8,
  ADISPF_NOCLOSE = 16,
  ADISPF_AUTOSCALE = 32,
  ADISPF_LAYERSCALE = 64,
  ADISPF_LAYERS = 128,
  ADISPF_DOUBLEBUFFER = 0x100,
  ADISPF_HARDWARE_DOUBLEBUFFER = 0x200,
  ADISPF_FULLSCREEN = 0x400,
  ADISPF_DISABLEBLANKER = 0x800,
};
uint32_t GetAdapterDisplayFlags(const Display* display);

// Output goes elsewhere (kind of the new target, its width): the text
// cursor and the layers-on word are kept aside until restored. A second
// save before the restore does nothing.
void SaveDisplayTextState(Display* display, int32_t new_kind, int32_t new_width);
void RestoreDisplayTextState(Display* display);

// Forgets pressed keys and buttons (and the platform's pending input).
void ClearDisplayInputState(Display* display);

}  // namespace ov
