#include "platform/x11/platform.h"

#include <clocale>

#include "os/os_timers.h"

namespace ov {

namespace {
bool g_timers_started = false;
}

int32_t InitPlatform() {
  std::setlocale(LC_ALL, "C");
  if (int32_t e = OSInitTimers()) return e;
  g_timers_started = true;
  return 0;
}

void ShutdownPlatform() {
  if (g_timers_started) {
    OSFreeTimers();
    g_timers_started = false;
  }
}

int32_t NativeAppletInfoHook(PlayerConfig*, AppletInfo*) { return 0; }
int NativeAbortRequested(double) { return 0; }
void NativeShutdownHook() {}
void OpenDebugDevice() {}

int32_t GetXDisplayAttr(void*, int32_t attribute) {
  switch (attribute) {
    case 5:
      return 32;
    case 16:
      return 1;
    default:
      return 0;
  }
}

}  // namespace ov
