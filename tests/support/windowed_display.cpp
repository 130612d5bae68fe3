/*
 * Ties a display record held by value to the display list and to its X11 window record for the
 * life of the object. The constructor only prepares the records; Open makes the window, and
 * XDoTool is of use only after that. The list keeps the address of the member, so the object has
 * to stay where it is.
 */
#include "support/windowed_display.h"

#include <cstdlib>
#include <cstring>

#include "display/display_list.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_window.h"
#include "runtime/object_registry.h"

namespace ov::test {

WindowedDisplay::WindowedDisplay(int32_t number, int32_t width, int32_t height, const char* title, const char* server) {
  display.header.type = OBJ_DISPLAY;
  display.header.id_number = number;
  display.width = width;
  display.height = height;
  display.scale_x = display.scale_y = 1.0;
  for (HandlerSlot& slot : display.handlers) slot = {kNoReference, kNoReference};
  // At most size - 1 bytes are copied, so a longer title is cut and the last byte keeps its zero
  // from display{}.
  std::strncpy(display.title, title, sizeof display.title - 1);
  std::strncpy(display.x_server, server, sizeof display.x_server - 1);
  AllocX11Window(nullptr, &display);
  AppendDisplay(&display);
}

WindowedDisplay::~WindowedDisplay() {
  UnlinkDisplay(&display);
  // Done after the unlinking, so the new current display is another one in the list.
  if (CurrentDisplay == &display) CurrentDisplay = DisplayListHead();
  FreeX11Window(&display);
}

int32_t WindowedDisplay::Open(int32_t x, int32_t y, bool activate, const BitmapHandle* mask,
                              const BitmapHandle* alpha) {
  display.x = x;
  display.y = y;
  // The position is already in the record here; on an error, which is returned unchanged, the
  // state is left as it was.
  const int32_t error = OpenXWindow(&display, activate ? 1 : 0, mask, alpha);
  if (error == 0) display.state = DISPSTATE_OPEN;
  return error;
}

unsigned long WindowedDisplay::Window() const {
  return static_cast<const X11Window*>(display.platform_window)->window;
}

X11Window* WindowedDisplay::XWindow() const { return static_cast<X11Window*>(display.platform_window); }

// The shell parses the line, so quoting in the arguments counts; only an exit status of 0 gives
// true.
bool WindowedDisplay::XDoTool(const std::string& arguments) const {
  std::string line = arguments;
  const std::string id = std::to_string(Window());
  for (size_t at = line.find("%w"); at != std::string::npos; at = line.find("%w", at + id.size())) {
    line.replace(at, 2, id);
  }
  return std::system(("xdotool " + line + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ov::test
