// Loads the optional desktop libraries as the player does and reports what
// it found, after whatever the loader printed; the tests run it with
// stand-in libraries first on the library path.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11/desktop_libraries.h"
#include "platform/x11/gtk_library.h"

int main(int argc, char** argv) {
  ov::LoadSystemLibraries();
  if (argc > 1 && std::strcmp(argv[1], "init") == 0) {
    // GTK started without a reachable desktop reports it and the program
    // goes on.
    unsetenv("DISPLAY");
    std::printf("gtk_init_check %d\n", ov::GtkAvailable ? ov::gtk_init_check(&argc, &argv) : -1);
  }
  // Then the two flags and which of the ten libraries stay open, in load
  // order: ALSA, Xfixes, Xcursor, XF86VidMode, Pango, Xrandr, XScreenSaver,
  // GTK, GLib, GObject.
  std::printf("gtk %d xrandr %d open ", ov::GtkAvailable, ov::XrandrComplete);
  for (const ov::DesktopLibrary& library : ov::DesktopLibraries) std::printf("%d", library.handle != nullptr);
  std::printf("\n");
  std::fflush(stdout);
  ov::CloseSystemLibraries();
  return 0;
}
