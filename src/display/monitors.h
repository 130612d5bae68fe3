// Monitors and screen modes as the display layer hands them around,
// whichever back end (display adapter or X11) made them.
#pragma once

#include <cstdint>

namespace ov {

struct MonitorNode {
  MonitorNode* next;
  int32_t x, y, width, height;
};
// Frees the nodes in order.
void FreeMonitorList(MonitorNode* list);

// A screen mode; the last three words are the back end's.
struct DisplayModeEntry {
  int32_t width, height;
  int32_t refresh;   // whole Hz, 0 when unknown
  int32_t current;   // 1 for the mode the monitor uses now
  uint32_t mode_id;  // the back end's identifier of the mode
};

}  // namespace ov
