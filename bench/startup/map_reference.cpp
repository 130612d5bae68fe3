// The reference a player's start-up is measured against: the least an Xlib
// program does to show a window. It connects, creates a window of the size
// given (640x480 by default), maps it, waits until the server reports it
// mapped and ends.
//
//   map_reference [WIDTH HEIGHT]
#include <X11/Xlib.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const unsigned width = argc > 2 ? static_cast<unsigned>(std::atoi(argv[1])) : 640;
  const unsigned height = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 480;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 1;
  const int screen = DefaultScreen(dpy);
  Window window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, width, height, 0, BlackPixel(dpy, screen),
                                      BlackPixel(dpy, screen));
  XSelectInput(dpy, window, StructureNotifyMask);
  XMapWindow(dpy, window);
  XEvent event;
  do XNextEvent(dpy, &event);
  while (event.type != MapNotify);
  XCloseDisplay(dpy);
  return 0;
}
