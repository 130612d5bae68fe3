// Display records as the display lifecycle makes them, for tests that need
// no window.
#pragma once

#include <cstring>
#include <memory>

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_resources.h"
#include "os/os_mutex.h"

namespace ov::test {

// A display record in the display list: empty handler slots, the given
// identifier and size, closed.
struct ListedDisplay {
  explicit ListedDisplay(int32_t number, int32_t width = 640, int32_t height = 480) {
    display.header.type = OBJ_DISPLAY;
    display.header.id_number = number;
    display.width = width;
    display.height = height;
    display.scale_x = display.scale_y = 1.0;
    for (HandlerSlot& slot : display.handlers) slot = {kNoReference, kNoReference};
    std::strcpy(display.title, "Orvella");
    display.frame_queue_mutex = OSCreateMutex();
    AppendDisplay(&display);
  }
  ~ListedDisplay() {
    UnlinkDisplay(&display);
    FreeDisplayResources(nullptr, &display, true);
  }
  ListedDisplay(const ListedDisplay&) = delete;
  ListedDisplay& operator=(const ListedDisplay&) = delete;
  Display display{};
};

}  // namespace ov::test
