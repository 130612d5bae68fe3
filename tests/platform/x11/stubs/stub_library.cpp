// A stand-in for one of the optional desktop libraries: it exports every
// function the player looks up in that library, as empty functions, so the
// loader finds or misses exactly what a test asks for. A function is left
// out by renaming it on the command line (-Dname=name_left_out). Loading
// prints which stand-in came.
#include <cstdio>

#include "platform/x11/alsa_library.h"
#include "platform/x11/gtk_library.h"

#define OV_STUB(result, name, parameters, kind) \
  extern "C" __attribute__((visibility("default"))) void name() {}

#if defined(STUB_GTK)
OV_GTK_FUNCTIONS(OV_STUB)
#elif defined(STUB_GLIB)
OV_GLIB_FUNCTIONS(OV_STUB)
#elif defined(STUB_GOBJECT)
OV_GOBJECT_FUNCTIONS(OV_STUB)
#elif defined(STUB_ALSA)
OV_ALSA_FUNCTIONS(OV_STUB)
#elif defined(STUB_XRANDR)
#define OV_X_STUB(name) extern "C" __attribute__((visibility("default"))) void name() {}
OV_X_STUB(XRRGetScreenResourcesCurrent)
OV_X_STUB(XRRGetOutputInfo)
OV_X_STUB(XRRGetCrtcInfo)
OV_X_STUB(XRRFreeScreenResources)
OV_X_STUB(XRRFreeOutputInfo)
OV_X_STUB(XRRFreeCrtcInfo)
OV_X_STUB(XRRGetScreenResources)
OV_X_STUB(XRRSetCrtcConfig)
OV_X_STUB(XRRQueryExtension)
OV_X_STUB(XRRQueryVersion)
OV_X_STUB(XRRSelectInput)
#endif

__attribute__((constructor)) static void Loaded() {
  std::printf("stub %s\n", STUB_NAME);
  std::fflush(stdout);
}
