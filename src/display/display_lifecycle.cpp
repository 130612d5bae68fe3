/*
 * Takes displays from creation to destruction: a record is built from a script table and listed,
 * opening gives it a window, closing removes the window but keeps the record, and freeing destroys
 * the record too. The script commands check arguments, recording and state before handing over to
 * the shared open, close and free routines. Window work branches on whether a display adapter is
 * active; otherwise it goes to X11. At start-up OpenInitialDisplays opens the displays that are
 * not hidden and settles CurrentDisplay, which later commands switch through SetCurrentDisplay.
 * FreeAllDisplays tears everything down at the end.
 */
#include "display/display_lifecycle.h"

#include <cstring>
#include <new>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "core/player_records.h"
#include "display/display_attributes.h"
#include "display/display_group.h"
#include "display/display_list.h"
#include "display/event_dispatcher.h"
#include "display/display_modes.h"
#include "display/display_primitives.h"
#include "display/display_resources.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "display/menus.h"
#include "display/window_icons.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/display_adapter.h"
#include "graphics/geometry.h"
#include "os/os_host.h"
#include "os/os_mutex.h"
#include "platform/x11/platform.h"
#include "platform/x11/x11_back_end.h"
#include "plugins/player_links.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

const DisplayServices& Services() { return GetDisplayServices(); }

// Borrowed, not owned: set only while OpenInitialDisplays runs and null again when it returns.
const PlayerConfig* g_startup_config = nullptr;
// Owned here: RealizeDisplayObjects replaces it and FreeAllDisplays deletes it, so a pointer from
// DesktopGrabBitmap must not be kept across either.
BitmapHandle* g_desktop_grab = nullptr;


// A display record with the defaults every display starts from.
Display* NewDisplayRecord() {
  auto* d = new (std::nothrow) Display{};
  if (d == nullptr) return nullptr;
  d->header.type = OBJ_DISPLAY;
  d->width = 640;
  d->height = 480;
  d->scale_x = d->scale_y = 1.0;
  d->x = d->y = kCentred;
  // Pending means the monitor's origin has not yet been added to the position; OpenPlatformWindow
  // adds it and clears the marks.
  d->x_pending = d->y_pending = 1;
  d->state = DISPSTATE_CLOSED;
  d->output_kind = OUTPUT_DISPLAY;
  std::strcpy(d->title, "Orvella");
  // The zeros of a fresh record do not mark a handler slot as empty; kNoReference does.
  for (HandlerSlot& slot : d->handlers) slot = {kNoReference, kNoReference};
  d->fill_style = FILLSTYLE_COLOR;
  InitGradientSettings(&d->gradient);
  d->mode = DisplayOverrides{};
  return d;
}

// Meant for a record that is not yet listed: it neither unlinks it nor detaches events. Listed
// displays go through FreeDisplayCore or FreeAllDisplays.
void DeleteDisplayRecord(VMState* state, Display* d) {
  FreeDisplayResources(state, d, false);
  delete d;
}

// The shape of a transparent window: the display's own planes, else those
// of its picture.
void ShapePlanes(const Display* d, const BitmapHandle** mask, const BitmapHandle** alpha) {
  *mask = d->shape_mask;
  *alpha = d->shape_alpha;
  // Both planes come from one source: a display with just a mask of its own does not pick up its
  // picture's alpha.
  if (*mask != nullptr || *alpha != nullptr) return;
  if (d->bgpic != nullptr && Services().bgpic_planes != nullptr) Services().bgpic_planes(d->bgpic, mask, alpha);
}

// The adapter's OpenDisplay with the tag list of the display.
int32_t OpenAdapterDisplay(VMState* state, Display* d) {
  const DisplayAdapter* adapter = CallableDisplayAdapter();
  int32_t picture_width = 0, picture_height = 0;
  DisplayPictureSize(d, &picture_width, &picture_height);
  if (d->bgpic != nullptr && Services().bgpic_size != nullptr) {
    Services().bgpic_size(d->bgpic, 1, &picture_width, &picture_height);
  }
  uint32_t out3 = 0, out4 = 0;
  // At most 12 tags are filled in, 6 fixed, 3 for full screen, 2 for a scaled size and 1 for
  // smoothing, plus the terminator, so 13 of the 16 places are used. Count again when adding one.
  AdapterTag tags[16];
  int n = 0;
  tags[n++] = {1, static_cast<uint64_t>(picture_width)};
  tags[n++] = {2, static_cast<uint64_t>(picture_height)};
  // Tags 3 and 4 hand out addresses of locals for the adapter to write to; they are valid only
  // during the OpenDisplay call.
  tags[n++] = {3, reinterpret_cast<uintptr_t>(&out3)};
  tags[n++] = {4, reinterpret_cast<uintptr_t>(&out4)};
  tags[n++] = {5, reinterpret_cast<uintptr_t>(state)};
  tags[n++] = {6, d->monitor};
  if (d->full_screen) {
    tags[n++] = {7, static_cast<uint64_t>(d->mode.screen_width)};
    tags[n++] = {8, static_cast<uint64_t>(d->mode.screen_height)};
    tags[n++] = {9, static_cast<uint64_t>(d->mode.screen_depth)};
  }
  if (d->scaled_width && d->scaled_height) {
    tags[n++] = {10, static_cast<uint64_t>(d->scaled_width)};
    tags[n++] = {11, static_cast<uint64_t>(d->scaled_height)};
  }
  tags[n++] = {12, d->smooth_scale};
  tags[n] = {0, 0};
  void* handle = adapter != nullptr && adapter->OpenDisplay != nullptr
                     ? adapter->OpenDisplay(d->title, d->x, d->y, d->width, d->height, GetAdapterDisplayFlags(d), tags)
                     : nullptr;
  // No adapter, no OpenDisplay entry and a failed open all end in the same error, before the
  // record is changed.
  if (handle == nullptr) return ERR_WINDOW;
  d->platform_window = handle;
  if (out3) d->flags |= DISPF_ADAPTER_TAG3;
  if (out4) d->flags |= DISPF_ADAPTER_TAG4;
  return 0;
}

bool OpenAndVisible(const Display* d) { return d->state != DISPSTATE_CLOSED; }

}  // namespace

bool DisplayRecordingActive() {
  auto recording = Services().recording_active;
  return recording != nullptr && recording();
}

const PlayerConfig* StartupConfig() { return g_startup_config; }
BitmapHandle* DesktopGrabBitmap() { return g_desktop_grab; }

// Works out borders, regions and position first, then makes the window. DISPSTATE_OPEN is set only
// once the window exists, so an error on the way leaves the display closed.
int32_t OpenPlatformWindow(VMState* state, Display* d, int32_t activate, bool restore) {
  if (!DispWindowSizeFits(d, d->width, d->height)) return ERR_DISPLAYSIZE;
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
  // Set before the border sizes are determined, so that they can take a shaped picture's missing
  // border into account.
  if (DisplayPictureIsShaped(d)) d->flags |= DISPF_BORDERLESS;
  if (int32_t error = DispDetermineBorderSizes(d)) return error;
  if (Scaling(d) && d->scaled_width && d->scaled_height) {
    // Scales from the regions as given, not from the last result, so reopening does not compound
    // the scale: an x of 10 at scale 2.0 gives 20 each time, never 40.
    for (uint32_t i = 0; i < d->drag_region_count && d->drag_regions_set; ++i) {
      const DisplayRegionRecord& g = d->drag_regions_given[i];
      d->drag_regions[i] = {g.type, NumberToInt32(g.x * d->scale_x), NumberToInt32(g.y * d->scale_y),
                            NumberToInt32(g.width * d->scale_x), NumberToInt32(g.height * d->scale_y)};
    }
    for (uint32_t i = 0; i < d->size_region_count && d->size_regions_set; ++i) {
      const DisplayRegionRecord& g = d->size_regions_given[i];
      d->size_regions[i] = {g.type, NumberToInt32(g.x * d->scale_x), NumberToInt32(g.y * d->scale_y),
                            NumberToInt32(g.width * d->scale_x), NumberToInt32(g.height * d->scale_y)};
    }
  }
  // A position relative to a monitor other than the first gets the
  // monitor's origin once; on the first monitor always.
  int32_t x = d->x, y = d->y;
  // For example, on monitor 1 with its origin at 1920, a pending x that resolves to 100 becomes
  // 2020. The mark is then cleared, so the next opening does not add 1920 again.
  const bool add_x = d->monitor == 0 || d->x_pending, add_y = d->monitor == 0 || d->y_pending;
  x = ResolveXPosition(x, d->frame_width + d->width, mw, 0.0);
  y = ResolveYPosition(y, d->frame_height + d->height, mh, 0.0);
  if (add_x) x += mx;
  if (add_y) y += my;
  d->x = x;
  d->y = y;
  d->x_pending = d->y_pending = 0;
  // Defaults come before the clamping so that they are held to the display's limits as well.
  SetDefaultDisplayRegions(d);
  ClampDisplayRegions(d, d->drag_regions, d->drag_region_count);
  ClampDisplayRegions(d, d->size_regions, d->size_region_count);

  if (IsDisplayAdapterActive()) {
    if (int32_t error = OpenAdapterDisplay(state, d)) return error;
  } else {
    const BitmapHandle *mask = nullptr, *alpha = nullptr;
    ShapePlanes(d, &mask, &alpha);
    if (int32_t error = OpenXWindow(d, activate, mask, alpha)) return error;
    // Only an alpha plane makes the window transparent; a mask alone leaves this at 0.
    d->transparent_window = alpha != nullptr ? 1 : 0;
  }
  if (restore) {
    if (auto hardware = Services().hardware_brushes) hardware(state, d, 2);
  }
  d->activate_on_open = activate ? 1 : 0;
  d->state = DISPSTATE_OPEN;
  // DISPF_HIDEPOINTER takes effect only in real or fake full screen, while pointer_hidden hides
  // the pointer in a plain window too.
  const bool full = d->full_screen || (d->flags & DISPF_FAKEFULLSCREEN_ON);
  if (((d->flags & DISPF_HIDEPOINTER) && full) || d->pointer_hidden) {
    DispShowHidePointer(d, 0);
  } else {
    DispSetPointer(d, nullptr, 0);
  }
  if (auto refresh = Services().refresh_display) refresh(state, d, 128);
  OSGetTime(&d->last_frame_time);
  return 0;
}

// When other is given, its window is the one closed, while the state and input fields reset are
// those of d. The flags decide what outlives the window: hardware brushes, the screen mode or the
// backdrop.
int32_t CloseDisplayCore(VMState* state, Display* d, Display* other, uint32_t flags) {
  Display* platform = other != nullptr ? other : d;
  if (auto hardware = Services().hardware_brushes) hardware(state, d, (flags & CLOSEDISP_KEEP_HARDWARE) ? 1 : 0);
  if (IsDisplayAdapterActive()) {
    const DisplayAdapter* adapter = CallableDisplayAdapter();
    if (adapter != nullptr && adapter->CloseDisplay != nullptr && platform->platform_window != nullptr) {
      // A refusal by the adapter returns before anything is reset, so the display still counts as
      // open and keeps its handle.
      if (int32_t error = adapter->CloseDisplay(platform->platform_window)) return error;
    }
    d->platform_window = nullptr;
  } else {
    DestroyXWindow(platform);
    if (d->full_screen && !d->backfill_display && !(flags & CLOSEDISP_KEEP_MODE)) {
      FreeBackfillObjects(state, d);
      const uint32_t monitor = d->monitor;
      // return_monitor counts from 1, with 0 for none: 2 stands for monitor 1. It replaces
      // d->monitor just for the RestoreXScreenMode call, and the display's own number is put back
      // afterwards.
      if (d->return_monitor != 0) d->monitor = d->return_monitor - 1;
      RestoreXScreenMode(d);
      d->monitor = monitor;
    } else if (flags & CLOSEDISP_FREE_BACKDROP) {
      FreeBackfillObjects(state, d);
    }
  }
  ClearDisplayInputState(d);
  d->full_screen = 0;
  d->state = DISPSTATE_CLOSED;
  d->activate_on_open = 0;
  return 0;
}

// All refusals come before the first change, so a display that may not be freed stays as it was.
// With report false an unknown id counts as success, which lets CreateDisplayCommand clear a
// number that may not be in use.
int32_t FreeDisplayCore(VMState* state, const ObjectID& id, bool report) {
  Display* d = nullptr;
  if (int32_t error = GetDisplayByID(id, &d)) return report ? error : 0;
  if (d == CurrentDisplay) return ERR_FREEADISPLAY;
  if (auto async = Services().has_async_draw_objects; async != nullptr && async(d)) return ERR_ADFFREEDISP;
  if (d->hooks != nullptr) return ERR_SATFREEDISP;
  if (auto video = Services().video_on_display; video != nullptr && video(d, false, true)) return ERR_VIDATTACHED;
  if (d->state != DISPSTATE_CLOSED) {
    if (int32_t error = CloseDisplayCore(state, d, nullptr, CLOSEDISP_FREE_BACKDROP)) return error;
  }
  // Before unlinking: the dispatcher resumes a pass at the next display.
  ForgetDisplayInDispatcher(d);
  UnlinkDisplay(d);
  FreeDisplayResources(state, d, false);
  DetachEventsFromDisplay(d);
  delete d;
  return 0;
}

// On success the result is the number of values pushed: 0 for a numbered display, 1 for an
// automatic id, which is the record's own address as light userdata.
int32_t CreateDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const bool has_table = VMGetType(L, 2) > VT_NIL;
  if (has_table) CheckArgTable(L, 2);
  if (DisplayRecordingActive()) return ERR_VIDRECMULTI;
  if (!id.automatic) {
    // Creating under a number in use replaces that display. If the old one may not go, for
    // instance because it is current or has hooks, the command ends here with that error.
    if (int32_t error = FreeDisplayCore(L, ObjectID{id.number, nullptr}, false)) return error;
  }
  Display* d = NewDisplayRecord();
  if (d == nullptr) return ERR_MEM;
  // Until it is listed the record goes again on every way out: a failure
  // below, or a field of the table that raises its error while it is read.
  struct Unlisted {
    VMState* L;
    Display* d;
    ~Unlisted() {
      if (d) DeleteDisplayRecord(L, d);
    }
  } unlisted{L, d};
  if (has_table) {
    if (int32_t error = ParseDisplayAttributes(L, 2, d, true, nullptr)) return error;
    // An entry with a word stores 0 or 1 in it; one without sets or clears its flag. A key absent
    // from the table leaves the earlier setting alone.
    struct Extra {
      const char* key;
      uint32_t flag;
      uint32_t* word;
    };
    const Extra extras[] = {{"hidden", DISPF_HIDDEN, nullptr},
                            {"layers", DISPF_LAYERS, nullptr},
                            {"__backfill", 0, &d->backfill_display},
                            {"__resourcemonitor", 0, &d->resource_monitor_display}};
    for (const Extra& e : extras) {
      double value = 0;
      int found = 0;
      GetTableNumberField(L, 2, e.key, &value, &found);
      if (!found) continue;
      if (e.word != nullptr) *e.word = value != 0;
      else if (value != 0) d->flags |= e.flag;
      else d->flags &= ~e.flag;
    }
    if (int32_t error = ParseDisplayModeOptions(L, 2, &d->mode)) return error;
    // The desktop mode overrides any size from the table with the monitor's, so it has to come
    // after the attributes are parsed.
    if (d->mode.desktop) {
      int32_t mw = 0, mh = 0;
      if (int32_t error = GetMonitorGeometry(d, nullptr, nullptr, &mw, &mh)) return error;
      d->width = mw;
      d->height = mh;
    }
  }
  if (d->backfill_display || d->resource_monitor_display) d->flags |= DISPF_HIDEFROMTASKBAR;
  // Layer scaling turns layers on even when the table did not ask for them.
  d->layers_on = (d->layer_scale || (d->flags & DISPF_LAYERS)) ? 1 : 0;
  // Clears sizes left over from the table, so that a scaled size is not used while no scale mode
  // is on.
  if (!Scaling(d)) {
    d->letterbox_left = d->letterbox_top = d->letterbox_right = d->letterbox_bottom = 0;
    d->scaled_width = d->scaled_height = 0;
  }
  // A window the window system cannot have is refused before a picture is
  // made for it: the scaled size when a scale mode shows the display at one
  // (a display fitted to its monitor takes the monitor's).
  const bool shown_scaled = Scaling(d) && d->scaled_width && d->scaled_height;
  if (!(d->flags & DISPF_FITSCALE) &&
      !DispWindowSizeFits(d, shown_scaled ? d->scaled_width : d->width, shown_scaled ? d->scaled_height : d->height))
    return ERR_DISPLAYSIZE;
  const bool preload = IsPreloading();
  if (d->bgpic == nullptr) {
    if (auto make = Services().make_display_bgpic) {
      const ObjectID first{1, nullptr};
      // Only display 1 made during preloading asks for a picture with a number, 1; the others pass
      // null.
      const bool numbered = preload && !id.automatic && id.number == 1;
      if (int32_t error = make(L, d, numbered ? &first : nullptr, preload)) return error;
    }
  }
  // Taken before width and height change to the scaled size, because the margins count in picture
  // pixels: a 640 wide picture shown at 1280 gets a right margin of 639.
  int32_t picture_width = 0, picture_height = 0;
  DisplayPictureSize(d, &picture_width, &picture_height);
  if (Scaling(d) && d->scaled_width && d->scaled_height) {
    d->width = d->scaled_width;
    d->height = d->scaled_height;
  }
  d->cursor_x = d->cursor_y = 0;
  d->left_margin = 0;
  d->right_margin = picture_width - 1;
  if (!IsDisplayAdapterActive()) {
    if (int32_t error = AllocX11Window(nullptr, d)) return error;
  }
  // While preloading, this step is left to RealizeDisplayObjects, which does it for all listed
  // displays.
  if (!preload) {
    if (int32_t error = PrepareDisplayBackground(L, d)) return error;
  }
  d->frame_queue_mutex = OSCreateMutex();
  if (d->frame_queue_mutex == nullptr) return ERR_SEMAPHORE;
  d->header.id_number = id.automatic ? 0 : id.number;
  d->header.id_pointer = id.automatic ? d : nullptr;
  AppendDisplay(d);
  // The list owns the record now; without this the guard would delete a listed display on return.
  unlisted.d = nullptr;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, d);
  return 1;
}

int32_t OpenDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  Display* d = nullptr;
  if (int32_t error = GetDisplayByID(id, &d)) return error;
  if (d->state != DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
  bool noselect = false;
  uint32_t flags = 0;
  if (VMGetType(L, 2) == VT_TABLE) {
    double value = 0;
    int found = 0;
    GetTableNumberField(L, 2, "noselect", &value, &found);
    noselect = found && value != 0;
    if (int32_t error = ParseXServerOption(L, 2, d)) return error;
    int32_t monitor = 0;
    found = 0;
    GetTableIntField(L, 2, "monitor", &monitor, &found);
    if (found) {
      // The script counts monitors from 1 and the record from 0, so 2 is stored as 1.
      if (monitor > 1 && !PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
      if (monitor < 1 || monitor > CountMonitors(d)) return ERR_MONITORRANGE;
      if (static_cast<uint32_t>(monitor - 1) != d->monitor) {
        d->monitor = static_cast<uint32_t>(monitor - 1);
        // A change of monitor drops the old position, which belonged to the other screen. This
        // comes before x and y are read, so values in the same table still win.
        d->x = d->y = kCentred;
        d->x_pending = d->y_pending = 1;
        flags |= OPENWINDOW_MONITOR_CHANGED;
      }
    }
    found = 0;
    GetTableIntField(L, 2, "x", &d->x, &found);
    // A newly given position is relative to the monitor again, so its origin has to be added once
    // more.
    if (found) d->x_pending = 1;
    found = 0;
    GetTableIntField(L, 2, "y", &d->y, &found);
    if (found) d->y_pending = 1;
    if (int32_t error = ParseDisplayModeOptions(L, 2, &d->mode)) return error;
  } else if (VMGetType(L, 2) > VT_NIL) {
    noselect = CheckArgInteger(L, 2) != 0;
  }
  d->activate_on_open = (d->flags & DISPF_ACTIVE) ? 1 : 0;
  if (int32_t error = OpenDisplayWindow(L, d, flags & ~OPENWINDOW_MONITOR_CHANGED)) return error;
  // Selected without a separate activation; whether the window becomes active was already settled
  // by activate_on_open.
  if (!noselect) SetCurrentDisplay(L, d, true);
  return 0;
}

int32_t CloseDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  Display* d = nullptr;
  if (int32_t error = GetDisplayByID(id, &d)) return error;
  if (d->state == DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
  if (auto video = Services().video_on_display; video != nullptr && video(d, false, true)) return ERR_VIDATTACHED;
  if (d->hardware_double_buffer) return ERR_HWDBFREEDISP;
  // A saved adapter double buffer on the current display blocks closing any display, not just that
  // one.
  if (CurrentDisplay != nullptr && CurrentDisplay->double_buffer_saved && CurrentDisplay->saved_adapter_double_buffer) {
    return ERR_HWDBFREEDISP;
  }
  return CloseDisplayCore(L, d, nullptr, CLOSEDISP_FREE_BACKDROP);
}

int32_t FreeDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  return FreeDisplayCore(L, id, true);
}

// Needs a non-null display; choosing the current one again does nothing. The old output selection
// is ended while CurrentDisplay still names the old display, and the new output is selected after
// the switch.
void SetCurrentDisplay(VMState* state, Display* d, bool no_activate) {
  if (d == CurrentDisplay) return;
  Display* old = CurrentDisplay;
  if (old != nullptr && old->output_kind != OUTPUT_DISPLAY && !old->double_buffer) {
    if (auto end = Services().end_output_selection) end(state, old);
  }
  if (!no_activate && d->state == DISPSTATE_OPEN) DispActivateWindow(d, 1);
  CurrentDisplay = d;
  if (auto select = Services().select_display_output) select(d);
}

// The display may be null: the X connection then gets an empty server name and the desktop grab is
// skipped.
int32_t RealizeDisplayObjects(VMState* state, const PlayerConfig* config, Display* d) {
  if (!IsDisplayAdapterActive()) {
    if (int32_t error = ConnectXServer(d != nullptr ? d->x_server : "", nullptr)) return error;
  }
  (void)config;
  if (auto realize = Services().realize_objects) {
    if (int32_t error = realize(state, false, false)) return error;
  }
  if (auto realize_fonts = Services().realize_font_bitmaps) {
    if (int32_t error = realize_fonts()) return error;
  }
  PrintDone();
  if (!IsQuiet()) PrintF("And Action!\n");
  // Comes after the last start-up messages, which still need the console.
  OSCloseConsole();
  SetRuntimeAttrs(state, RTATTR_QUIET, 1, 0);
  if (d != nullptr && d->mode.desktop) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
    // Deleted and nulled before the new grab, so an error in between leaves no pointer to a freed
    // bitmap.
    DeleteBitmap(g_desktop_grab);
    g_desktop_grab = nullptr;
    if (int32_t error = DispGrabScreenPixels(d, mx, my, mw, mh, 0, 0, &g_desktop_grab)) return error;
    BitmapHandle* picture = d->bgpic != nullptr && Services().bgpic_bitmap != nullptr
                                ? Services().bgpic_bitmap(d->bgpic)
                                : nullptr;
    if (picture != nullptr) BltBitmap(g_desktop_grab, 0, 0, picture, 0, 0, mw, mh);
  }
  // Makes up for the preparation CreateDisplayCommand skips while preloading.
  for (Display* each = DisplayListHead(); each != nullptr; each = NextDisplay(each)) {
    if (int32_t error = PrepareDisplayBackground(state, each)) return error;
  }
  return 0;
}

int32_t OpenInitialDisplays(VMState* state, AppletInfo*, PlayerConfig* config) {
  if (!IsDisplayAdapterActive()) {
    if (InitXEventPipe() != 0) return ERR_PIPE;
  }
  PrintWarning("Preparing display", nullptr, true);
  // A scope guard, so the pointer is cleared on the error returns below as well.
  struct KeepConfig {
    explicit KeepConfig(const PlayerConfig* c) { g_startup_config = c; }
    ~KeepConfig() { g_startup_config = nullptr; }
  } keep(config);
  // Also records whether anything was opened. If it is still true after the loop, say because all
  // displays are hidden, the objects are realized separately below.
  bool first = true;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    if (d->state != DISPSTATE_CLOSED || (d->flags & DISPF_HIDDEN)) continue;
    d->activate_on_open = (d->flags & DISPF_ACTIVE) ? 1 : 0;
    if (int32_t error = OpenDisplayWindow(state, d, first ? uint32_t{OPENWINDOW_FIRST_OPENING} : 0u)) return error;
    first = false;
  }
  if (first) {
    Display* one = nullptr;
    GetDisplayByID(ObjectID{1, nullptr}, &one);
    if (int32_t error = RealizeDisplayObjects(state, config, one != nullptr ? one : DisplayListHead())) return error;
  }
  Display* current = nullptr;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    // The first match in list order wins, so with several active displays the earliest listed
    // becomes current.
    if ((d->flags & DISPF_ACTIVE) && !(d->flags & DISPF_HIDDEN) && !d->backfill_display) {
      current = d;
      break;
    }
  }
  if (current != nullptr) {
    if (OpenAndVisible(current)) DispActivateWindow(current, 1);
  } else if (int32_t error = GetDisplayByID(ObjectID{1, nullptr}, &current)) {
    // Never a run without a current display: the start-up always makes
    // display 1 unless a plugin or the applet took it away.
    return error;
  }
  CurrentDisplay = current;
  if (auto select = Services().select_display_output) select(current);
  // The second realizing pass, told apart by its last argument, runs once a current display and
  // its output are in place.
  if (auto realize = Services().realize_objects) {
    if (int32_t error = realize(state, false, true)) return error;
  }
  return 0;
}

// Unlike FreeDisplayCore it asks no permission and ignores close errors, so that shutdown reaches
// the end even with hooks or videos attached.
void FreeAllDisplays(VMState* state) {
  if (auto free_async = Services().free_async_draw_objects) free_async(state);
  {
    DisplayListLock hold;
    for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
      FreeBackfillObjects(state, d);
    }
    for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
      // Full-screen and backfill displays are left for the last loop, so ordinary windows close
      // before them.
      if (d->state != DISPSTATE_CLOSED && !d->full_screen && !d->backfill_display) CloseDisplayCore(state, d, nullptr, 0);
    }
    Display* d = DisplayListHead();
    while (d != nullptr) {
      // Read before the record is unlinked and deleted, since the link lives in it.
      Display* next = NextDisplay(d);
      ForgetDisplayInDispatcher(d);
      UnlinkDisplay(d);
      if (d->state != DISPSTATE_CLOSED) CloseDisplayCore(state, d, nullptr, CLOSEDISP_SHUTDOWN);
      FreeDisplayResources(state, d, true);
      DetachEventsFromDisplay(d);
      delete d;
      d = next;
    }
    CurrentDisplay = nullptr;
  }
  FreeAllMenus(state);
  DeleteBitmap(g_desktop_grab);
  g_desktop_grab = nullptr;
  FreeDisplayScaleCache();
  FreeWindowIconList(LoadedWindowIcons());
  // The list was just freed, so the stored pointer must not outlive it.
  SetLoadedWindowIcons(nullptr);
}

}  // namespace ov
