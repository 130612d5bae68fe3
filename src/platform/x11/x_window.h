// The X11 side of one display: the record kept in the display's platform
// window word from the display's creation until it is freed, and the
// per-window input, clipboard and mode state the X11 back end keeps in it.
// The X window inside is created and destroyed with each opening and
// closing of the display.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct Display;
struct X11Display;

enum ModifierState : int {
  MOD_LEFT_CONTROL = 0,
  MOD_RIGHT_CONTROL,
  MOD_LEFT_ALT,
  MOD_RIGHT_ALT,
  MOD_LEFT_SHIFT,
  MOD_RIGHT_SHIFT,
  MOD_LEFT_SUPER,
  MOD_RIGHT_SUPER,
  MODIFIER_STATE_COUNT,
};

struct X11Window {
  X11Display* connection;
  ::Display* x_display;  // the connection while a window exists; null after DestroyXWindow
  Visual* visual;
  int32_t screen;
  Window window;  // 0: none
  Window root;
  GC gc;
  XserverRegion shape_region;  // shapes a transparent window; 0: none
  int32_t depth;
  BitmapHandle* shape_alpha;         // copy of the alpha channel of an alpha-transparent window
  BitmapHandle* composition_bitmap;  // where such a window is composed
  uint32_t refresh_wanted;
  // Show and hide requests whose map or unmap the window manager has not
  // answered yet, and the steady-clock time (ns) of the last one. While
  // answers are due, a late answer to an earlier request must not undo the
  // state the script set last; answers that never come (no window manager,
  // a request with nothing to change) stop being awaited after a while.
  int32_t visibility_answers_due;
  int64_t last_visibility_request_ns;
  // The last map or unmap the server reported, and whether one was set
  // aside as a late answer: when the answers stop being awaited, the state
  // follows what the server said last, so a minimize by the user that came
  // while answers were due is not lost.
  int32_t seen_mapped;
  int32_t visibility_recheck;

  // Window-manager and drag-and-drop atoms.
  Atom wm_delete_window;
  Atom xdnd_enter, xdnd_leave, xdnd_position, xdnd_status, xdnd_drop;
  Atom xdnd_selection, xdnd_finished, xdnd_action_copy, xdnd_type_list;
  Atom accepted_drop_type;  // of the running drag-and-drop exchange; 0: none
  // Clipboard atoms.
  Atom primary, clipboard, targets, xclip_out, text_plain, utf8_string, image_png, incr, text_uri_list;
  Window drop_source;

  // Pass-scoped state of the event pump.
  uint32_t close_requested;
  // A left button press seen in this pass: a click whose release comes in
  // the same pass leaves no trace in the button state.
  uint32_t left_pressed;
  int32_t last_key;
  int32_t toggle_request;
  uint32_t modifier_states[MODIFIER_STATE_COUNT];
  // The key code each X key went down as, 0 while it is up: it goes up as
  // the same key, though Shift may have been released in between.
  int32_t pressed_codes[256];

  // Interactive move and resize of a borderless window.
  uint32_t resize_pending;
  int32_t new_width, new_height;
  uint32_t moving, resizing;
  int32_t press_x, press_y;
  int32_t window_x, window_y;
  int32_t resized_edge;
  int32_t edge_left, edge_top, edge_right, edge_bottom;
  int32_t offset_x, offset_y;

  Cursor current_cursor;  // the cursor last defined by SetXPointer

  // What this program offers on the clipboard.
  int32_t clipboard_type;
  void* clipboard_data;
  int32_t clipboard_length;
  // A clipboard read in progress.
  void* fetched_data;
  int32_t fetched_length;
  uint32_t transfer_pending;
  Atom chosen_target;
  void* output_record;
  int32_t transfer_result;
  uint32_t incremental;

  uint32_t grab_held;  // the full-screen pointer and keyboard grab
  // The XF86VidMode mode line before the first full-screen switch (without
  // its private data, which the server's list owned).
  XF86VidModeModeInfo saved_mode_line;
  uint32_t saved_mode_line_valid;
  RRMode saved_randr_mode;
  // Screen saver before it was disabled: time-out, interval, prefer
  // blanking, allow exposures.
  int saved_screen_saver[4];

  // Large blits go through shared memory when the server offers it: an
  // image of the window's size in a segment both sides map.
  XShmSegmentInfo shm_segment;
  XImage* shm_image;
  uint32_t shm_refused;  // the server could not attach a segment
  // Part of a frame was put from shared pixels without waiting for the
  // server: the frame's last put waits, whichever way it goes.
  uint32_t shm_puts_unwaited;
};

// Counts a show or hide request as awaiting the window manager's answer.
void NoteVisibilityRequest(X11Window* window);
// For a map or unmap of the window: true when the display's state should
// follow it, false for a late answer to a request the script has since
// overridden.
bool VisibilityChangeSettles(X11Window* window, bool mapped);
// True once when a map or unmap was set aside and answers are no longer
// awaited: the display's state should then follow `seen_mapped`.
bool VisibilityRecheckDue(X11Window* window);

// Gives back the window's shared-memory image, if it has one.
void ReleaseXSharedImage(X11Window* window);

}  // namespace ov
