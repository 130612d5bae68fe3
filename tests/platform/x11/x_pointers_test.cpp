// Pointer images of display windows, as the server shows them
// (XFixesGetCursorImage from another client): custom images, the busy and
// the default pointer, hiding and showing, one cursor per server.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <vector>

#include "display/display_primitives.h"
#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

struct SeenCursor {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  unsigned long first_pixel = 0;
};

SeenCursor CursorSeenBy(::Display* reader) {
  SeenCursor seen;
  if (XFixesCursorImage* image = XFixesGetCursorImage(reader)) {
    seen = {image->width, image->height, image->xhot, image->yhot, static_cast<uint32_t>(image->pixels[0])};
    XFree(image);
  }
  return seen;
}

class XPointers : public WindowTest {
 protected:
  WindowedDisplay& Open(const char* server = "") {
    WindowedDisplay& d = NewDisplay(100, 80, "pointer", server);
    EXPECT_EQ(d.Open(0, 0), 0);
    // The pointer over the window shows the window's cursor.
    MoveXPointer(&d.display, 50, 40);
    return d;
  }
  void Sync(const WindowedDisplay& d) { XSync(static_cast<X11Window*>(d.display.platform_window)->x_display, False); }
};

TEST_F(XPointers, ACustomImageIsShownHiddenAndShownAgain) {
  WindowedDisplay& d = Open();
  std::vector<uint32_t> pixels(8 * 6, 0xFFFF0000u);
  int32_t width = 8, height = 6;
  void* pointer = nullptr;
  ASSERT_EQ(DispCreatePointer(pixels.data(), &width, &height, &pointer, 2, 3), 0);
  ::Display* reader = XOpenDisplay(nullptr);
  ASSERT_NE(reader, nullptr);

  DispSetPointer(&d.display, pointer, 2);
  Sync(d);
  SeenCursor seen = CursorSeenBy(reader);
  EXPECT_EQ(seen.width, 8);
  EXPECT_EQ(seen.height, 6);
  EXPECT_EQ(seen.xhot, 2);
  EXPECT_EQ(seen.yhot, 3);
  EXPECT_EQ(seen.first_pixel, 0xFFFF0000u);

  DispShowHidePointer(&d.display, 0);
  Sync(d);
  seen = CursorSeenBy(reader);
  EXPECT_EQ(seen.width, 1);
  EXPECT_EQ(seen.first_pixel, 0u);

  DispShowHidePointer(&d.display, 1);  // the custom image again, not the default
  Sync(d);
  EXPECT_EQ(CursorSeenBy(reader).width, 8);

  DispSetPointer(&d.display, nullptr, 1);  // busy (Xvfb draws its glyph as one pixel)
  Sync(d);
  EXPECT_NE(CursorSeenBy(reader).width, 8);
  const auto* window = static_cast<X11Window*>(d.display.platform_window);
  EXPECT_EQ(window->current_cursor, window->connection->busy_cursor);

  DispSetPointer(&d.display, pointer, 0);  // the default pointer, kept across a show
  DispShowHidePointer(&d.display, 1);
  Sync(d);
  EXPECT_NE(CursorSeenBy(reader).width, 8);
  EXPECT_EQ(window->current_cursor, 0u);
  XCloseDisplay(reader);
  DispFreePointer(pointer, 0);
}

TEST_F(XPointers, APointerOnTwoServersHasACursorOnEach) {
  XvfbServer* server = Server();
  WindowedDisplay& here = Open();
  WindowedDisplay& there = Open(server->DisplayName().c_str());
  std::vector<uint32_t> pixels(4 * 4, 0xFF00FF00u);
  int32_t width = 4, height = 4;
  XPointerRecord* pointer = nullptr;
  ASSERT_EQ(CreateXPointer(pixels.data(), 0, 0, &pointer, &width, &height), 0);
  SetXPointer(&here.display, pointer, 2);
  SetXPointer(&there.display, pointer, 2);
  SetXPointer(&here.display, pointer, 2);  // the cursor made before serves again
  Sync(there);
  ::Display* reader = XOpenDisplay(server->DisplayName().c_str());
  EXPECT_EQ(CursorSeenBy(reader).first_pixel, 0xFF00FF00u);
  XCloseDisplay(reader);
  FreeXPointer(pointer);
}

TEST_F(XPointers, WithoutXcursorThereAreNoImages) {
  ASSERT_TRUE(DesktopLibraryReady(LIB_XCURSOR));
  void* library = DesktopLibraries[LIB_XCURSOR].handle;
  DesktopLibraries[LIB_XCURSOR].handle = nullptr;
  uint32_t pixel = 0;
  int32_t size = 1;
  XPointerRecord* pointer = nullptr;
  EXPECT_EQ(CreateXPointer(&pixel, 0, 0, &pointer, &size, &size), ERR_XCURSOR);
  DesktopLibraries[LIB_XCURSOR].handle = library;
}

}  // namespace
}  // namespace ov::test
