// Monitors and screen modes of an X server: RandR 1.3 when the server and
// the library offer it, else one monitor of the screen's size and the
// XFree86-VidModeExtension's mode lines.
#include <cstdlib>
#include <cstring>

#include "display/display_record.h"
#include "display/monitors.h"
#include "os/os_memory.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Null for a null display and for one that has no window; callers test for it before they read or
// save anything in the window.
X11Window* WindowOf(const Display* display) {
  return display != nullptr ? static_cast<X11Window*>(display->platform_window) : nullptr;
}

// The display's connection (opened when it has none yet), or the default
// server's for no display; null when it cannot be reached.
X11Display* ConnectionOf(const Display* display) {
  X11Window* w = WindowOf(display);
  if (w != nullptr && w->connection != nullptr) return w->connection;
  X11Display* connection = nullptr;
  if (OpenXConnection(display != nullptr ? display->x_server : nullptr, &connection) != 0) return nullptr;
  // Kept in the window, so the next call returns it without opening again.
  if (w != nullptr) w->connection = connection;
  return connection;
}

int32_t MonitorIndex(const Display* display) { return display != nullptr ? static_cast<int32_t>(display->monitor) : 0; }

// *tail points at the link to fill: the list head at first, then the next field of the last node,
// so nodes keep the order they are added in. False when memory runs out, with the list unchanged.
bool AppendMonitor(MonitorNode*** tail, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* node = static_cast<MonitorNode*>(OSAlloc(sizeof(MonitorNode), 1));
  if (node == nullptr) return false;
  *node = {nullptr, x, y, width, height};
  **tail = node;
  *tail = &node->next;
  return true;
}

// Pixels per second divided by pixels per frame, blanking included: 148500000 / (2200 * 1125) =
// 60. The division drops the fraction, so 59.94 gives 59; a mode without totals gives 0 instead of
// dividing by zero.
int32_t Refresh(const XRRModeInfo& mode) {
  const unsigned long frame = static_cast<unsigned long>(mode.hTotal) * mode.vTotal;
  return frame == 0 ? 0 : static_cast<int32_t>(mode.dotClock / frame);
}

const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id) {
  for (int i = 0; i < resources->nmode; ++i) {
    if (resources->modes[i].id == id) return &resources->modes[i];
  }
  return nullptr;
}

// Fills `out` (when given) from the RandR modes of the display's monitor;
// the number of entries, or the raw count when only counting.
int32_t RandRModes(X11Display* connection, const Display* display, DisplayModeEntry* out) {
  XRRScreenResources* resources = XRRGetScreenResources(connection->display, connection->root);
  if (resources == nullptr) return 0;
  int32_t count = 0;
  const int32_t monitor = MonitorIndex(display);
  // The display's monitor number may lie past the CRTCs the server has; the count then stays 0 and
  // GetXDisplayModes turns to the mode lines.
  if (monitor < resources->ncrtc) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection->display, resources, resources->crtcs[monitor]);
    if (crtc != nullptr && crtc->noutput > 0) {
      XRROutputInfo* output = XRRGetOutputInfo(connection->display, resources, crtc->outputs[0]);
      if (output != nullptr && out == nullptr) {
        // The raw count can exceed the number of entries filled below, where repeated sizes are
        // merged, so an array of this length is large enough.
        count = output->nmode;
      } else if (output != nullptr) {
        for (int i = 0; i < output->nmode; ++i) {
          const XRRModeInfo* mode = FindMode(resources, output->modes[i]);
          if (mode == nullptr) continue;
          const int32_t refresh = Refresh(*mode);
          DisplayModeEntry entry{static_cast<int32_t>(mode->width), static_cast<int32_t>(mode->height), refresh,
                                 mode->id == crtc->mode ? 1 : 0, static_cast<uint32_t>(mode->id)};
          int32_t same = -1;
          for (int32_t j = 0; j < count && same < 0; ++j) {
            if (out[j].width == entry.width && out[j].height == entry.height) same = j;
          }
          // One entry is kept for each size, the one with a refresh nearest to 60: after a 75, a
          // 60 replaces it (0 < 15), and a later 50 does not (10 < 0 is false). On a tie the
          // earlier one stays.
          if (same < 0) {
            out[count++] = entry;
          } else if (std::abs(refresh - 60) < std::abs(out[same].refresh - 60)) {
            out[same] = entry;
          }
        }
      }
      if (output != nullptr) XRRFreeOutputInfo(output);
    }
    if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return count;
}

bool VidModeUsable(X11Display* connection) {
  if (!DesktopLibraryReady(LIB_XF86VIDMODE) || XF86VidModeQueryExtension == nullptr ||
      XF86VidModeGetAllModeLines == nullptr) {
    return false;
  }
  // Only a yes is remembered; after a no the server is asked again on the next call.
  if (!connection->vidmode_known) {
    int event_base = 0, error_base = 0;
    connection->vidmode_known = XF86VidModeQueryExtension(connection->display, &event_base, &error_base) ? 1 : 0;
  }
  return connection->vidmode_known != 0;
}

int32_t VidModeModes(X11Display* connection, DisplayModeEntry* out) {
  if (!VidModeUsable(connection)) return 0;
  int count = 0;
  XF86VidModeModeInfo** lines = nullptr;
  if (!XF86VidModeGetAllModeLines(connection->display, connection->screen, &count, &lines)) return 0;
  int32_t entries = 0;
  if (out == nullptr) {
    entries = count;
  } else {
    for (int i = 0; i < count; ++i) {
      const int32_t width = lines[i]->hdisplay, height = lines[i]->vdisplay;
      bool seen = false;
      for (int32_t j = 0; j < entries && !seen; ++j) seen = out[j].width == width && out[j].height == height;
      if (!seen) out[entries++] = DisplayModeEntry{width, height, 0, 0, 0};
    }
  }
  XFree(lines);
  return entries;
}

// The CRTCs of the connected outputs, in output order.
void ReadRandRMonitors(X11Display* connection, std::vector<XMonitorArea>* monitors) {
  monitors->clear();
  // Answers from what the server already knows, without probing the outputs again; this request
  // came with RandR 1.3, the version HasRandR13 insists on.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection->display, connection->root);
  for (int i = 0; resources != nullptr && i < resources->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(connection->display, resources, resources->outputs[i]);
    // An output without a CRTC shows nothing, even with a monitor plugged in. An unknown
    // connection state is accepted like a connected one.
    if (output != nullptr && output->connection != RR_Disconnected && output->crtc != 0) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection->display, resources, output->crtc);
      if (crtc != nullptr) {
        monitors->push_back(
            {crtc->x, crtc->y, static_cast<int32_t>(crtc->width), static_cast<int32_t>(crtc->height)});
        XRRFreeCrtcInfo(crtc);
      }
    }
    if (output != nullptr) XRRFreeOutputInfo(output);
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
}

// The smallest size of at least W x H among the sizes; -1 when none.
template <typename SizeOf>
int32_t ChooseMode(int32_t count, int32_t width, int32_t height, SizeOf size_of) {
  // A candidate wins only when it is no larger than the best so far in either direction and
  // differs from it. For 1000 x 700 among 1920 x 1080, 1280 x 1024 and 1024 x 768, each replaces
  // the one before and the result is index 2. Of equal sizes the first stays.
  int32_t best_width = 100000, best_height = 100000, best = -1;
  for (int32_t i = 0; i < count; ++i) {
    const auto [w, h] = size_of(i);
    if (w >= width && h >= height && w <= best_width && h <= best_height && !(w == best_width && h == best_height)) {
      best_width = w;
      best_height = h;
      best = i;
    }
  }
  return best;
}

}  // namespace

// A yes is cached in the connection, so the version query and the event selection are not
// repeated; after a no the next call asks again.
int32_t HasRandR13(X11Display* connection) {
  if (!XrandrComplete) return 0;
  if (connection->randr_known) return 1;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(connection->display, &event_base, &error_base) ||
      !XRRQueryVersion(connection->display, &major, &minor)) {
    return 0;
  }
  if (major > 1 || (major == 1 && minor >= 3)) connection->randr_known = 1;
  // Told of every change from now on, the monitors need not be asked for
  // again each time.
  if (connection->randr_known && XRRSelectInput != nullptr && event_base > 0) {
    XRRSelectInput(connection->display, connection->root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    connection->randr_event_base = event_base;
  }
  return static_cast<int32_t>(connection->randr_known);
}

// With a base of 89 and RandR's two event types, 89 and 90 mark the cached monitors as outdated,
// and the next GetXMonitors reads them again. A base of 0 means no events were selected.
void NoteXScreenEvent(X11Display* connection, int event_type) {
  const int base = connection->randr_event_base;
  if (base > 0 && event_type >= base && event_type < base + RRNumberEvents) connection->monitors_known = false;
}

// The caller owns the list and frees it with FreeMonitorList; null means the server cannot be
// reached or memory ran out.
MonitorNode* GetXMonitors(Display* display) {
  X11Display* connection = ConnectionOf(display);
  if (connection == nullptr) return nullptr;
  if (!connection->monitors_known && HasRandR13(connection)) {
    ReadRandRMonitors(connection, &connection->monitors);
    // The areas may be reused only if change events will reset the flag; without them each call
    // reads the monitors again.
    connection->monitors_known = connection->randr_event_base > 0;
  } else if (!connection->monitors_known) {
    connection->monitors.clear();
  }
  MonitorNode* list = nullptr;
  MonitorNode** tail = &list;
  bool failed = false;
  for (const XMonitorArea& area : connection->monitors) {
    if (!AppendMonitor(&tail, area.x, area.y, area.width, area.height)) {
      failed = true;
      break;
    }
  }
  // Without RandR, or when it names no active output, the whole screen counts as one monitor at 0,
  // 0.
  if (!failed && list == nullptr) {
    failed = !AppendMonitor(&tail, 0, 0, DisplayWidth(connection->display, connection->screen),
                            DisplayHeight(connection->display, connection->screen));
  }
  if (failed) {
    FreeMonitorList(list);
    return nullptr;
  }
  return list;
}

// With a null out it only counts, so that the caller can size its array; the filling call may
// return fewer. The mode lines serve when RandR is absent or yields nothing.
int32_t GetXDisplayModes(Display* display, DisplayModeEntry* out) {
  X11Display* connection = ConnectionOf(display);
  if (connection == nullptr) return 0;
  if (HasRandR13(connection)) {
    const int32_t count = RandRModes(connection, display, out);
    if (count > 0) return count;
  }
  return VidModeModes(connection, out);
}

int32_t SetRandRMode(Display* display, uint32_t mode, int32_t save) {
  X11Window* w = WindowOf(display);
  X11Display* connection = ConnectionOf(display);
  if (connection == nullptr || !HasRandR13(connection)) return 0;
  XRRScreenResources* resources = XRRGetScreenResources(connection->display, connection->root);
  if (resources == nullptr) return 0;
  int32_t set = 0;
  const int32_t monitor = MonitorIndex(display);
  if (monitor < resources->ncrtc) {
    const RRCrtc crtc_id = resources->crtcs[monitor];
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection->display, resources, crtc_id);
    if (crtc != nullptr && crtc->noutput > 0) {
      if (save && w != nullptr) w->saved_randr_mode = crtc->mode;
      // The request sets the whole CRTC, so position, rotation and outputs are handed back as they
      // were read and only the mode changes.
      XRRSetCrtcConfig(connection->display, resources, crtc_id, CurrentTime, crtc->x, crtc->y, mode, crtc->rotation,
                       crtc->outputs, crtc->noutput);
      // The monitor's size changes with the mode, so the cached areas are dropped at once, before
      // any event arrives.
      connection->monitors_known = false;
      set = 1;
    }
    if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return set;
}

// Tries RandR first and the mode lines when RandR 1.3 is missing or SetRandRMode returns 0. When
// RandR is there but lists no modes or no size that fits, the error is returned without a look at
// the mode lines.
int32_t SetXScreenMode(Display* display, int32_t width, int32_t height) {
  X11Window* w = WindowOf(display);
  X11Display* connection = ConnectionOf(display);
  if (connection == nullptr) return ERR_XDISPLAY;
  // A display already in full screen may run in a mode set earlier; saving that one would
  // overwrite the mode RestoreXScreenMode has to go back to.
  const bool already_full_screen = display != nullptr && display->full_screen;
  if (HasRandR13(connection)) {
    const int32_t room = RandRModes(connection, display, nullptr);
    if (room <= 0) return ERR_NODISPMODES;
    auto* modes = static_cast<DisplayModeEntry*>(OSAlloc(sizeof(DisplayModeEntry) * room, 1));
    if (modes == nullptr) return ERR_MEM;
    const int32_t count = RandRModes(connection, display, modes);
    const int32_t best = ChooseMode(count, width, height, [modes](int32_t i) {
      return std::pair{modes[i].width, modes[i].height};
    });
    const uint32_t mode = best >= 0 ? modes[best].mode_id : 0;
    OSFree(modes);
    if (best < 0) return ERR_SCREEN;
    if (SetRandRMode(display, mode, already_full_screen ? 0 : 1)) return 0;
  }
  if (!VidModeUsable(connection) || XF86VidModeSwitchToMode == nullptr || XF86VidModeSetViewPort == nullptr) {
    return ERR_XF86VIDMODEEXT;
  }
  int count = 0;
  XF86VidModeModeInfo** lines = nullptr;
  if (!XF86VidModeGetAllModeLines(connection->display, connection->screen, &count, &lines) || count == 0) {
    if (lines != nullptr) XFree(lines);
    return ERR_SCREEN;
  }
  const int32_t best = ChooseMode(count, width, height, [lines](int32_t i) {
    return std::pair{static_cast<int32_t>(lines[i]->hdisplay), static_cast<int32_t>(lines[i]->vdisplay)};
  });
  if (best < 0) {
    XFree(lines);
    return ERR_SCREEN;
  }
  if (!already_full_screen && w != nullptr) {
    // The first mode line is the current mode. Its private data belongs to
    // the list freed below, so the copy keeps none.
    w->saved_mode_line = *lines[0];
    w->saved_mode_line.privsize = 0;
    w->saved_mode_line.c_private = nullptr;
    w->saved_mode_line_valid = 1;
  }
  connection->monitors_known = false;
  // lines[best] lives in the list, so the switch comes before XFree. The screen keeps its size
  // under a smaller mode, and the viewport at 0, 0 makes the monitor show its top-left part.
  XF86VidModeSwitchToMode(connection->display, connection->screen, lines[best]);
  XF86VidModeSetViewPort(connection->display, connection->screen, 0, 0);
  XFlush(connection->display);
  XFree(lines);
  return 0;
}

// Goes back by RandR when a mode was saved there, and by the saved mode line when none was or
// setting it returns 0. The result is 0 in every case, also when nothing was saved.
int32_t RestoreXScreenMode(Display* display) {
  X11Window* w = WindowOf(display);
  X11Display* connection = ConnectionOf(display);
  if (connection == nullptr || w == nullptr) return 0;
  if (HasRandR13(connection) && w->saved_randr_mode != 0 &&
      SetRandRMode(display, static_cast<uint32_t>(w->saved_randr_mode), 0)) {
    return 0;
  }
  if (DesktopLibraryLoaded(LIB_XF86VIDMODE) && w->saved_mode_line_valid && XF86VidModeSwitchToMode != nullptr &&
      XF86VidModeSetViewPort != nullptr) {
    connection->monitors_known = false;
    XF86VidModeSwitchToMode(connection->display, connection->screen, &w->saved_mode_line);
    XF86VidModeSetViewPort(connection->display, connection->screen, 0, 0);
    XFlush(connection->display);
  }
  return 0;
}

}  // namespace ov
