// Creating displays, opening and closing their platform windows, making a
// display current, closing and freeing displays, opening the applet's
// displays at start-up and freeing every display at shutdown.
#pragma once

#include <cstdint>

#include "display/display_record.h"
#include "runtime/object_header.h"

namespace ov {

struct AppletInfo;
struct PlayerConfig;
struct VMState;

// The script commands.
int32_t CreateDisplayCommand(VMState* L);
int32_t OpenDisplayCommand(VMState* L);
int32_t CloseDisplayCommand(VMState* L);
int32_t FreeDisplayCommand(VMState* L);

// Whether the video group records a display (display commands refuse then).
bool DisplayRecordingActive();

// Creates the platform window of a display whose mode is settled; `restore`
// makes hardware brushes and hardware double buffering again.
int32_t OpenPlatformWindow(VMState* state, Display* display, int32_t activate, bool restore);

enum CloseDisplayFlag : uint32_t {
  CLOSEDISP_KEEP_HARDWARE = 1,  // keep hardware brushes aside, end adapter double buffering
  CLOSEDISP_KEEP_MODE = 2,      // do not give the monitor its mode back
  CLOSEDISP_FREE_BACKDROP = 4,
  CLOSEDISP_SHUTDOWN = 8,
};
// Closes the platform window (of `other`, a previous copy of the record,
// when given).
int32_t CloseDisplayCore(VMState* state, Display* display, Display* other, uint32_t flags);
// Frees a display; with `report` false an unknown display is no error.
int32_t FreeDisplayCore(VMState* state, const ObjectID& id, bool report);

// The first opening at start-up: connects the display's X server, realizes
// the objects loaded before, grabs the desktop, prepares every display's
// background.
int32_t RealizeDisplayObjects(VMState* state, const PlayerConfig* config, Display* display);

int32_t OpenInitialDisplays(VMState* state, AppletInfo* info, PlayerConfig* config);
// Shutdown: closes and frees every display and menu and the shared bitmaps.
void FreeAllDisplays(VMState* state);

// Makes the display current (and activates its window unless told not to).
void SetCurrentDisplay(VMState* state, Display* display, bool no_activate);

// The configuration the start-up runs with (null outside OpenInitialDisplays).
const PlayerConfig* StartupConfig();

// The bitmap of the desktop grabbed for a desktop display, or null.
BitmapHandle* DesktopGrabBitmap();

}  // namespace ov
