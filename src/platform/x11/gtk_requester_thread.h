// The GTK requester thread: every GTK call of the player runs on it. It is
// started by the first inbuilt requester that finds GTK usable and kept
// until the platform shuts down. The main thread fills the one request
// record, posts its operation and waits, keeping the player's windows
// serviced, until the thread has run the dialog and cleared the operation.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>

#include "core/requester_records.h"

namespace ov {

struct VMState;

enum GtkRequestOp : int32_t {
  GTKOP_NONE = 0,
  GTKOP_SYSTEM = 1,
  GTKOP_FILE = 2,
  GTKOP_PATH = 3,
  GTKOP_STRING = 4,
  GTKOP_LIST = 5,
  GTKOP_FONT = 6,
  GTKOP_COLOR = 7,
};

// Button sets of a system request (GtkRequest::kind).
enum GtkButtonSet : int32_t {
  GTKBUTTONS_OK_CANCEL = 0,
  GTKBUTTONS_YES_NO = 1,
  GTKBUTTONS_YES_NO_CANCEL = 2,
  GTKBUTTONS_OK = 3,
  GTKBUTTONS_CUSTOM = 4,
};

// Shared by the main thread and the requester thread. The main thread writes
// the inputs, then op (release); the thread reads op (acquire), runs the
// dialog, writes the results and the status, then clears op (release); the
// main thread reads the results after it saw op change (acquire).
struct GtkRequest {
  std::atomic<int32_t> op;
  int32_t status;  // the dialog's status; -1: not built or result not stored
  const char* title;
  const char* body;
  const char* buttons;  // custom "|"-separated labels; null for the standard sets
  int32_t kind;         // system: GtkButtonSet; string: the input type
  int32_t icon;
  const char* initial_directory;
  const char* initial_file;
  const char* pattern;  // null when there is none to filter with
  int32_t save;
  int32_t multi_select;
  char* result_path;   // OSAlloc; passes to the caller
  char* result_names;  // OSAlloc block of names, each ended by a zero byte
  int32_t result_count;
  const char* default_text;
  char* destination;  // the caller's 1025-byte buffer
  int32_t max_length;
  int32_t password;
  int32_t initial_color;
  int32_t chosen_color;
  const char* choices;
  int32_t default_index;
  int32_t chosen_index;
  const char* initial_font_name;
  int32_t initial_font_size;
  FontRequestResult* font_result;
};

extern GtkRequest TheGtkRequest;

// The window the next dialog stays above: a window of the player's X
// server and that server's connection; both 0 for none.
struct TransientParent {
  Window window;
  ::Display* connection;
};
TransientParent CurrentTransientParent();

// Non-zero when the requester thread runs (started now if GTK is usable).
int32_t StartGtkThread();
// Posts the request whose inputs the caller filled and returns when the
// thread has finished it. `state` is the running script's state or null:
// with it the event pump keeps running, without it the X connections'
// events are read and dropped. A stop of the script (break, quit, a lost
// server) while the dialog is open closes the dialog as cancelled.
void WaitForGtkRequest(VMState* state, int32_t op);
// Whether the open dialog is to close as cancelled. Requester thread.
bool GtkRequestCancelled();
// Stops and joins the thread (platform shutdown); a dialog open then runs
// to its end first.
void StopGtkThread();

}  // namespace ov
