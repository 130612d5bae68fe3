// The small platform entry points the rest of the player calls without
// caring which platform it runs on: the quit options, the qualifier word,
// attributes of a display, the desktop's document opener, free memory, and
// the hooks that do nothing on X11 because the feature is always on or
// absent here.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ov {

struct Display;
struct VMState;

// Platform options, read by the event pump.
enum PlatformOption : int32_t {
  PLATFORMOPT_CTRLC_QUIT = 8,      // Control+C ends the script (on at start)
  PLATFORMOPT_LEFTMOUSE_QUIT = 9,  // a left click ends it
  PLATFORMOPT_ESCAPE_QUIT = 10,    // Escape ends it
};
extern int32_t CtrlCQuit;
extern int32_t LeftMouseQuit;
extern int32_t EscapeQuit;
// Stores options 8 to 10; other numbers do nothing.
void SetPlatformOption(void* unused, int32_t option, int32_t value);

// Qualifier bits of GetXQualifiers.
enum QualifierBit : uint32_t {
  QUALIFIER_BASE = 0x80000000u,
  QUALIFIER_LEFT_SHIFT = 0x10000,
  QUALIFIER_RIGHT_SHIFT = 0x20000,
  QUALIFIER_LEFT_ALT = 0x40000,
  QUALIFIER_RIGHT_ALT = 0x80000,  // AltGr too
  QUALIFIER_LEFT_SUPER = 0x100000,
  QUALIFIER_RIGHT_SUPER = 0x200000,
  QUALIFIER_LEFT_CONTROL = 0x400000,
  QUALIFIER_RIGHT_CONTROL = 0x800000,
};
// The qualifier word of the modifier keys the display's window holds.
uint32_t GetXQualifiers(const Display* display);

// 5: 32; 6 and 7: the pointer in the display's window; 8 to 10: the quit
// options; 11 and 12: 16; 16: 1; 17: 0; others: of the bitmap behind the
// display (pixel format 21, pixels 23, row length 13), 0 for no display.
uintptr_t GetXDisplayAttr(const Display* display, int32_t attribute);

// Opens the URL or file with the desktop's opener and waits for it. The
// text is handed over as one argument, never read by a shell. Always 0.
int32_t OpenURLExternal(const char* url);
int ConsoleVPrintF(const char* format, va_list arguments);
// Free memory in kilobytes from "/proc/meminfo"; 0 when unknown.
int64_t GetFreeMemory();
// The same from another file (tests).
int64_t GetFreeMemoryFrom(const char* meminfo_path);
int32_t PollJoystickEvents(void* unused);
void OpenDebugDevice();

// Message ports do not exist on this platform.
int32_t CreateXPort(const char* name);
int32_t SendPortMessage(const char* port, const char* message);
int32_t GetPortMessage();

// Features always on here: every window accepts drops and watches the
// clipboard from its creation.
int32_t EnableXDropFiles(Display* display);
int32_t EnableXClipboardWatch(Display* display);
int32_t InitPlatformDisplays(VMState* state);
// 1 when the X server can show a window of this size whole, else 0 (the
// caller reports ERR_DISPLAYSIZE).
int32_t CheckXDisplaySize(Display* display, int32_t width, int32_t height);
// The pump reads the regions directly.
void UpdateXWindowRegions(Display* display);
// X11 windows have no menu bar of their own.
int32_t UpdateXWindowMenu(Display* display);
int32_t ChangeXMenuItem(void* item);
int32_t QueryXMenuItem(void* item);

}  // namespace ov
