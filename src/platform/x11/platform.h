// The X11 platform as the rest of the player sees it: its start before
// anything else and its teardown after everything else, the wake-up pipe
// through which timers, signals and other threads wake the waiting main
// thread, and the blocking wait on that pipe and every X connection.
#pragma once

#include <signal.h>

#include <cstdint>

namespace ov {

struct Display;
struct X11Display;

// The first act of option handling: the built-in icons, the optional
// desktop libraries, the locale "C", the OS timers and the handler of the
// second real-time signal. 0, or the timers' error, or ERR_SIGNAL.
int32_t InitPlatform();
// The last act of shutdown: connections and their poll threads, the
// timers, the desktop libraries. Safe when InitPlatform never ran or failed.
void ShutdownPlatform();

// Whether each X connection gets a thread that samples the pointer (the
// NOMOUSEHOOK option turns it off).
void SetPointerPolling(bool enabled);

// The handler of the second real-time signal: a sound channel looped. It
// only writes the channel to the wake-up pipe; whoever reads the pipe
// queues the event.
void AudioSignalHandler(int signal, siginfo_t* information, void* context);

// Opens the connection of the display's X server into its X11 window
// record and makes the connection's pixel format the program's default:
// 0, ERR_MEM, ERR_XDISPLAY, ERR_PIXELFORMAT or ERR_THREAD.
int32_t ConnectXDisplay(Display* display);
// The same for a server by name (null or "" for the default one); `where`
// may be null.
int32_t ConnectXServer(const char* server_name, X11Display** where);

// Creates the wake-up pipe: 0 or ERR_PIPE.
int32_t InitXEventPipe();
// Wakes the waiting main thread; any thread may call it. With a display
// adapter the adapter's loop is asked to run once instead.
void WakeEventLoop();
// How the display layer asks the display adapter's loop to run once: 1
// when it did. Installed by the display layer.
using ForceIterationHook = int (*)();
void SetForceIterationHook(ForceIterationHook hook);

// The blocking wait of the X11 event loop: returns when the pipe or an X
// connection has something to read, or at once when events are already
// waiting; reads every pipe message that arrived. Always 0.
int32_t WaitXEvents();
// Reads and handles every message waiting in the pipe, without blocking.
void ReadWakeupMessages();

}  // namespace ov
