// Display windows on real X servers: the properties and hints the desktop
// sees (read with xprop), shapes, the full-screen grab, the screen saver,
// showing and hiding, monitors, and the window icons.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "display/display_list.h"
#include "display/monitors.h"
#include "display/window_icons.h"
#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Runs the xprop tool on one window and returns what it prints. Its error output is merged in, so
// a failed check that prints the text shows why. No display is passed, so xprop talks to the
// server named by DISPLAY, the one XOpenDisplay(nullptr) reaches too; windows made on another
// server cannot be read this way. If the pipe cannot be opened, the result is empty.
std::string Xprop(unsigned long window, const std::string& arguments) {
  const std::string command = "xprop -id " + std::to_string(window) + " " + arguments + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class XWindows : public WindowTest {
 protected:
  // Fills in the record without creating a window. Flags, and fields such as full_screen, must
  // therefore be set between this call and Open, which reads them.
  WindowedDisplay& Make(int32_t width, int32_t height, uint32_t flags = 0, const char* server = "") {
    WindowedDisplay& d = NewDisplay(width, height, "Orvella test", server);
    d.display.flags = flags;
    return d;
  }
  ::Display* Connection(const Display& display) {
    // The connection hangs off the platform window, so this is for a display whose Open has
    // already run, and not for one that has been destroyed.
    return static_cast<X11Window*>(display.platform_window)->x_display;
  }
};

TEST_F(XWindows, WindowsCarryTheirTitleIconsHintsAndDropVersion) {
  // The close protocol is offered once a window manager made its atom.
  ::Display* manager = XOpenDisplay(nullptr);
  // False means the atom is created if it is missing, which is what a real window manager would
  // have caused. The connection stays open until the end of the test.
  XInternAtom(manager, "WM_DELETE_WINDOW", False);
  XSync(manager, False);
  // With these flags the Motif functions word is 0x37, that is 1 + 2 + 4 + 16 + 32. Once bit 1
  // says "all", the other bits take functions away: resize, move, maximize and close. Minimize,
  // bit 8, is not among them and stays allowed.
  WindowedDisplay& d = Make(64, 48, DISPF_FIXED | DISPF_NOCLOSE);
  ASSERT_EQ(d.Open(), 0);
  // xprop is a separate client. Without the sync, property requests could still wait in this
  // connection's buffer and xprop would see an older state.
  XSync(Connection(d.display), False);
  EXPECT_NE(Xprop(d.Window(), "WM_NAME").find("WM_NAME(STRING) = \"Orvella test\""), std::string::npos);
  // Format-32 values arrive whole on this 64-bit host.
  EXPECT_NE(Xprop(d.Window(), "-f XdndAware 32c XdndAware").find("XdndAware(ATOM) = 5"), std::string::npos)
      << Xprop(d.Window(), "-f XdndAware 32c XdndAware");
  // Functions: all, minus close, move, resize and maximize.
  EXPECT_NE(Xprop(d.Window(), "_MOTIF_WM_HINTS").find("= 0x1, 0x37, 0x0, 0x0, 0x0"), std::string::npos)
      << Xprop(d.Window(), "_MOTIF_WM_HINTS");
  // The explicit format makes xprop print the property as plain unsigned numbers separated by
  // commas, so an icon's width and height can be searched for as text.
  const std::string icon = Xprop(d.Window(), "-f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON");
  // rfind with position 0 is a prefix test: the block must start with the 16 x 16 icon.
  EXPECT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL)=16, 16, ", 0), 0u) << icon.substr(0, 200);
  EXPECT_NE(icon.find(", 256, 256, "), std::string::npos);
  // The whole block, every word as it is, however it was sent.
  {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ::Display* dpy = Connection(d.display);
    // The length is counted in 32-bit units, so 1 << 20 asks for up to 4 MiB. That holds the block
    // in one read, as its largest icon takes 65536 words of pixels.
    ASSERT_EQ(XGetWindowProperty(dpy, d.Window(), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 20, False,
                                 AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    ASSERT_EQ(items, kIconBlockWords);
    // Xlib hands out format-32 items as an array of long, 8 bytes each here, though the wire
    // carries 4. Each is narrowed before it is compared, so the upper half plays no part.
    const auto* words = reinterpret_cast<const long*>(data);
    const uint32_t* block = IconBlock();
    size_t differing = 0;
    // Differences are counted, not checked one by one, so a wrong block gives one failure and not
    // tens of thousands.
    for (size_t n = 0; n < items; ++n) differing += static_cast<uint32_t>(words[n]) != block[n];
    EXPECT_EQ(differing, 0u);
    XFree(data);
  }
  // A window of fixed size is expressed by equal minimum and maximum sizes, both taken from the
  // display's 64 x 48.
  const std::string hints = Xprop(d.Window(), "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 64 by 48"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 64 by 48"), std::string::npos) << hints;
  EXPECT_NE(Xprop(d.Window(), "WM_PROTOCOLS").find("WM_DELETE_WINDOW"), std::string::npos);

  // The counterpart: a sizeable window carries no minimum size. Its Motif hints begin with 0x3, so
  // functions and decorations both count; functions 0x1 is "all" with nothing removed, and
  // decorations 0 asks for no frame.
  WindowedDisplay& sizeable = Make(64, 48, DISPF_SIZEABLE | DISPF_BORDERLESS);
  ASSERT_EQ(sizeable.Open(), 0);
  XSync(Connection(sizeable.display), False);
  EXPECT_EQ(Xprop(sizeable.Window(), "WM_NORMAL_HINTS").find("minimum size"), std::string::npos);
  EXPECT_NE(Xprop(sizeable.Window(), "_MOTIF_WM_HINTS").find("= 0x3, 0x1, 0x0, 0x0, 0x0"), std::string::npos);
  XCloseDisplay(manager);
}

TEST_F(XWindows, ABorderlessWindowAsLargeAsItsMonitorAsksForFullScreen) {
  MonitorNode* monitors = GetXMonitors(nullptr);
  ASSERT_NE(monitors, nullptr);
  // The size is copied out because the list is freed before the windows are made.
  const int32_t width = monitors->width, height = monitors->height;
  FreeMonitorList(monitors);
  WindowedDisplay& whole = Make(width, height, DISPF_BORDERLESS);
  // One row short of the monitor is enough to stay an ordinary borderless window, so the
  // comparison is shown to be exact.
  WindowedDisplay& smaller = Make(width, height - 1, DISPF_BORDERLESS);
  ASSERT_EQ(whole.Open(0, 0), 0);
  ASSERT_EQ(smaller.Open(0, 0), 0);
  XSync(Connection(whole.display), False);
  EXPECT_NE(Xprop(whole.Window(), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
  EXPECT_EQ(Xprop(smaller.Window(), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
}

// The pixels a shape covers, from the server's rectangles.
std::set<std::pair<int, int>> ShapePixels(::Display* dpy, unsigned long window, int kind) {
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(dpy, window, kind, &count, &ordering);
  // A set of single pixels makes the comparison independent of how the server cuts the region into
  // rectangles and in which order it returns them.
  std::set<std::pair<int, int>> pixels;
  for (int i = 0; i < count; ++i) {
    for (int y = rectangles[i].y; y < rectangles[i].y + rectangles[i].height; ++y) {
      for (int x = rectangles[i].x; x < rectangles[i].x + rectangles[i].width; ++x) pixels.insert({x, y});
    }
  }
  if (rectangles != nullptr) XFree(rectangles);
  return pixels;
}

TEST_F(XWindows, MasksAndAlphaChannelsShapeTheWindow) {
  // Visible: the left 10 columns, and a block of 10 x 5 further right.
  BitmapHandle* mask = CreateMask(nullptr, 40, 20, true, nullptr, 0);
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      // That is 10 x 20 plus 10 x 5, or 250 visible pixels. The gap between the two areas and the
      // block's own rows show that holes and partial rows survive.
      const bool visible = x < 10 || (x >= 20 && x < 30 && y >= 5 && y < 10);
      if (visible) {
        WriteBitmapPixel(mask, x, y, 0, true);  // mask mode 0: visible
        expected.insert({x, y});
      }
    }
  }
  WindowedDisplay& masked = Make(40, 20);
  ASSERT_EQ(masked.Open(10, 10, true, mask, nullptr), 0);
  EXPECT_EQ(ShapePixels(Connection(masked.display), masked.Window(), ShapeBounding), expected);
  // The input shape must match as well, or clicks on the invisible parts would still go to this
  // window and not to what lies beneath.
  EXPECT_EQ(ShapePixels(Connection(masked.display), masked.Window(), ShapeInput), expected);

  BitmapHandle* alpha = CreateAlphaChannel(40, 20, true, nullptr, 0);
  // Alpha 1 is the faintest visible value, and it must still belong to the shape. The rectangle
  // covers columns 5 to 12 and rows 2 to 4, so 8 x 3 = 24 pixels, with (5, 2) and (12, 4) as
  // opposite corners.
  FillAlphaRect(alpha, 5, 2, 8, 3, 1);
  WindowedDisplay& translucent = Make(40, 20);
  ASSERT_EQ(translucent.Open(10, 10, true, nullptr, alpha), 0);
  const auto shape = ShapePixels(Connection(translucent.display), translucent.Window(), ShapeBounding);
  EXPECT_EQ(shape.size(), 24u);
  EXPECT_TRUE(shape.count({5, 2}) && shape.count({12, 4}));
  // The test made both bitmaps and frees them itself; Open does not take them over.
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
}

TEST_F(XWindows, TransparentWindowsNeedTheirExtensionsAndEnoughColours) {
  // A screen of 16 bits per pixel, for the case with too few colours. Open must then report an
  // error and leave the platform window record in place with a window id of 0.
  XvfbServer* sixteen = Server("640x480x16");
  BitmapHandle* alpha = CreateAlphaChannel(10, 10, true, nullptr, 0);
  WindowedDisplay& shallow = Make(10, 10, 0, sixteen->DisplayName().c_str());
  EXPECT_EQ(shallow.Open(0, 0, true, nullptr, alpha), ERR_NEEDCOMPOSITE);
  EXPECT_EQ(static_cast<X11Window*>(shallow.display.platform_window)->window, 0u);

  // Without the Xfixes library no window can be shaped (loaded first, as
  // the first shaped window would, so that taking it away holds).
  DesktopLibraryReady(LIB_XFIXES);
  void* xfixes = DesktopLibraries[LIB_XFIXES].handle;
  // The library table is shared by the whole process, so the handle is put back below. The check
  // in between is an EXPECT because a failing ASSERT would leave the test with the handle still
  // cleared.
  DesktopLibraries[LIB_XFIXES].handle = nullptr;
  WindowedDisplay& unshaped = Make(10, 10);
  EXPECT_EQ(unshaped.Open(0, 0, true, nullptr, alpha), ERR_XFIXES);
  DesktopLibraries[LIB_XFIXES].handle = xfixes;
  DeleteAlphaBitmap(alpha);
}

TEST_F(XWindows, AFullScreenWindowGrabsThePointerUntilASecondOneOpens) {
  WindowedDisplay& first = Make(100, 100);
  first.display.full_screen = 1;
  ASSERT_EQ(first.Open(0, 0), 0);
  EXPECT_EQ(static_cast<X11Window*>(first.display.platform_window)->grab_held, 1u);
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // A second client is needed here: the server answers AlreadyGrabbed when the pointer is held by
  // some other client, while the holder itself may grab again.
  EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            AlreadyGrabbed);

  WindowedDisplay& second = Make(100, 100);
  second.display.full_screen = 1;
  ASSERT_EQ(second.Open(200, 0), 0);
  // Opening the second window releases the first one's grab and takes none of its own, so the
  // pointer can move between both.
  EXPECT_EQ(static_cast<X11Window*>(first.display.platform_window)->grab_held, 0u);
  EXPECT_EQ(static_cast<X11Window*>(second.display.platform_window)->grab_held, 0u);
  // The release may still sit in the first connection's buffer. It must reach the server before
  // the other client tries its grab.
  XSync(Connection(first.display), False);
  EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(other, CurrentTime);
  XCloseDisplay(other);
}

TEST_F(XWindows, ADisplayThatDisablesTheBlankerSuspendsTheScreenSaverWhileOpen) {
  // Without the XScreenSaver library the saver's time-out is set aside.
  ASSERT_TRUE(DesktopLibraryReady(LIB_XSCREENSAVER));
  void* library = DesktopLibraries[LIB_XSCREENSAVER].handle;
  DesktopLibraries[LIB_XSCREENSAVER].handle = nullptr;
  ::Display* other = XOpenDisplay(nullptr);
  // Known values are set from outside first, so that the later checks can tell a restored setting
  // from a default one.
  XSetScreenSaver(other, 600, 600, PreferBlanking, AllowExposures);
  XSync(other, False);
  int timeout = -1, interval = -1, blanking = -1, exposures = -1;
  WindowedDisplay& d = Make(20, 20, DISPF_DISABLEBLANKER);
  ASSERT_EQ(d.Open(), 0);
  XSync(Connection(d.display), False);
  XGetScreenSaver(other, &timeout, &interval, &blanking, &exposures);
  EXPECT_EQ(timeout, 0);
  EXPECT_EQ(blanking, DontPreferBlanking);
  DestroyXWindow(&d.display);
  // The window record is gone after DestroyXWindow, so the connection is taken from the connection
  // list. The sync makes sure the restoring request has been handled before the other client asks.
  XSync(XConnectionList()->display, False);
  XGetScreenSaver(other, &timeout, &interval, &blanking, &exposures);
  EXPECT_EQ(timeout, 600);
  EXPECT_EQ(blanking, PreferBlanking);
  XCloseDisplay(other);
  DesktopLibraries[LIB_XSCREENSAVER].handle = library;
}

TEST_F(XWindows, ShowingAViewableWindowReturnsAtOnce) {
  WindowedDisplay& d = Make(20, 20);
  ASSERT_EQ(d.Open(), 0);
  // Mapping a window that is already mapped makes the server send no new event. A call that waited
  // for one would run into its time-out, and the limit of one second for two calls would catch
  // that.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ShowHideXWindow(&d.display, 0), 0);
  EXPECT_EQ(ShowHideXWindow(&d.display, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  XWindowAttributes attributes{};
  XGetWindowAttributes(Connection(d.display), d.Window(), &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(XWindows, WithAWindowManagerTheWindowGetsItsFrame) {
  XvfbServer* managed = Server("640x480x24", true);
  WindowedDisplay& d = Make(50, 40, 0, managed->DisplayName().c_str());
  // The border sizes can be asked for before the display's own window is open, and they must still
  // be there after it opens.
  ASSERT_EQ(DetermineXBorderSizes(&d.display), 0);
  EXPECT_GT(d.display.border_top, 0);
  ASSERT_EQ(d.Open(30, 30, false), 0);
  EXPECT_GT(d.display.border_top, 0);
  EXPECT_GE(d.display.frame_height, d.display.border_top);
  // Hidden and shown again under a window manager, without hanging.
  EXPECT_EQ(ShowHideXWindow(&d.display, 1), 0);
  EXPECT_EQ(ShowHideXWindow(&d.display, 0), 0);
  // The flag is changed on the record of the same display; measuring again must then clear the
  // sizes found before, not keep them.
  d.display.flags |= DISPF_BORDERLESS;
  ASSERT_EQ(DetermineXBorderSizes(&d.display), 0);
  EXPECT_EQ(d.display.border_top, 0);
  EXPECT_EQ(d.display.frame_width, 0);
}

TEST_F(XWindows, WindowOperationsFollowTheRecord) {
  WindowedDisplay& d = Make(30, 20);
  ASSERT_EQ(d.Open(5, 6), 0);
  // These functions take the new state from the record, so the test edits the fields first and
  // calls afterwards.
  std::strcpy(d.display.title, "Renamed");
  SetXWindowTitle(&d.display);
  d.display.x = 40;
  d.display.y = 50;
  d.display.width = 70;
  d.display.height = 60;
  MoveResizeXWindow(&d.display);
  ::Display* dpy = Connection(d.display);
  XSync(dpy, False);
  // The position is relative to the parent window. It equals the screen position as long as no
  // window manager has put a frame around the window.
  XWindowAttributes attributes{};
  XGetWindowAttributes(dpy, d.Window(), &attributes);
  EXPECT_EQ(attributes.x, 40);
  EXPECT_EQ(attributes.y, 50);
  EXPECT_EQ(attributes.width, 70);
  EXPECT_NE(Xprop(d.Window(), "WM_NAME").find("\"Renamed\""), std::string::npos);
  // A fixed size follows the resize.
  EXPECT_NE(Xprop(d.Window(), "WM_NORMAL_HINTS").find("minimum size: 70 by 60"), std::string::npos);
}

TEST_F(XWindows, TheServersMonitorAndItsOneMode) {
  MonitorNode* monitors = GetXMonitors(nullptr);
  ASSERT_NE(monitors, nullptr);
  EXPECT_EQ(monitors->x, 0);
  EXPECT_EQ(monitors->width, 1280);
  EXPECT_EQ(monitors->height, 720);
  EXPECT_EQ(monitors->next, nullptr);
  FreeMonitorList(monitors);
  // With no array the call returns how many entries to make room for; the second call fills them
  // in.
  const int32_t room = GetXDisplayModes(nullptr, nullptr);
  ASSERT_GE(room, 1);
  std::vector<DisplayModeEntry> modes(static_cast<size_t>(room));
  ASSERT_GE(GetXDisplayModes(nullptr, modes.data()), 1);
  bool current_found = false;
  for (const DisplayModeEntry& mode : modes) current_found = current_found || (mode.current && mode.width == 1280);
  EXPECT_TRUE(current_found);
}

TEST_F(XWindows, LoadedIconsReplaceTheBuiltInOnesOfTheirSize) {
  // The icon block is one shared array that building the list rewrites. The copy taken here is
  // written back at the end, so later tests see the built-in icons again.
  const std::vector<uint32_t> builtIn(IconBlock(), IconBlock() + kIconBlockWords);
  auto* loaded = static_cast<WindowIconRecord*>(OSAlloc(sizeof(WindowIconRecord), 1));
  loaded->width = loaded->height = 24;
  loaded->pixels = static_cast<uint32_t*>(OSAlloc(24 * 24 * 4, 0));
  // Each pixel has its own value, so pixel 5 is 0xFF00FF05 and a shifted copy would be noticed.
  for (int i = 0; i < 24 * 24; ++i) loaded->pixels[i] = 0xFF00FF00u + static_cast<uint32_t>(i);
  SetLoadedWindowIcons(loaded);
  WindowIconRecord* icons = BuildWindowIconList();
  SetLoadedWindowIcons(nullptr);
  ASSERT_NE(icons, nullptr);
  std::vector<int32_t> sizes;
  for (const WindowIconRecord* icon = icons; icon != nullptr; icon = icon->next) sizes.push_back(icon->width);
  // Ascending by size, with 24 appearing once: the loaded icon takes the place of the built-in one
  // and is not added beside it.
  EXPECT_EQ(sizes, (std::vector<int32_t>{16, 24, 32, 48, 256}));
  EXPECT_EQ(icons->next->pixels[5], 0xFF00FF05u);
  // Later windows carry it too.
  const uint32_t* block = IconBlock();
  // In the block each icon is its width, its height and then its pixels. Pixel 5 of the second
  // icon is at 2 + 256 + 2 + 5 = 265.
  EXPECT_EQ(block[2 + 16 * 16 + 2 + 5], 0xFF00FF05u);
  FreeWindowIconList(icons);
  FreeWindowIconList(loaded);
  std::copy(builtIn.begin(), builtIn.end(), IconBlock());
}

TEST_F(XWindows, AnUnreachableServerFailsTheWindow) {
  WindowedDisplay& d = Make(10, 10, 0, ":4094");
  EXPECT_EQ(d.Open(), ERR_XDISPLAY);
  // A server that cannot be reached gives no list at all, not the monitors of the default server.
  EXPECT_EQ(GetXMonitors(&d.display), nullptr);
}

// A window manager answers hide and show requests late, and some requests
// get no answer at all. An answer set aside as late must not hide a change
// the server reports while answers are still awaited: once they stop being
// awaited, the state follows what the server said last.
TEST(XWindowVisibility, AChangeSetAsideIsSettledWhenAnswersAreNoLongerAwaited) {
  // Works on a bare record without a server: requests are noted, and the server's reports are
  // passed in as true for mapped and false for unmapped.
  X11Window window{};
  NoteVisibilityRequest(&window);  // hide
  NoteVisibilityRequest(&window);  // show
  NoteVisibilityRequest(&window);  // hide, never answered
  // Three requests await three answers. The first two reports are counted as answers and set
  // aside; the third uses up the last one and settles the state, whoever caused it.
  EXPECT_FALSE(VisibilityChangeSettles(&window, false));
  EXPECT_FALSE(VisibilityRecheckDue(&window));
  EXPECT_FALSE(VisibilityChangeSettles(&window, true));
  EXPECT_FALSE(VisibilityRecheckDue(&window));
  // The user minimizes the window before the wait for answers ran out.
  EXPECT_TRUE(VisibilityChangeSettles(&window, false));
  EXPECT_FALSE(VisibilityRecheckDue(&window));

  NoteVisibilityRequest(&window);
  NoteVisibilityRequest(&window);
  // One report for two requests leaves an answer outstanding, so this change is set aside and its
  // state is kept in seen_mapped.
  EXPECT_FALSE(VisibilityChangeSettles(&window, true));
  EXPECT_FALSE(VisibilityRecheckDue(&window));
  // Moving the time of the last request back by three seconds stands in for sleeping. The recheck
  // then falls due and hands over the mapped state remembered above.
  window.last_visibility_request_ns -= 3'000'000'000LL;  // the wait ran out
  EXPECT_TRUE(VisibilityRecheckDue(&window));
  EXPECT_EQ(window.seen_mapped, 1);
  EXPECT_FALSE(VisibilityRecheckDue(&window));  // once only
}

}  // namespace
}  // namespace ov::test
