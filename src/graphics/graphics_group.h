// The graphics command group: colour arithmetic, the frame-rate limit,
// clip regions, pointers, refresh blocks, snapshots, asynchronous drawing
// and GetAttribute, with the constants scripts name objects, attributes and
// formats by. The commands that work on displays, output targets, brushes
// and files belong to those subsystems, which add them to the group before
// it opens; the group's own state (lists, limit, draw defaults) lives here.
#pragma once

#include <cstdint>

namespace ov {

struct ClipRegion;
struct CommandEntry;
struct VMState;

// Registers the commands (the group's own and those added) under
// "graphics", the constants and the object lists. 0 or ERR_MEM.
int32_t OpenGraphicsLib(VMState* L);
// Runs the added closers, then frees every clip region (each detached from
// the layers first) and every pointer image. 0.
int32_t CloseGraphicsLib(VMState* L);

// What higher subsystems add before the group opens; adding a table or a
// function a second time does nothing.
void AddGraphicsCommands(const CommandEntry* commands);
void AddGraphicsCloser(void (*closer)(VMState* L));
void SetClipRegionDetacher(void (*detach)(const ClipRegion* region));

// Frames per second that LimitFrameRate paces to (60 at start).
int32_t GetFPSLimit();
// The limit from a script's number: its whole part when that is at least
// 1, else 60.
void SetFPSLimitFromNumber(double fps);
// How long the frame that began at `last` still has to wait at `now` under
// the limit, in microseconds: 0 once a second or the frame interval has
// passed (or `last` lies in the future).
int64_t FrameWaitMicroseconds(int64_t elapsed_us, int32_t limit);

// One of the 246 colours of the random-colour table; `index` is taken
// modulo the table's size.
uint32_t RandomColorAt(int32_t index);

// The colour as the display shows it at the given default depth.
uint32_t RealColorAtDepth(uint32_t colour, int32_t depth);

}  // namespace ov
