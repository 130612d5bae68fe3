/*
 * Links the display records into one list through their own headers and finds them again by window
 * or identifier. Appending and unlinking hold the list mutex through DisplayListLock, while the
 * lookups here walk the list without taking it. CreateDisplayListMutex has to run before the lock
 * guards anything. The remaining functions work on a single record or on constant tables: they
 * translate mode and backfill names, pack display state into an adapter's flag word, and set text
 * state aside or clear input state.
 */
#include "display/display_list.h"

#include <strings.h>

#include <cstring>

#include "display/display_services.h"
#include "graphics/display_adapter.h"
#include "os/os_host.h"
#include "os/os_mutex.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

Display* CurrentDisplay = nullptr;

namespace {

ObjectHeader* g_head = nullptr;
OSMutex* g_list_mutex = nullptr;

struct NamedValue {
  const char* name;
  int32_t value;
};
constexpr NamedValue kDisplayModes[] = {
    {"windowed", DISPMODE_WINDOWED}, {"fullscreen", DISPMODE_FULLSCREEN},          {"ask", DISPMODE_ASK},
    {"fakefullscreen", DISPMODE_FAKEFULLSCREEN}, {"moderequester", DISPMODE_MODEREQUESTER},
};
constexpr NamedValue kBackfillTypes[] = {{"color", 1}, {"gradient", 2}, {"texture", 3}, {"picture", 4}};

// Taking the table by reference makes its length part of the type, so no count is passed. An
// unknown value yields a printable text rather than null.
template <size_t N>
const char* NameOf(const NamedValue (&table)[N], int32_t value) {
  for (const NamedValue& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "(not found)";
}

template <size_t N>
int32_t ValueOf(const NamedValue (&table)[N], const char* name) {
  // A null name gets the same -1 as an unknown one, so callers need no test of their own.
  if (name == nullptr) return -1;
  for (const NamedValue& entry : table) {
    if (strcasecmp(entry.name, name) == 0) return entry.value;
  }
  return -1;
}

}  // namespace

// Tests and tools may run without the display group's opener, and so
// without the mutex.
DisplayListLock::DisplayListLock() : mutex_(g_list_mutex) {
  if (mutex_) OSLockMutex(mutex_);
}
// Unlocks the pointer copied at construction rather than g_list_mutex, so lock and unlock pair up
// even if the global changes in between.
DisplayListLock::~DisplayListLock() {
  if (mutex_) OSUnlockMutex(mutex_);
}

// The links point at headers, so this cast holds only while `header` is the first member of
// Display.
Display* DisplayListHead() { return reinterpret_cast<Display*>(g_head); }
ObjectHeader** DisplayListHeadLink() { return &g_head; }

void AppendDisplay(Display* display) {
  DisplayListLock hold;
  // The loop below stops at a null link, so the new last record must end the list itself.
  display->header.next = nullptr;
  // Walking the links instead of the records lets an empty list need no special case: `link` then
  // still points at g_head.
  ObjectHeader** link = &g_head;
  while (*link != nullptr) link = &(*link)->next;
  *link = &display->header;
}

void UnlinkDisplay(Display* display) {
  DisplayListLock hold;
  // A display that is not in the list is left as it is, its `next` included.
  for (ObjectHeader** link = &g_head; *link != nullptr; link = &(*link)->next) {
    if (*link == &display->header) {
      *link = display->header.next;
      display->header.next = nullptr;
      return;
    }
  }
}

// Calling it again keeps the existing mutex and returns 0.
int32_t CreateDisplayListMutex() {
  if (g_list_mutex == nullptr) {
    g_list_mutex = OSCreateMutex();
    if (g_list_mutex == nullptr) return ERR_SEMAPHORE;
  }
  return 0;
}

OSMutex* DisplayListMutex() { return g_list_mutex; }

void DeleteDisplayListMutex() {
  if (g_list_mutex != nullptr) {
    OSDeleteMutex(g_list_mutex);
    // With the pointer cleared, later locks do nothing and CreateDisplayListMutex can make a new
    // mutex.
    g_list_mutex = nullptr;
  }
}

bool IsDisplayAdapterActive() { return ActiveDisplayAdapter() != nullptr; }

Display* FindDisplayByWindow(const void* handle) {
  if (handle == nullptr) return nullptr;
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    if (display->platform_window == handle) return display;
  }
  return nullptr;
}

int32_t GetDisplayByID(const ObjectID& id, Display** out) {
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    if (display->header.HasIdentifier(id)) {
      *out = display;
      return 0;
    }
  }
  *out = nullptr;
  // An automatic identifier leaves the error number as it was. Asking for an unknown display 7
  // sets it to 7.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDDISPLAY;
}

const char* GetDisplayModeName(int32_t mode) { return NameOf(kDisplayModes, mode); }
int32_t ParseDisplayModeName(const char* name) { return ValueOf(kDisplayModes, name); }
const char* GetBackfillName(int32_t type) { return NameOf(kBackfillTypes, type); }
int32_t ParseBackfillName(const char* name) { return ValueOf(kBackfillTypes, name); }

// Gathers bits that the record keeps partly in `flags` and partly in separate words. A borderless,
// fixed, full-screen display with nothing else set gives 1 + 4 + 0x400 = 0x405.
uint32_t GetAdapterDisplayFlags(const Display* display) {
  struct Bit {
    bool on;
    uint32_t flag;
  };
  const uint32_t f = display->flags;
  const Bit bits[] = {
      {(f & DISPF_BORDERLESS) != 0, ADISPF_BORDERLESS},
      {(f & DISPF_SIZEABLE) != 0, ADISPF_SIZEABLE},
      {(f & DISPF_FIXED) != 0, ADISPF_FIXED},
      {(f & DISPF_NOHIDE) != 0, ADISPF_NOHIDE},
      {(f & DISPF_NOCLOSE) != 0, ADISPF_NOCLOSE},
      {display->auto_scale != 0, ADISPF_AUTOSCALE},
      {display->layer_scale != 0, ADISPF_LAYERSCALE},
      {display->layers_on != 0, ADISPF_LAYERS},
      {display->double_buffer != 0, ADISPF_DOUBLEBUFFER},
      {display->hardware_double_buffer != 0, ADISPF_HARDWARE_DOUBLEBUFFER},
      {display->full_screen != 0, ADISPF_FULLSCREEN},
      {(f & DISPF_DISABLEBLANKER) != 0, ADISPF_DISABLEBLANKER},
  };
  uint32_t word = 0;
  for (const Bit& b : bits) {
    if (b.on) word |= b.flag;
  }
  return word;
}

void SaveDisplayTextState(Display* display, int32_t new_kind, int32_t new_width) {
  // A second save would overwrite the kept cursor and margins with the reset values set below.
  if (display->text_state_saved) return;
  display->text_state_saved = 1;
  display->saved_layers_on = display->layers_on;
  if (new_kind != OUTPUT_BGPIC) display->layers_on = 0;
  display->saved_cursor_x = display->cursor_x;
  display->saved_cursor_y = display->cursor_y;
  display->saved_left_margin = display->left_margin;
  display->saved_right_margin = display->right_margin;
  display->cursor_x = display->cursor_y = 0;
  display->left_margin = 0;
  // The right margin is the last usable column: a target 640 wide gives 639.
  display->right_margin = new_width - 1;
}

// Copies the saved fields back without testing text_state_saved, so it belongs after a
// SaveDisplayTextState. Clearing the word lets the next save take effect.
void RestoreDisplayTextState(Display* display) {
  display->cursor_x = display->saved_cursor_x;
  display->cursor_y = display->saved_cursor_y;
  display->left_margin = display->saved_left_margin;
  display->right_margin = display->saved_right_margin;
  display->layers_on = display->saved_layers_on;
  display->text_state_saved = 0;
}

void ClearDisplayInputState(Display* display) {
  std::memset(display->key_states, 0, sizeof display->key_states);
  std::memset(display->button_states, 0, sizeof display->button_states);
  if (!IsDisplayAdapterActive()) OSFlushDisplayInput(display);
  // The reset service is optional, and it works on the display's background picture, so both must
  // be present.
  if (auto reset = GetDisplayServices().reset_button_states; reset != nullptr && display->bgpic != nullptr) {
    reset(display->bgpic);
  }
}

}  // namespace ov
