// The X extension functions of the X11 back end, each through a slot of the
// same name that the library loader fills (desktop_libraries.h). A slot is
// usable while its library is loaded; the Xrandr slots only while
// XrandrComplete is 1. The player links none of these libraries: the slots
// take their types from the extensions' headers.
#pragma once

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/xf86vmode.h>

// S(name, REQUIRED or OPTIONAL), in lookup order.
#define OV_XFIXES_FUNCTIONS(S)                                                                       \
  S(XFixesQueryVersion, REQUIRED) S(XFixesQueryExtension, REQUIRED) S(XFixesCreateRegion, REQUIRED) \
  S(XFixesDestroyRegion, REQUIRED) S(XFixesUnionRegion, REQUIRED)                                   \
  S(XFixesSetWindowShapeRegion, REQUIRED) S(XFixesSelectSelectionInput, REQUIRED)
#define OV_XCURSOR_FUNCTIONS(S) \
  S(XcursorImageCreate, REQUIRED) S(XcursorImageDestroy, REQUIRED) S(XcursorImageLoadCursor, REQUIRED)
#define OV_XF86VIDMODE_FUNCTIONS(S)                                                            \
  S(XF86VidModeQueryExtension, REQUIRED) S(XF86VidModeGetAllModeLines, REQUIRED)              \
  S(XF86VidModeSwitchToMode, REQUIRED) S(XF86VidModeSetViewPort, REQUIRED)
#define OV_XSCREENSAVER_FUNCTIONS(S)                                                             \
  S(XScreenSaverQueryExtension, REQUIRED) S(XScreenSaverQueryVersion, REQUIRED) \
  S(XScreenSaverSuspend, REQUIRED)
// Every Xrandr function is looked up without a warning; together they make
// XrandrComplete.
#define OV_XRANDR_FUNCTIONS(S)                                                                    \
  S(XRRGetScreenResourcesCurrent, OPTIONAL) S(XRRGetOutputInfo, OPTIONAL) S(XRRGetCrtcInfo, OPTIONAL) \
  S(XRRFreeScreenResources, OPTIONAL) S(XRRFreeOutputInfo, OPTIONAL) S(XRRFreeCrtcInfo, OPTIONAL)     \
  S(XRRGetScreenResources, OPTIONAL) S(XRRSetCrtcConfig, OPTIONAL) S(XRRQueryExtension, OPTIONAL)     \
  S(XRRQueryVersion, OPTIONAL) S(XRRSelectInput, OPTIONAL)

namespace ov {

#define OV_DECLARE_X_SLOT(name, kind) extern decltype(&::name) name;
OV_XFIXES_FUNCTIONS(OV_DECLARE_X_SLOT)
OV_XCURSOR_FUNCTIONS(OV_DECLARE_X_SLOT)
OV_XF86VIDMODE_FUNCTIONS(OV_DECLARE_X_SLOT)
OV_XSCREENSAVER_FUNCTIONS(OV_DECLARE_X_SLOT)
OV_XRANDR_FUNCTIONS(OV_DECLARE_X_SLOT)

}  // namespace ov
