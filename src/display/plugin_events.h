// Events that plugins hand the player: the events a display-adapter plugin
// reports for its windows, functions to run on the main thread, wake-ups,
// quit requests and the plugin's own custom event types. Any thread may
// call HandlePluginEvent: it only posts to the event queue, writes a
// display's input words and wakes the event loop.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// 0, ERR_MEM, ERR_FINDDISPLAY, ERR_ADDSYSEVENT or the error of resizing;
// nothing while the player shuts down. A null state stands for the main
// one.
int32_t HandlePluginEvent(VMState* L, int32_t type, void* data);
// Raises the quit flag and posts a quit event; PostEvent's answer.
int PostQuitEvent();
// A plugin runs the event loop once: with flag 2 the queued video frames
// are drawn first, the joysticks are read, and with flag 1 it waits until
// an event was handled. The first non-zero code; 0 during shutdown.
int32_t RunPluginEventLoop(VMState* L, int32_t flags);

// Hands the event entries to the plugin interface; events plugins post
// without a state belong to `main_state`.
void InstallPluginEventLinks(VMState* main_state);

}  // namespace ov
