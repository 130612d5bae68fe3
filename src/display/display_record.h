// The record of one script display and the small records it holds: a
// window on the X11 desktop (or a display of the display-adapter plugin)
// with everything the player keeps for it. Every subsystem that works on a
// display reads and writes these fields; the display list and its lookups
// are in display/display_list.h.
#pragma once

#include <cstdint>

#include "core/player_records.h"
#include "graphics/gradient_def.h"
#include "os/os_mutex.h"
#include "os/os_time.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct BGPic;
struct OutputTarget;
struct PointerImage;
struct Menu;
struct Display;

enum DisplayState : uint32_t {
  DISPSTATE_CLOSED = 0,
  DISPSTATE_OPEN = 1,
  DISPSTATE_MINIMIZED = 2,
};

enum DisplayMode : int32_t {
  DISPMODE_WINDOWED = 1,
  DISPMODE_FULLSCREEN = 2,
  DISPMODE_ASK = 3,
  DISPMODE_MODEREQUESTER = 4,
  DISPMODE_FAKEFULLSCREEN = 6,
};

// Style flags of Display::flags beyond those the descriptions share
// (DisplayFlag in core/player_records.h).
enum DisplayStyleFlag : uint32_t {
  DISPF_USEQUARTZ = 0x2000,
  DISPF_FAKEFULLSCREEN_ON = 0x20000,
  DISPF_ADAPTER_TAG3 = 0x400000,  // reported back by the adapter's OpenDisplay
  DISPF_ADAPTER_TAG4 = 0x800000,  // drawing takes its background from the background buffer
};

// What drawing currently goes to (Display::output_kind).
enum OutputKind : int32_t {
  OUTPUT_BGPIC = 1,
  OUTPUT_SELECTION = 3,
  OUTPUT_DISPLAY = 21,
  OUTPUT_MASK = 28,
  OUTPUT_ALPHA = 30,
};

inline constexpr int32_t kDisplayHandlerSlots = 30;
inline constexpr int32_t kKeyStateCount = 300;
inline constexpr int32_t kTabStops = 32;
inline constexpr int32_t kNoReference = -1;  // an empty handler slot
inline constexpr int32_t kDirtyRectCapacity = 1024;
inline constexpr int32_t kDroppedDirtyRect = 100000;

// A drag or size region of a borderless window; the type is always BOX (14).
struct DisplayRegionRecord {
  int32_t type, x, y, width, height;
};

// Rectangles still to be recomposed, as inclusive corners. An entry whose
// x1 is kDroppedDirtyRect is dropped; `all_dirty` means all of it (kept
// apart from the count, so that growing the list never turns unwritten
// entries into rectangles). The array comes from OSAlloc.
struct DirtyRect {
  int32_t x1, y1, x2, y2;
};
struct DirtyRectList {
  DirtyRect* rects;
  int32_t count;
  int32_t capacity;
  uint32_t all_dirty;
};

// Two script-registry references per event kind: the callback and the
// user data given with it; kNoReference when none.
struct HandlerSlot {
  int32_t function;
  int32_t user_data;
};

// The handler slots of a display (Display::handlers), in slot order.
enum DisplayHandlerSlot : int {
  HANDLER_ONKEYDOWN = 0,
  HANDLER_ONKEYUP,
  HANDLER_ONMOUSEMOVE,
  HANDLER_CLOSEWINDOW,
  HANDLER_MOVEWINDOW,
  HANDLER_SIZEWINDOW,
  HANDLER_ACTIVEWINDOW,
  HANDLER_INACTIVEWINDOW,
  HANDLER_HIDEWINDOW,
  HANDLER_SHOWWINDOW,
  HANDLER_ONMOUSEDOWN,
  HANDLER_ONMOUSEUP,
  HANDLER_ONRIGHTMOUSEDOWN,
  HANDLER_ONRIGHTMOUSEUP,
  HANDLER_ONWHEELDOWN,
  HANDLER_ONWHEELUP,
  HANDLER_MODESWITCH,
  HANDLER_ONDROPFILE,
  HANDLER_CLIPBOARDCHANGE,
  HANDLER_ONMIDMOUSEDOWN,
  HANDLER_ONMIDMOUSEUP,
  HANDLER_ORIENTATIONCHANGE,
  HANDLER_SHOWKEYBOARD,
  HANDLER_HIDEKEYBOARD,
  HANDLER_HOTKEY,
  HANDLER_TRAYICON,
  HANDLER_ONTOUCH,
  HANDLER_ONAPPLICATIONMESSAGE,
  HANDLER_ONMENUSELECT,
  HANDLER_ONDOCKYCLICK,
};
static_assert(HANDLER_ONDOCKYCLICK + 1 == kDisplayHandlerSlots);

// A video frame a video thread posted for the main thread to draw.
struct VideoFrameRequest {
  VideoFrameRequest* next;
  void* video;
  BitmapHandle* frame;
  int32_t x, y, width, height;
  int32_t* layer_word;  // non-zero word: the video is shown as a layer
};

// A plugin's hook on one display: told what is drawn into it.
// callback(hook, operation, message, user data); see DisplayHookOperation.
struct DisplayHook;
using DisplayHookCallback = int32_t (*)(DisplayHook* hook, int32_t operation, void* message, void* user_data);
struct DisplayHook {
  DisplayHook* next;
  DisplayHookCallback callback;
  void* user_data;
  uint32_t call_mode;  // non-zero: a foreign function, called through the foreign-call stub
  uint32_t visited;    // scratch flag of the calling loop
  uint32_t handles_frame_wait;
  Display* display;
};

enum DisplayHookOperation : int32_t {
  HOOKOP_BLIT = 0,        // DisplayBlitMessage
  HOOKOP_RECTFILL = 1,    // {x, y, width, height, colour}
  HOOKOP_LINE = 2,        // {x1, y1, x2, y2, colour}
  HOOKOP_WRITEPIXEL = 3,  // {x, y, colour}
  HOOKOP_SIZE = 4,        // {width, height}
  HOOKOP_VWAIT = 5,       // no message
};

// The message of HOOKOP_BLIT.
struct DisplayBlitMessage {
  const void* source;    // pixels (kind 1), video bitmap (2) or adapter bitmap (3)
  int32_t source_kind;
  int32_t source_width, source_height;
  int32_t source_row_length;  // pixels, kind 1
  int32_t source_format;      // kind 1
  const uint8_t* video_mask;  // areas playing videos cover; null without
  int32_t video_mask_bytes_per_row;
  int32_t source_x, source_y;
  int32_t dest_x, dest_y;
  int32_t width, height;
};

struct Display {
  ObjectHeader header;  // type OBJ_DISPLAY

  uint32_t layers_on;  // cleared while output is redirected (SaveDisplayTextState)

  // Output-target state: where drawing currently goes.
  BitmapHandle* target_bitmap;  // null while drawing into the display itself
  BitmapHandle* target_mask;
  BitmapHandle* target_alpha;
  int32_t output_kind;  // OutputKind
  uint32_t target_is_video;
  BGPic* bgpic;                // the shown background picture
  uint32_t owns_bgpic;         // 1: the display made its picture itself
  uint32_t double_buffer;      // software double buffering on
  uint32_t hardware_double_buffer;
  uint32_t adapter_double_buffer;  // double buffering through the display adapter
  uint32_t double_buffer_saved;    // 1 while a selection suspends double buffering
  uint32_t saved_adapter_double_buffer;
  uint32_t refresh_block;  // between BeginRefresh and EndRefresh

  uint32_t backfill_display;          // paints only the backdrop of a full-screen display
  uint32_t resource_monitor_display;  // opened by the resource monitor

  int32_t x, y;  // special coordinates (kCentred ...) until placed
  int32_t width, height;
  uint32_t state;  // DisplayState

  int32_t fill_style;  // 1 colour, 2 gradient, 3 texture
  uint32_t fill_colour;
  GradientDef gradient;
  ObjectID texture_brush;
  int32_t texture_x, texture_y;

  uint32_t flags;  // DisplayFlag | DisplayStyleFlag
  char title[256];

  int32_t border_left, border_top;
  int32_t frame_width, frame_height;  // left + right, top + bottom

  DisplayRegionRecord drag_regions[kMaxRegions];
  DisplayRegionRecord drag_regions_given[kMaxRegions];
  DisplayRegionRecord size_regions[kMaxRegions];
  DisplayRegionRecord size_regions_given[kMaxRegions];
  uint32_t drag_region_count, size_region_count;
  uint32_t drag_regions_set, size_regions_set;  // 1: the script gave them

  BitmapHandle* background_buffer;  // the picture without layers
  BitmapHandle* back_buffer;        // background plus layers, copied to the window
  BitmapHandle* front_buffer;       // double buffering: what the window shows
  BitmapHandle* drawing_buffer;     // double buffering: what drawing goes to

  uint32_t auto_scale;
  uint32_t auto_scale_mode;  // the second autoscale word
  uint32_t layer_scale;
  int32_t letterbox_left, letterbox_top, letterbox_right, letterbox_bottom;
  int32_t scaled_width, scaled_height;  // 0: not set
  uint32_t smooth_scale;
  double scale_x, scale_y;

  DirtyRectList dirty_rects;
  HandlerSlot handlers[kDisplayHandlerSlots];
  uint32_t button_states[3];  // left, right, middle
  uint32_t pointer_moved;     // a movement the dispatcher has not served yet
  uint32_t close_handler_set;
  TimeVal move_time;
  TimeVal last_frame_time;
  uint8_t key_states[kKeyStateCount];
  uint32_t requester_open;

  OutputTarget* selection_target;
  OutputTarget* double_buffer_target;

  // Text state.
  int32_t cursor_x, cursor_y;
  int32_t left_margin, right_margin;
  int32_t tab_stops[kTabStops];  // ascending
  int32_t tab_count;

  PointerImage* pointer_image;
  uint32_t pointer_hidden;
  uint32_t activate_on_open;  // once open: whether the window has the input focus

  BitmapHandle* shape_mask;
  BitmapHandle* shape_alpha;

  uint32_t text_state_saved;
  int32_t saved_cursor_x, saved_cursor_y;
  int32_t saved_left_margin, saved_right_margin;
  uint32_t saved_layers_on;

  uint32_t orientation;
  uint32_t keyboard;
  uint32_t density;
  double x_dpi, y_dpi;

  DisplayHook* hooks;
  DisplayHook* exclusive_hook;
  int32_t reported_pointer_x, reported_pointer_y;
  uint32_t reported_qualifiers;

  OSMutex* frame_queue_mutex;
  VideoFrameRequest* frame_queue;

  uint32_t full_screen;
  uint32_t monitor;         // 0-based
  uint32_t return_monitor;  // 1-based; 0: the current one
  int32_t saved_window_x, saved_window_y;
  uint32_t saved_window_flags;
  uint32_t saved_window_valid;
  Menu* menu;

  // Requested display mode, full-screen size and backdrop.
  DisplayOverrides mode;

  uint32_t x_pending, y_pending;  // the monitor's origin is still to be added
  uint32_t transparent_window;
  uint32_t borders_known;
  ObjectID backfill_display_id, backfill_picture_id, backfill_brush_id;
  Display* owner_display;  // on a backfill display: the display it backs

  char x_server[256];  // empty: the default server
  // The X11 window record, or the adapter's display handle while a display
  // adapter is active.
  void* platform_window;
};

}  // namespace ov
