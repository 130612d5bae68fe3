// The player's main sequence: building the configuration, reading the
// applet, loading its main chunk, creating what it declares, running it,
// and tearing everything down in a fixed order with the final error report.
#pragma once

#include <cstdint>

#include "core/player_records.h"

namespace ov {

struct VMState;
struct DebugRecord;

// Runs the player over the program's arguments; answers the code that
// ended the run (0 for a normal end).
int32_t PlayerMain(int argc, char** argv);

// The exit status of a run that ended with `code`: 0 after a normal end
// and after a user abort, 1 after any other error.
int ExitStatusOf(int32_t code);

// Option handling and everything up to the open command groups. 0 or an
// ERR_ code. The appended-applet record is evaluated here.
int32_t ParseArguments(VMState* L, PlayerConfig* config, AppletInfo* info, int argc, char** argv);

// Runs the function on top of the stack (the main chunk). 0 or an ERR_ code.
int32_t RunMainChunk(VMState* L);

// The teardown; tolerates every resource that was never created. Answers 0.
int32_t ShutdownPlayer(int32_t code, VMState* L, PlayerConfig* config, AppletInfo* info);

// Installed on every script line: one pass of the event loop. It is called
// at the lines reached while the attention word (runtime/attention.h) holds
// work, which are the lines where a pass has anything to do.
void VMLineHook(VMState* L, DebugRecord* ar, int32_t* code);
// Installs VMLineHook as the start-up does once the main chunk is loaded.
void InstallLineHook(VMState* L);
// Calls of the line hook so far and the script line of the last one, for
// tests and diagnostics.
struct LineHookPasses {
  int64_t count;
  int32_t last_line;
};
LineHookPasses LineHookPassesSoFar();
// Loads the applet's script blob as the main chunk (pushed on the stack).
int32_t LoadMainChunk(VMState* L, AppletInfo* info);

// Progress of the loading (percent): a step per plugin from 0 to 20, and
// per applet item from 20 to 100. A folder without plugins moves progress
// to 20 at once.
double PluginProgressStep(int32_t plugin_count);
int32_t AdvanceLoadProgress();
// Once the applet is read: progress for its items (none: 60 at once).
// 0, or ERR_USERABORT when the platform asks to stop.
int32_t StartItemProgress(size_t item_count);

// The start-up banner ("%d" fields: version and revision).
inline constexpr const char* kStartupBanner = "Orvella Player %d.%d\n";

// The word of the linked-applet record that tells where an appended applet
// starts in the player's own file, or kNoAppendedApplet.
inline constexpr uint32_t kNoAppendedApplet = 0xDEADC0DE;
uint32_t LinkedAppletOffsetWord();

}  // namespace ov
