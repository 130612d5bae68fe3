// The commands of the graphics group that work on displays, output targets,
// brushes and files: pointers, clip regions, refresh blocks and frame
// waits, pens, picture probes, draw-tag defaults and snapshots; and the
// answers of GetAttribute for displays, background pictures, brushes and
// event handlers.
// InstallGraphicsPictureLinks adds them to the group (before it opens) and
// connects the group's lists to the displays and layers.
#pragma once

#include <cstdint>

namespace ov {

struct Display;
struct VMState;

void InstallGraphicsPictureLinks();

// The answerers of GetAttribute installed by InstallGraphicsPictureLinks.
int32_t DisplayAttribute(VMState* L, int32_t attribute);
// The text subsystem answers the font attributes of the current font
// (ATTRFONTASCENDER .. ATTRFONTAA): pushes the value and answers 1, or an
// ERR_ code. The text group installs it when it opens.
using FontAttributeReader = int32_t (*)(VMState* L, int32_t attribute);
void SetCurrentFontAttributeReader(FontAttributeReader reader);
int32_t BGPicAttribute(VMState* L, int32_t attribute);
int32_t BrushAttribute(VMState* L, int32_t attribute);
int32_t EventHandlerAttribute(VMState* L, int32_t attribute);
int32_t IntervalAttribute(VMState* L, int32_t attribute);
int32_t TimeoutAttribute(VMState* L, int32_t attribute);

// SaveSnapshot.
int32_t SaveSnapshotCmd(VMState* L);

// The monitor that holds the display, the box around all monitors and
// their number; false when the display's back end names none.
struct MonitorRect {
  int32_t x, y, width, height;
};
bool DisplayMonitor(Display* display, MonitorRect* holder, MonitorRect* all, int32_t* count);

}  // namespace ov
