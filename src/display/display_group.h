// The display command group as far as the start-up and shutdown use it:
// the opener with the display list's mutex, CreateDisplay for the display
// descriptions of an applet, opening the initial displays, window icons and
// the names of display modes and backfills.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;
struct AppletInfo;
struct PlayerConfig;

int32_t OpenDisplayLib(VMState* L);
void FreeAllDisplays(VMState* L);

// The script command CreateDisplay(identifier, options).
int32_t CreateDisplayCommand(VMState* L);
// How many displays CreateDisplay made.
int32_t CountDisplays();

int32_t OpenInitialDisplays(VMState* L, AppletInfo* info, PlayerConfig* config);
int32_t LoadWindowIcons(int print);

}  // namespace ov
