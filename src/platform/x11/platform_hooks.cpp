/*
 * Answers the player's general platform calls on X11, partly from real state and partly with fixed
 * codes. The quit options live in three globals that SetPlatformOption writes and GetXDisplayAttr
 * reads back. Modifier and pointer queries go through the display's X11 window record and fall
 * back to a neutral value when there is no window. Features that need no work here return 0, while
 * the message port calls that name a port return an error.
 */
#include "platform/x11/platform_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_programs.h"
#include "platform/x11/joysticks.h"
#include "platform/x11/x_window.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

int32_t CtrlCQuit = 1;
int32_t LeftMouseQuit = 0;
int32_t EscapeQuit = 0;

void SetPlatformOption(void*, int32_t option, int32_t value) {
  switch (option) {
    case PLATFORMOPT_CTRLC_QUIT: CtrlCQuit = value; break;
    case PLATFORMOPT_LEFTMOUSE_QUIT: LeftMouseQuit = value; break;
    case PLATFORMOPT_ESCAPE_QUIT: EscapeQuit = value; break;
    default: break;
  }
}

// Translates the window's recorded modifier states into one word. With left Shift and right
// Control held, 0x80000000, 0x10000 and 0x800000 combine to 0x80810000; without a display or
// window the base bit stands alone.
uint32_t GetXQualifiers(const Display* display) {
  uint32_t word = QUALIFIER_BASE;
  const auto* window = display != nullptr ? static_cast<const X11Window*>(display->platform_window) : nullptr;
  if (window == nullptr) return word;
  struct Bit {
    ModifierState state;
    uint32_t bit;
  };
  constexpr Bit kBits[] = {
      {MOD_LEFT_SHIFT, QUALIFIER_LEFT_SHIFT},     {MOD_RIGHT_SHIFT, QUALIFIER_RIGHT_SHIFT},
      {MOD_LEFT_ALT, QUALIFIER_LEFT_ALT},         {MOD_RIGHT_ALT, QUALIFIER_RIGHT_ALT},
      {MOD_LEFT_SUPER, QUALIFIER_LEFT_SUPER},     {MOD_RIGHT_SUPER, QUALIFIER_RIGHT_SUPER},
      {MOD_LEFT_CONTROL, QUALIFIER_LEFT_CONTROL}, {MOD_RIGHT_CONTROL, QUALIFIER_RIGHT_CONTROL},
  };
  for (const Bit& b : kBits) {
    if (window->modifier_states[b.state]) word |= b.bit;
  }
  return word;
}

namespace {

// The pointer relative to the display's window; false without a window.
bool PointerInWindow(const Display* display, int32_t* x, int32_t* y) {
  const auto* window = static_cast<const X11Window*>(display->platform_window);
  if (window == nullptr || window->x_display == nullptr || window->window == 0) return false;
  Window root, child;
  int root_x, root_y, window_x, window_y;
  unsigned int mask;
  // XQueryPointer returns False when the pointer is on another screen; x and y then keep the
  // caller's values.
  if (!XQueryPointer(window->x_display, window->window, &root, &child, &root_x, &root_y, &window_x, &window_y,
                     &mask)) {
    return false;
  }
  *x = window_x;
  *y = window_y;
  return true;
}

// Going through 32 bits keeps the sign from spreading into the upper half of a 64-bit word: a
// pointer 5 pixels left of the window gives 0xFFFFFFFB.
uintptr_t Word(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

uintptr_t GetXDisplayAttr(const Display* display, int32_t attribute) {
  switch (attribute) {
    case 5: return 32;
    case 6:
    case 7: {
      int32_t x = 0, y = 0;
      // PointerInWindow reads the display without a check, so null must be caught first. A 0 can
      // therefore mean the window's edge or no answer.
      if (display == nullptr || !PointerInWindow(display, &x, &y)) return 0;
      return Word(attribute == 6 ? x : y);
    }
    case PLATFORMOPT_CTRLC_QUIT: return Word(CtrlCQuit);
    case PLATFORMOPT_LEFTMOUSE_QUIT: return Word(LeftMouseQuit);
    case PLATFORMOPT_ESCAPE_QUIT: return Word(EscapeQuit);
    case 11:
    case 12: return 16;
    case 16: return 1;
    case 17: return 0;
    default:
      // Attributes not listed above describe the back buffer, so they need a display that has one.
      if (display == nullptr || display->back_buffer == nullptr) return 0;
      return OSGetDisplayBitmapAttr(static_cast<const SoftPixelBitmap*>(GetBitmapImpl(display->back_buffer)),
                                    attribute);
  }
}

int32_t OpenURLExternal(const char* url) {
  int status = 0;
  // A null URL becomes an empty argument. The exit status is received but not passed on.
  OSSpawnProgram({"xdg-open", url != nullptr ? url : ""}, std::string(), true, &status);
  return 0;
}

int ConsoleVPrintF(const char* format, va_list arguments) { return VPrintF(format, arguments); }

// Scans line by line for the MemFree entry and reads its digits by hand: "MemFree:  20480 kB"
// gives 20480. A file that cannot be opened or lacks the entry gives 0.
int64_t GetFreeMemoryFrom(const char* meminfo_path) {
  FILE* file = std::fopen(meminfo_path, "rb");
  if (file == nullptr) return 0;
  char line[256];
  int64_t kilobytes = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "MemFree:", 8) != 0) continue;
    const char* p = line + 8;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p >= '0' && *p <= '9') kilobytes = kilobytes * 10 + (*p++ - '0');
    break;
  }
  std::fclose(file);
  return kilobytes;
}

int64_t GetFreeMemory() { return GetFreeMemoryFrom("/proc/meminfo"); }

int32_t PollJoystickEvents(void*) {
  ReadJoysticks();
  return 0;
}

void OpenDebugDevice() {}

int32_t CreateXPort(const char*) { return ERR_CREATEPORT; }

int32_t SendPortMessage(const char* port, const char*) {
  // The port's name is kept for the text of the error; null becomes an empty name.
  SetErrorString(port != nullptr ? port : "");
  return ERR_FINDPORT;
}

int32_t GetPortMessage() { return 0; }

int32_t EnableXDropFiles(Display*) { return 0; }
int32_t EnableXClipboardWatch(Display*) { return 0; }
int32_t InitPlatformDisplays(VMState*) { return 0; }
int32_t CheckXDisplaySize(Display*, int32_t width, int32_t height) {
  // Drawing requests place pixels at 16-bit signed positions: what lies
  // beyond 32767 in a window could never be drawn.
  constexpr int32_t kLargestSide = 32767;
  // Both sides must lie between 1 and 32767, so 32767 by 1 passes while 32768 by 1 does not.
  return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide ? 1 : 0;
}
void UpdateXWindowRegions(Display*) {}
int32_t UpdateXWindowMenu(Display*) { return 0; }
int32_t ChangeXMenuItem(void*) { return 0; }
int32_t QueryXMenuItem(void*) { return 0; }

}  // namespace ov
