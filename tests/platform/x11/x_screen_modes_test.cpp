// Screen modes and mode switches through the RandR and XF86VidMode slots
// of the desktop libraries, filled here with stand-ins that describe the
// monitors a test needs (Xvfb itself offers one mode and no VidMode).
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_primitives.h"
#include "display/monitors.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

struct FakeMode {
  unsigned width, height, refresh;
};

// The monitor the stand-ins describe: one CRTC at (0, 0) with one output.
struct FakeMonitor {
  std::vector<FakeMode> modes;
  RRMode current = 0;
  std::vector<XRRModeInfo> infos;
  std::vector<RRMode> ids;
  RRCrtc crtc = 100;
  RROutput output = 200;
  std::vector<RRMode> set_calls;  // modes given to XRRSetCrtcConfig
  int current_reads = 0;          // calls of XRRGetScreenResourcesCurrent
  XRRScreenResources resources{};
  XRRCrtcInfo crtc_info{};
  XRROutputInfo output_info{};

  void Build() {
    infos.clear();
    ids.clear();
    RRMode id = 1;
    for (const FakeMode& m : modes) {
      XRRModeInfo info{};
      info.id = id++;
      info.width = m.width;
      info.height = m.height;
      info.hTotal = 1000;
      info.vTotal = 1000;
      info.dotClock = static_cast<unsigned long>(m.refresh) * 1000000ul;
      infos.push_back(info);
      ids.push_back(info.id);
    }
    resources = XRRScreenResources{};
    resources.ncrtc = 1;
    resources.crtcs = &crtc;
    resources.noutput = 1;
    resources.outputs = &output;
    resources.nmode = static_cast<int>(infos.size());
    resources.modes = infos.data();
    crtc_info = XRRCrtcInfo{};
    crtc_info.width = modes.empty() ? 0 : modes.front().width;
    crtc_info.height = modes.empty() ? 0 : modes.front().height;
    crtc_info.mode = current;
    crtc_info.rotation = RR_Rotate_0;
    crtc_info.noutput = 1;
    crtc_info.outputs = &output;
    output_info = XRROutputInfo{};
    output_info.crtc = crtc;
    output_info.connection = RR_Connected;
    output_info.nmode = static_cast<int>(ids.size());
    output_info.modes = ids.data();
  }
};
FakeMonitor* g_monitor = nullptr;
// The first RandR event number the stand-in reports (0: no events), and the
// changes a client asked to be told of.
int g_randr_event_base = 0;
int g_randr_selected_mask = 0;

// The VidMode stand-in: its mode lines, in one block as the library gives
// them, and the switches asked for.
std::vector<FakeMode> g_mode_lines;
std::vector<std::pair<int, int>> g_switches;  // hdisplay, vdisplay
int g_switch_privsize = -1;

void InstallRandR() {
  XRRQueryExtension = [](::Display*, int* event, int* error) -> Bool {
    *event = g_randr_event_base;
    *error = 0;
    return True;
  };
  XRRSelectInput = [](::Display*, Window, int mask) { g_randr_selected_mask = mask; };
  XRRQueryVersion = [](::Display*, int* major, int* minor) -> Status {
    *major = 1;
    *minor = 5;
    return 1;
  };
  XRRGetScreenResources = [](::Display*, Window) { return &g_monitor->resources; };
  XRRGetScreenResourcesCurrent = [](::Display*, Window) {
    ++g_monitor->current_reads;
    return &g_monitor->resources;
  };
  XRRGetCrtcInfo = [](::Display*, XRRScreenResources*, RRCrtc) { return &g_monitor->crtc_info; };
  XRRGetOutputInfo = [](::Display*, XRRScreenResources*, RROutput) { return &g_monitor->output_info; };
  XRRFreeScreenResources = [](XRRScreenResources*) {};
  XRRFreeCrtcInfo = [](XRRCrtcInfo*) {};
  XRRFreeOutputInfo = [](XRROutputInfo*) {};
  XRRSetCrtcConfig = [](::Display*, XRRScreenResources*, RRCrtc, Time, int, int, RRMode mode, Rotation, RROutput*,
                        int) -> Status {
    g_monitor->set_calls.push_back(mode);
    return 0;
  };
  XrandrComplete = 1;
}

void InstallVidMode() {
  XF86VidModeQueryExtension = [](::Display*, int*, int*) -> Bool { return True; };
  XF86VidModeGetAllModeLines = [](::Display*, int, int* count, XF86VidModeModeInfo*** lines) -> Bool {
    const size_t n = g_mode_lines.size();
    // One block: the pointers, then the mode lines, freed with XFree.
    auto* block = static_cast<char*>(std::calloc(1, n * (sizeof(void*) + sizeof(XF86VidModeModeInfo))));
    auto** pointers = reinterpret_cast<XF86VidModeModeInfo**>(block);
    auto* infos = reinterpret_cast<XF86VidModeModeInfo*>(block + n * sizeof(void*));
    static INT32 private_data[2] = {7, 8};
    for (size_t i = 0; i < n; ++i) {
      infos[i].hdisplay = static_cast<unsigned short>(g_mode_lines[i].width);
      infos[i].vdisplay = static_cast<unsigned short>(g_mode_lines[i].height);
      infos[i].privsize = 2;
      infos[i].c_private = private_data;
      pointers[i] = &infos[i];
    }
    *count = static_cast<int>(n);
    *lines = pointers;
    return True;
  };
  XF86VidModeSwitchToMode = [](::Display*, int, XF86VidModeModeInfo* line) -> Bool {
    g_switches.push_back({line->hdisplay, line->vdisplay});
    g_switch_privsize = line->privsize;
    return True;
  };
  XF86VidModeSetViewPort = [](::Display*, int, int, int) -> Bool { return True; };
}

class XScreenModes : public ::testing::Test {
 protected:
  // Loaded now, so that the stand-in functions installed later are not
  // replaced by a first use loading it.
  static void SetUpTestSuite() {
    LoadSystemLibraries();
    DesktopLibraryReady(LIB_XF86VIDMODE);
  }
  static void TearDownTestSuite() {
    // The real functions again for whoever comes next.
    CloseSystemLibraries();
    LoadSystemLibraries();
    CloseSystemLibraries();
  }
  void SetUp() override {
    SetConfiguredPixelFormat(-1);
    g_monitor = &monitor_;
    g_switches.clear();
    g_switch_privsize = -1;
    vidmode_handle_ = DesktopLibraries[LIB_XF86VIDMODE].handle;
    randr_complete_ = XrandrComplete;
    g_randr_event_base = 0;
    g_randr_selected_mask = 0;
  }
  void TearDown() override {
    display_.reset();
    CloseXConnections();
    DesktopLibraries[LIB_XF86VIDMODE].handle = vidmode_handle_;
    XrandrComplete = randr_complete_;
    g_monitor = nullptr;
  }
  Display& Monitor(std::vector<FakeMode> modes, RRMode current = 1) {
    monitor_.modes = std::move(modes);
    monitor_.current = current;
    monitor_.Build();
    InstallRandR();
    display_ = std::make_unique<WindowedDisplay>(1, 100, 100);
    return display_->display;
  }
  std::vector<DisplayModeEntry> Modes(Display& display) {
    std::vector<DisplayModeEntry> modes(static_cast<size_t>(GetXDisplayModes(&display, nullptr)));
    modes.resize(static_cast<size_t>(GetXDisplayModes(&display, modes.data())));
    return modes;
  }
  FakeMonitor monitor_;
  std::unique_ptr<WindowedDisplay> display_;
  void* vidmode_handle_ = nullptr;
  int32_t randr_complete_ = 0;
};

TEST_F(XScreenModes, RandRModesOfOneSizeKeepTheRefreshClosestTo60) {
  Display& d = Monitor({{1024, 768, 75}, {1024, 768, 60}, {800, 600, 72}, {1024, 768, 59}}, 2);
  std::vector<DisplayModeEntry> modes = Modes(d);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].width, 1024);
  EXPECT_EQ(modes[0].refresh, 60);
  EXPECT_EQ(modes[0].current, 1);
  EXPECT_EQ(modes[0].mode_id, 2u);
  EXPECT_EQ(modes[1].width, 800);
  EXPECT_EQ(modes[1].current, 0);

  Display& e = Monitor({{1024, 768, 59}, {1024, 768, 75}});
  modes = Modes(e);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].refresh, 59);
}

TEST_F(XScreenModes, TheModeListOfTheDisplayLayerIsSorted) {
  Display& d = Monitor({{1024, 768, 60}, {800, 600, 60}, {1024, 600, 60}});
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  ASSERT_EQ(GetDisplayModeList(&d, &modes, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(modes[0].width, 800);
  EXPECT_EQ(modes[1].height, 600);
  EXPECT_EQ(modes[2].height, 768);
  OSFree(modes);
}

TEST_F(XScreenModes, ASwitchTakesTheSmallestModeThatHoldsTheSize) {
  struct Case {
    std::vector<FakeMode> modes;
    int32_t width, height;
    int32_t error;
    RRMode chosen;
  } cases[] = {
      {{{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}}, 800, 600, 0, 2},
      {{{1024, 768, 60}, {1280, 1024, 60}}, 800, 600, 0, 1},
      {{{800, 600, 60}, {800, 600, 75}, {1024, 768, 60}}, 800, 600, 0, 1},
      {{{640, 480, 60}, {1024, 768, 60}}, 1280, 1024, ERR_SCREEN, 0},
  };
  for (const Case& c : cases) {
    Display& d = Monitor(c.modes, 1);
    EXPECT_EQ(SetXScreenMode(&d, c.width, c.height), c.error);
    if (c.error == 0) {
      ASSERT_EQ(monitor_.set_calls.size(), 1u);
      EXPECT_EQ(monitor_.set_calls[0], c.chosen);
      // Back to the mode of before.
      EXPECT_EQ(RestoreXScreenMode(&d), 0);
      ASSERT_EQ(monitor_.set_calls.size(), 2u);
      EXPECT_EQ(monitor_.set_calls[1], 1u);
    } else {
      EXPECT_TRUE(monitor_.set_calls.empty());
    }
    monitor_.set_calls.clear();
    display_.reset();
    CloseXConnections();
  }
}

TEST_F(XScreenModes, AMonitorWithoutModesIsAnError) {
  Display& d = Monitor({});
  EXPECT_EQ(SetXScreenMode(&d, 640, 480), ERR_NODISPMODES);
}

TEST_F(XScreenModes, VidModeSwitchesAndRestoresTheSavedModeLine) {
  Display& d = Monitor({});
  XrandrComplete = 0;
  InstallVidMode();
  g_mode_lines = {{1280, 1024, 0}, {800, 600, 0}, {1024, 768, 0}, {800, 600, 0}};
  std::vector<DisplayModeEntry> modes = Modes(d);
  ASSERT_EQ(modes.size(), 3u);  // the first of each size
  EXPECT_EQ(modes[1].width, 800);
  EXPECT_EQ(modes[2].width, 1024);

  EXPECT_EQ(SetXScreenMode(&d, 900, 700), 0);
  ASSERT_EQ(g_switches.size(), 1u);
  EXPECT_EQ(g_switches[0], std::make_pair(1024, 768));
  // The mode line of before is kept whole, but without the private data of
  // the list that is gone now.
  const auto* window = static_cast<X11Window*>(d.platform_window);
  EXPECT_EQ(window->saved_mode_line.hdisplay, 1280);
  EXPECT_EQ(window->saved_mode_line.privsize, 0);
  EXPECT_EQ(RestoreXScreenMode(&d), 0);
  ASSERT_EQ(g_switches.size(), 2u);
  EXPECT_EQ(g_switches[1], std::make_pair(1280, 1024));
  EXPECT_EQ(g_switch_privsize, 0);
  EXPECT_EQ(SetXScreenMode(&d, 2000, 2000), ERR_SCREEN);
}

// The width of the first monitor GetXMonitors gives.
int32_t FirstMonitorWidth(Display* display) {
  MonitorNode* monitors = GetXMonitors(display);
  const int32_t width = monitors != nullptr ? monitors->width : -1;
  FreeMonitorList(monitors);
  return width;
}

TEST_F(XScreenModes, MonitorsAreReadAgainOnlyAfterARandRChangeOrAModeSwitch) {
  g_randr_event_base = 90;
  Display& d = Monitor({{1024, 768, 60}, {800, 600, 60}});
  EXPECT_EQ(FirstMonitorWidth(&d), 1024);
  EXPECT_EQ(FirstMonitorWidth(&d), 1024);
  EXPECT_EQ(monitor_.current_reads, 1);
  EXPECT_EQ(g_randr_selected_mask, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  X11Display* connection = XConnectionList();
  ASSERT_NE(connection, nullptr);

  // Events of other kinds leave the monitors as read; both RandR events
  // make the next request read them again.
  monitor_.crtc_info.width = 800;
  NoteXScreenEvent(connection, 89);
  NoteXScreenEvent(connection, 92);
  EXPECT_EQ(FirstMonitorWidth(&d), 1024);
  for (int event_type : {90, 91}) {
    monitor_.crtc_info.width += 16;
    NoteXScreenEvent(connection, event_type);
    EXPECT_EQ(FirstMonitorWidth(&d), monitor_.crtc_info.width);
  }
  EXPECT_EQ(monitor_.current_reads, 3);

  // The player's own switch is seen at once.
  ASSERT_EQ(SetXScreenMode(&d, 800, 600), 0);
  monitor_.crtc_info.width = 800;
  EXPECT_EQ(FirstMonitorWidth(&d), 800);
  EXPECT_EQ(monitor_.current_reads, 4);
}

TEST_F(XScreenModes, WithoutRandREventsTheMonitorsAreReadEachTime) {
  Display& d = Monitor({{1024, 768, 60}});
  EXPECT_EQ(FirstMonitorWidth(&d), 1024);
  monitor_.crtc_info.width = 640;
  EXPECT_EQ(FirstMonitorWidth(&d), 640);
  EXPECT_EQ(monitor_.current_reads, 2);
}

TEST_F(XScreenModes, WithoutRandRAndVidModeThereIsNoSwitching) {
  Display& d = Monitor({});
  XrandrComplete = 0;
  DesktopLibraries[LIB_XF86VIDMODE].handle = nullptr;
  EXPECT_EQ(SetXScreenMode(&d, 640, 480), ERR_XF86VIDMODEEXT);
  EXPECT_EQ(GetXDisplayModes(&d, nullptr), 0);
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  EXPECT_EQ(GetDisplayModeList(&d, &modes, &count), ERR_NODISPMODES);
  // One monitor of the screen's size all the same.
  MonitorNode* monitors = GetXMonitors(&d);
  ASSERT_NE(monitors, nullptr);
  EXPECT_EQ(monitors->width, 1280);
  FreeMonitorList(monitors);
}

// The real desktop libraries against the test's Xvfb.
class XScreenModesOfTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfiguredPixelFormat(-1);
    LoadSystemLibraries();
  }
  void TearDown() override {
    CloseXConnections();
    CloseSystemLibraries();
  }
};

// Through the server's own RandR: a RandR event the event pump reads has
// the monitors read again.
TEST_F(XScreenModesOfTheServer, ARandREventReadByThePumpHasTheMonitorsReadAgain) {
  X11Display* connection = nullptr;
  ASSERT_EQ(OpenXConnection(nullptr, &connection), 0);
  MonitorNode* monitors = GetXMonitors(nullptr);
  ASSERT_NE(monitors, nullptr);
  FreeMonitorList(monitors);
  ASSERT_GT(connection->randr_event_base, 0);
  EXPECT_TRUE(connection->monitors_known);

  // An event sent to a window with no mask goes to the window's client.
  const Window window = XCreateSimpleWindow(connection->display, connection->root, 0, 0, 10, 10, 0, 0, 0);
  XSync(connection->display, False);
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XRRQueryExtension(other, &event_base, &error_base));
  ASSERT_EQ(event_base, connection->randr_event_base);
  XEvent change{};
  change.xany.type = event_base + RRScreenChangeNotify;
  change.xany.window = window;
  ASSERT_NE(XSendEvent(other, window, False, 0, &change), 0);
  XSync(other, False);
  XCloseDisplay(other);

  int32_t error = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (connection->monitors_known && std::chrono::steady_clock::now() < limit) HandleXEvents(nullptr, &error);
  EXPECT_FALSE(connection->monitors_known);
  XDestroyWindow(connection->display, window);
}

}  // namespace
}  // namespace ov::test
