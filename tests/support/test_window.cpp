/*
 * Builds a display record and its X11 window record by hand, links them and maps a real window,
 * then takes it all apart in the destructor. The two member pointers are set last, so they stay
 * null when the connection fails, and the accessors and the destructor rely on that.
 */
#include "support/test_window.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <new>

#include "display/display_list.h"
#include "display/display_record.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"

namespace ov::test {

TestWindow::TestWindow(int x, int y, int width, int height, bool current) {
  X11Display* connection = nullptr;
  // A failed connection leaves an object whose ok() is false and whose id() is 0, with nothing in
  // the display list.
  if (ConnectXServer(nullptr, &connection) != 0) return;
  auto* display = new Display{};
  auto* window = new X11Window{};
  for (HandlerSlot& slot : display->handlers) slot = {kNoReference, kNoReference};
  display->header.type = 21;
  display->x = x;
  display->y = y;
  display->width = width;
  display->height = height;
  display->state = DISPSTATE_OPEN;
  ::Display* dpy = connection->display;
  window->connection = connection;
  window->x_display = dpy;
  window->screen = connection->screen;
  window->root = connection->root;
  window->window = XCreateSimpleWindow(dpy, connection->root, x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0);
  // Events are selected before the window is mapped, so the MapNotify and the first Expose reach
  // this connection.
  XSelectInput(dpy, window->window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask);
  window->wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, window->window, &window->wm_delete_window, 1);
  XStoreName(dpy, window->window, "Orvella test window");
  XMapRaised(dpy, window->window);
  XSync(dpy, False);
  display->platform_window = window;
  AppendDisplay(display);
  if (current) CurrentDisplay = display;
  display_ = display;
  window_ = window;
}

TestWindow::~TestWindow() {
  if (display_ == nullptr) return;
  // Unlinking comes first, so that DisplayListHead() below cannot hand back the record about to be
  // deleted.
  UnlinkDisplay(display_);
  if (CurrentDisplay == display_) CurrentDisplay = DisplayListHead();
  XDestroyWindow(window_->x_display, window_->window);
  // Passing True also throws away every event still queued on this connection, those of other
  // windows included.
  XSync(window_->x_display, True);
  delete window_;
  delete display_;
}

Window TestWindow::id() const { return window_ != nullptr ? window_->window : 0; }
::Display* TestWindow::x_display() const { return window_ != nullptr ? window_->x_display : nullptr; }

bool TestWindow::XDoTool(const std::string& arguments) const {
  std::string line = arguments;
  const std::string id_text = std::to_string(id());
  for (size_t at = line.find("%w"); at != std::string::npos; at = line.find("%w", at)) {
    // The search resumes after the inserted digits: in "key --window %w a" the id goes in at 13
    // and the next search starts right behind it.
    line.replace(at, 2, id_text);
    at += id_text.size();
  }
  return std::system(("xdotool " + line + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ov::test
