// The optional desktop libraries: GTK+ 2 with GLib, GObject and Pango, ALSA,
// and the X extension libraries Xfixes, Xcursor, XF86VidMode, XScreenSaver
// and Xrandr. The player does not link them; they are opened at platform
// start-up when the desktop has them and every function the player calls is
// fetched into a slot named like the function (gtk_library.h,
// alsa_library.h, x_extension_library.h). A missing library or function
// leaves its slots null; each feature tests its library first.
//
// The dialogs' libraries (GTK, GLib, GObject, Pango) and the X extensions
// not needed before the first window maps (Xfixes, Xcursor, XF86VidMode,
// XScreenSaver) are checked at start-up by reading their files, with the
// same warnings, and loaded only when first wanted (OpenDialogLibraries,
// DesktopLibraryReady).
// ALSA is only read: the audio back end loads it itself.
#pragma once

#include <cstdint>

namespace ov {

enum DesktopLibraryIndex : int {
  LIB_ALSA = 0,
  LIB_XFIXES,
  LIB_XCURSOR,
  LIB_XF86VIDMODE,
  LIB_PANGO,
  LIB_XRANDR,
  LIB_XSCREENSAVER,
  LIB_GTK,
  LIB_GLIB,
  LIB_GOBJECT,
  DESKTOP_LIBRARY_COUNT,
};

struct DesktopLibrary {
  const char* file_name;  // as passed to dlopen
  const char* base_name;  // named in warnings; null: never warned about
  void* handle;           // null while not open
};

// The ten libraries in load order.
extern DesktopLibrary DesktopLibraries[DESKTOP_LIBRARY_COUNT];

// 1 when GTK, GLib and GObject are all open, or found complete and not
// loaded yet.
extern int32_t GtkAvailable;
// 1 when Xrandr is open and all its functions were found.
extern int32_t XrandrComplete;

inline bool DesktopLibraryLoaded(DesktopLibraryIndex library) { return DesktopLibraries[library].handle != nullptr; }

// Opens the libraries and fills the slots; prints a warning line for each
// required function a library that opened lacks. Once, before any other
// thread of the player exists.
void LoadSystemLibraries();
// Whether the library is loaded, loading it first when start-up found it
// complete and deferred it (an X extension). On the main thread.
bool DesktopLibraryReady(DesktopLibraryIndex library);
// Loads the dialogs' libraries that start-up found complete and fills their
// slots, once; later calls do nothing. Returns GtkAvailable, which drops to
// 0 when GTK, GLib or GObject cannot be loaded after all (a library they
// need is missing). Called on the main thread before the dialogs' thread
// exists.
bool OpenDialogLibraries();
// Whether GTK, GLib and GObject are loaded and usable: not before the first
// dialog opens them.
bool DialogLibrariesLoaded();
// Closes every open library. Last act of the platform's shutdown.
void CloseSystemLibraries();

}  // namespace ov
