// Connections to real X servers (private Xvfb instances): records per
// server, the visual-to-pixel-format rule, the frame probe, the pointer
// poll threads, and what happens when a server goes away.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include "platform/x11/x_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "display/display_list.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Each test starts with no pixel format configured (-1) and no servers of its own. The format, the
// polling switch and the connection list outlive a test, so TearDown puts them back and one case
// cannot decide the next one's outcome.
class XConnections : public ::testing::Test {
 protected:
  void SetUp() override { SetConfiguredPixelFormat(-1); }
  void TearDown() override {
    // The connections close before their servers stop, as in the player.
    CloseXConnections();
    servers_.clear();
    SetConfiguredPixelFormat(-1);
    SetPointerPolling(true);
  }
  // The fixture keeps ownership. The pointer stays good when more servers are added, because the
  // vector moves only the unique_ptrs, and it ends when TearDown clears them.
  XvfbServer* Server(const std::string& screen = "640x480x24", bool window_manager = false) {
    servers_.push_back(StartServer(screen, window_manager));
    return servers_.back().get();
  }
  std::vector<std::unique_ptr<XvfbServer>> servers_;

  static int CountConnections() {
    int count = 0;
    for (X11Display* record = XConnectionList(); record != nullptr; record = record->next) ++count;
    return count;
  }
};

TEST(PixelFormats, VisualMasksNameTheFormat) {
  // The position of the masks decides, not just their width: 0xFF00 for red with blue at the top
  // is BGRA32, while red in the lowest byte has no format and gives -1. So do the 5-5-5 masks,
  // though 5-6-5 is accepted. The red masks all differ, so printing red alone identifies a failing
  // case.
  struct Case {
    unsigned long red, green, blue;
    int32_t format;
  } cases[] = {
      {0xFF0000, 0xFF00, 0xFF, PIXFMT_ARGB32},       {0xFF00, 0xFF0000, 0xFF000000, PIXFMT_BGRA32},
      {0xFF000000, 0xFF0000, 0xFF00, PIXFMT_RGBA32}, {0xF800, 0x7E0, 0x1F, PIXFMT_RGB16},
      {0x7C00, 0x3E0, 0x1F, -1},                     {0xFF, 0xFF00, 0xFF0000, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelFormatOfMasks(c.red, c.green, c.blue), c.format) << std::hex << c.red;
}

TEST_F(XConnections, TwoServersGiveTwoRecordsAndTwoPollThreads) {
  XvfbServer *first = Server(), *second = Server();
  X11Display *a = nullptr, *b = nullptr, *again = nullptr;
  ASSERT_EQ(ConnectXServer(first->DisplayName().c_str(), &a), 0);
  ASSERT_EQ(OpenXConnection(second->DisplayName().c_str(), &b), 0);
  ASSERT_EQ(OpenXConnection(first->DisplayName().c_str(), &again), 0);
  EXPECT_NE(a, b);
  // Asking for a server by the same name hands back its existing record, so the list still holds
  // two.
  EXPECT_EQ(again, a);
  EXPECT_EQ(CountConnections(), 2);
  // New records go to the end of the list: the first one opened stays at its head.
  EXPECT_EQ(XConnectionList(), a);
  EXPECT_EQ(a->next, b);
  EXPECT_TRUE(a->poll_thread_running);
  EXPECT_TRUE(b->poll_thread_running);
  EXPECT_STREQ(a->server_name, first->DisplayName().c_str());
  EXPECT_EQ(a->pixel_format, PIXFMT_ARGB32);
  EXPECT_EQ(a->root_depth, 24);
  EXPECT_EQ(ConfiguredPixelFormat(), PIXFMT_ARGB32);
  // The cursors are made when first shown, and then kept.
  EXPECT_EQ(a->invisible_cursor, 0u);
  const Cursor invisible = InvisibleCursor(a);
  EXPECT_NE(invisible, 0u);
  EXPECT_EQ(InvisibleCursor(a), invisible);
  EXPECT_EQ(a->busy_cursor, 0u);
  const Cursor busy = BusyCursor(a);
  EXPECT_NE(busy, 0u);
  EXPECT_EQ(BusyCursor(a), busy);
  EXPECT_NE(MoveCursor(a), 0u);
  for (int edge = 0; edge < kEdgeCursorCount; ++edge) {
    // Checked just before each request, so making one edge's cursor must not fill the slots of
    // later edges.
    EXPECT_EQ(a->edge_cursors[edge], 0u);
    EXPECT_NE(EdgeCursor(a, edge), 0u);
  }
}

TEST_F(XConnections, TheDefaultServerIsTheOneInDisplay) {
  X11Display *unnamed = nullptr, *empty = nullptr;
  // A null name and an empty one must meet in one record, or the same server would be connected
  // twice.
  ASSERT_EQ(OpenXConnection(nullptr, &unnamed), 0);
  ASSERT_EQ(OpenXConnection("", &empty), 0);
  EXPECT_EQ(unnamed, empty);
  EXPECT_STREQ(unnamed->server_name, "");
}

TEST_F(XConnections, SixteenBitScreensAreFormatFourAndEightBitScreensAreRefused) {
  XvfbServer* sixteen = Server("640x480x16");
  XvfbServer* eight = Server("640x480x8");
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(sixteen->DisplayName().c_str(), &record), 0);
  EXPECT_EQ(record->pixel_format, PIXFMT_RGB16);
  EXPECT_EQ(record->root_depth, 16);

  X11Display* refused = nullptr;
  EXPECT_EQ(OpenXConnection(eight->DisplayName().c_str(), &refused), ERR_PIXELFORMAT);
  EXPECT_EQ(refused, nullptr);
  // The refused server is not kept: asking again is refused again.
  EXPECT_EQ(OpenXConnection(eight->DisplayName().c_str(), &refused), ERR_PIXELFORMAT);
  // Only the sixteen-bit server's record remains; neither refusal left one behind.
  EXPECT_EQ(CountConnections(), 1);
}

TEST_F(XConnections, ASecondServerOfAnotherFormatIsRefused) {
  XvfbServer *deep = Server("640x480x24"), *shallow = Server("640x480x16");
  // The first connection settles the format for the process. A 16-bit server is accepted on its
  // own, so the refusal below comes from the mismatch, and it must leave the configured format as
  // it was.
  ASSERT_EQ(ConnectXServer(deep->DisplayName().c_str(), nullptr), 0);
  X11Display* record = nullptr;
  EXPECT_EQ(ConnectXServer(shallow->DisplayName().c_str(), &record), ERR_PIXELFORMAT);
  EXPECT_EQ(ConfiguredPixelFormat(), PIXFMT_ARGB32);
}

TEST_F(XConnections, AnUnreachableServerIsErrorXDisplay) {
  X11Display* record = nullptr;
  EXPECT_EQ(OpenXConnection(":4095", &record), ERR_XDISPLAY);
  EXPECT_EQ(CountConnections(), 0);
}

TEST_F(XConnections, WithoutWindowManagerTheFrameIsUnknownAndTheProbeIsShort) {
  XvfbServer* server = Server();
  // Taken after the server is up, so its start does not count against the limit, only connecting
  // and probing do.
  const auto start = std::chrono::steady_clock::now();
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(server->DisplayName().c_str(), &record), 0);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, std::chrono::milliseconds(1000));
  EXPECT_EQ(record->frame_left, 0);
  EXPECT_EQ(record->frame_top, 0);
  EXPECT_EQ(record->frame_width, 0);
  EXPECT_EQ(record->frame_height, 0);
}

TEST_F(XConnections, AWindowManagerTellsTheFrame) {
  XvfbServer* server = Server("640x480x24", true);
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(server->DisplayName().c_str(), &record), 0);
  // Exact sizes depend on the window manager, so only relations are tested: the height is top plus
  // bottom and the width left plus right, neither smaller than its first part.
  EXPECT_GT(record->frame_top, 0);
  EXPECT_GE(record->frame_height, record->frame_top);
  EXPECT_GE(record->frame_width, record->frame_left);
}

TEST_F(XConnections, FrameExtentsAreReadOnlyFromFourCardinals) {
  ::Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
  int32_t left = -1, top = -1, width = -1, height = -1;
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. The width
  // becomes 3 + 5 = 8 and the height 20 + 7 = 27.
  const long four[] = {3, 5, 20, 7};  // left, right, top, bottom
  XChangeProperty(dpy, window, extents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(four), 4);
  GetXFrameExtents(dpy, window, &left, &top, &width, &height);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(top, 20);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 27);
  XChangeProperty(dpy, window, extents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(four), 3);
  // The variables still hold 3 and 27 from the first read, so the zeros show that a property of
  // three values overwrites them instead of leaving old sizes.
  GetXFrameExtents(dpy, window, &left, &top, &width, &height);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(height, 0);
  XCloseDisplay(dpy);
}

TEST_F(XConnections, NoPollThreadWithoutThePointerHook) {
  // Set before the connection opens, as the record is examined straight afterwards.
  SetPointerPolling(false);
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(nullptr, &record), 0);
  EXPECT_FALSE(record->poll_thread_running);
}

TEST_F(XConnections, ALostServerEndsThePumpWithAnErrorAndClosesCleanly) {
  XvfbServer* server = Server();
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(server->DisplayName().c_str(), &record), 0);
  server->Stop();
  int32_t error = 0;
  // The loss is noticed only while the pump runs, so the loop repeats wait and handle; the
  // deadline is tested between rounds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!XConnectionLost() && std::chrono::steady_clock::now() < limit) {
    WaitXEvents();
    HandleXEvents(nullptr, &error);
  }
  EXPECT_TRUE(XConnectionLost());
  // Once the connection is lost, a further call still reports it, with 1 as its result and the
  // code in error.
  EXPECT_EQ(HandleXEvents(nullptr, &error), 1);
  EXPECT_EQ(error, ERR_XDISPLAY);
  // The wait no longer blocks on the dead connection.
  WaitXEvents();
  // Closing also clears the lost state. TearDown closes again, by then with nothing left to close.
  CloseXConnections();
  EXPECT_FALSE(XConnectionLost());
}

TEST_F(XConnections, XErrorsAreReportedAndTheProgramGoesOn) {
  // Xlib's default handler ends the process on a protocol error, so this has to come before the
  // bad request.
  InstallXErrorHandlers();
  ::Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  testing::internal::CaptureStderr();
  XDestroyWindow(dpy, 0x7FFFFF);  // names no window
  // XDestroyWindow has no reply and its error arrives later. The round trip makes the handler run
  // while stderr is still captured.
  XSync(dpy, False);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("X error: BadWindow"), std::string::npos) << report;
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace ov::test
