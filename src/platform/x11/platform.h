// The platform layer under the display subsystem: what the start-up asks of
// it before anything else and after everything else, and the hooks other
// platforms fill and this one leaves empty.
#pragma once

#include <cstdint>

namespace ov {

struct PlayerConfig;
struct AppletInfo;

// The first act of option handling: the locale "C" and the OS timers. 0 or
// an ERR_ code.
int32_t InitPlatform();
// The last act of shutdown; safe when InitPlatform never ran or failed.
void ShutdownPlatform();

// Platform hooks with nothing to do here.
int32_t NativeAppletInfoHook(PlayerConfig* config, AppletInfo* info);
int NativeAbortRequested(double progress);
void NativeShutdownHook();
void OpenDebugDevice();

// Bitmap attributes of the display back end; 16 answers whether the back
// end prints its own "failed" line (it does not: 1).
int32_t GetXDisplayAttr(void* display, int32_t attribute);

}  // namespace ov
