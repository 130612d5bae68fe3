/*
 * Finds which picture button or legacy event area a point, key or id belongs to, and keeps both
 * kinds of record in linked lists. Window points lose the letterbox and are divided by the scale
 * before they are compared with button rectangles or layer views. Picture buttons hang on lists
 * reached through the installed service table, so SetButtonServices has to run before a display
 * yields buttons. Legacy areas sit in one list shared by the whole process. Removal drops outside
 * pointers to a record before its memory is freed.
 */
#include "display/event_buttons.h"

#include <cctype>
#include <cstring>

#include "display/display_list.h"
#include "display/event_dispatcher.h"
#include "os/os_memory.h"
#include "display/display_primitives.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Starts out as an empty area list. `over_area` only borrows an entry of `areas`, so whoever frees
// an area must clear it too.
LegacyEventState g_legacy{};
// Its function pointers are null until services are installed, so the code here tests a pointer
// before calling through it.
ButtonServices g_button_services{};

// Scaled coordinates are truncated toward zero, as the integer division of
// a double does.
int32_t ToDisplay(int32_t value, int32_t letterbox, double scale) {
  // A scale of 0 skips the division, since converting an infinite result to int32_t would be
  // undefined. With a letterbox of 40 and a scale of 2.0, window value 45 gives 2.5 and so 2,
  // while 35 gives -2.5 and so -2, not -3.
  const double scaled = scale != 0 ? (value - letterbox) / scale : value - letterbox;
  return static_cast<int32_t>(scaled);
}

}  // namespace

LegacyEventState& LegacyEvents() { return g_legacy; }

// The table is copied, so the caller's struct may go afterwards; null puts the empty table back.
void SetButtonServices(const ButtonServices* services) { g_button_services = services ? *services : ButtonServices{}; }
const ButtonServices& GetButtonServices() { return g_button_services; }

// Returns the address of the list head rather than the first button, so that FreeButton can unlink
// the first one through it. Null means there is no list to reach; a result pointing at null is an
// empty list.
ovBGPicButton** DisplayButtonList(Display* display) {
  const ButtonServices& services = g_button_services;
  if (display == nullptr || services.shown_picture == nullptr || services.picture_buttons == nullptr) return nullptr;
  BGPic* picture = services.shown_picture(display);
  return picture != nullptr ? services.picture_buttons(picture) : nullptr;
}

// A type other than the two known ones is refused. Without the visibility service a layer button
// passes only through `active_while_hidden`.
bool IsButtonEligible(const ovBGPicButton* button) {
  if (!button->enabled) return false;
  if (button->type == SIMPLEBUTTON) return true;
  if (button->type != LAYERBUTTON) return false;
  if (button->active_while_hidden) return true;
  return g_button_services.layer_visible != nullptr && g_button_services.layer_visible(button->layer);
}

int32_t WindowToDisplayX(const Display* display, int32_t x) {
  return ToDisplay(x, display->letterbox_left, display->scale_x);
}
int32_t WindowToDisplayY(const Display* display, int32_t y) {
  return ToDisplay(y, display->letterbox_top, display->scale_y);
}

namespace {

// A layer button: the point in display coordinates (scaled only while the
// display scales automatically) must lie on the layer's displayed view,
// inside its clip and mask, and with the pixel-exact flag on a visible
// pixel of the layer.
int HitTestLayerButton(VMState* L, const Display* display, int32_t x, int32_t y, const ovBGPicButton* button) {
  const ButtonServices& services = g_button_services;
  LayerHitView view{};
  if (services.layer_view == nullptr || !services.layer_view(button->layer, &view)) return 0;
  // WindowToDisplayX and WindowToDisplayY are not used here because they divide by any non-zero
  // scale, whatever `auto_scale` says.
  x -= display->letterbox_left;
  y -= display->letterbox_top;
  if (display->auto_scale) {
    if (display->scale_x != 0) x = NumberToInt32(x / display->scale_x);
    if (display->scale_y != 0) y = NumberToInt32(y / display->scale_y);
  }
  // Right and bottom edges are outside: a view at x 10 with width 5 covers 10 to 14.
  if (x < view.x || y < view.y || x >= view.x + view.width || y >= view.y + view.height) return 0;
  if (view.clipped) {
    const int32_t cx = x - view.clip_x, cy = y - view.clip_y;
    if (cx < 0 || cy < 0 || cx >= view.clip_width || cy >= view.clip_height) return 0;
    if (view.clip_mask != nullptr) {
      // The clip test above keeps the index from going negative. Column 10 reads byte 1 of its row
      // and tests bit 0x80 >> 2, which is 0x20.
      const uint8_t bits = view.clip_mask[static_cast<size_t>(cy) * view.clip_mask_row_bytes + cx / 8];
      if ((bits & (0x80 >> (cx % 8))) == 0) return 0;
    }
  }
  if (!button->pixel_exact) return 1;
  // Without the pixel service a pixel-exact button is not hit.
  return services.layer_pixel_hit != nullptr && services.layer_pixel_hit(L, button->layer, x, y) ? 1 : 0;
}

}  // namespace

// Measures against the current display and does not look at eligibility, which IsButtonEligible
// decides. Unlike a layer's view, the rectangle includes its far corner: x1 = 10 and x2 = 19 cover
// ten columns.
int HitTestButton(VMState* L, int32_t x, int32_t y, const ovBGPicButton* button) {
  const Display* display = CurrentDisplay;
  if (display == nullptr) return 0;
  if (button->type == LAYERBUTTON) return HitTestLayerButton(L, display, x, y, button);
  const int32_t dx = WindowToDisplayX(display, x);
  const int32_t dy = WindowToDisplayY(display, y);
  return button->x1 <= dx && dx <= button->x2 && button->y1 <= dy && dy <= button->y2 ? 1 : 0;
}

void GetWindowMousePos(Display* display, int32_t* x, int32_t* y) { DispGetMousePos(display, x, y); }

int32_t GetDisplayMouseX(Display* display) {
  int32_t x = 0, y = 0;
  GetWindowMousePos(display, &x, &y);
  return WindowToDisplayX(display, x);
}

int32_t GetDisplayMouseY(Display* display) {
  int32_t x = 0, y = 0;
  GetWindowMousePos(display, &x, &y);
  return WindowToDisplayY(display, y);
}

uint32_t LookupKeyCode(std::string_view name, bool qualifiers) {
  // No key's name holds a zero byte: "a" and a zero byte is no name for "a".
  if (name.empty() || name.find('\0') != std::string_view::npos) return 0;
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    // The cast to unsigned char above matters, because isgraph is undefined for negative values.
    // Case is kept, so "a" and "A" give different codes, and a single space gives 0.
    return std::isgraph(c) ? c : 0;
  }
  // Both bounds are inclusive, and qualifiers only lengthen the same run of rows.
  const int last = qualifiers ? kLastQualifierRow : kLastSpecialKeyRow;
  for (int row = kFirstSpecialKeyRow; row <= last; ++row) {
    if (StrCaseEqual(name, KeyNameTable[row].name)) return KeyNameTable[row].code;
  }
  return 0;
}

// References are released and the dispatcher is moved off while the record is still intact;
// freeing comes last. `list` must not be null.
void FreeButton(VMState* L, ovBGPicButton** list, ovBGPicButton* button) {
  for (int32_t& reference : button->handlers) {
    if (reference != kNoReference) VMUnref(L, PSEUDO_REGISTRY, reference);
    reference = kNoReference;
  }
  if (button->userdata != kNoReference) VMUnref(L, PSEUDO_REGISTRY, button->userdata);
  button->userdata = kNoReference;
  ForgetButtonInDispatcher(button);
  // `link` is first the head and then each `next` field, so removing the first button needs no
  // special case.
  for (ovBGPicButton** link = list; *link != nullptr; link = &(*link)->next) {
    if (*link == button) {
      *link = button->next;
      break;
    }
  }
  OSFree(button);
}

// Each pass frees the head, and FreeButton moves the head on, until the list is empty.
void FreeButtonList(VMState* L, ovBGPicButton** list) {
  while (list != nullptr && *list != nullptr) FreeButton(L, list, *list);
}

void RemoveLayerButton(VMState* L, BGPic* picture, const void* layer) {
  if (picture == nullptr || g_button_services.picture_buttons == nullptr) return;
  ovBGPicButton** list = g_button_services.picture_buttons(picture);
  if (list == nullptr) return;
  for (ovBGPicButton* button = *list; button != nullptr; button = button->next) {
    if (button->type == LAYERBUTTON && button->layer == layer) {
      // The walk has to stop here, as `button->next` would be read from freed memory.
      FreeButton(L, list, button);
      return;
    }
  }
}

void ResetButtonStates(ovBGPicButton* list) {
  for (ovBGPicButton* button = list; button != nullptr; button = button->next) {
    button->down[MOUSE_LEFT] = button->down[MOUSE_RIGHT] = button->down[MOUSE_MIDDLE] = 0;
  }
}

namespace {

// An allocated copy of a key name, or null when memory is short.
char* CopyKeyName(const char* key_name) {
  const size_t length = std::strlen(key_name) + 1;
  auto* copy = static_cast<char*>(OSAlloc(length, 0));
  if (copy != nullptr) std::memcpy(copy, key_name, length);
  return copy;
}

}  // namespace

EventArea* FindEventArea(uint32_t kind, int32_t id) {
  for (EventArea* area = g_legacy.areas; area != nullptr; area = area->next) {
    if (area->kind == kind && area->id == id) return area;
  }
  return nullptr;
}

int32_t AddEventArea(uint32_t kind, int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const char* key_name) {
  // `next` is not assigned below, nor is `key_name` when no name is given, so the memory must
  // arrive zeroed for the list to end at this area.
  auto* area = static_cast<EventArea*>(OSAlloc(sizeof(EventArea), 1));
  if (area == nullptr) return ERR_MEM;
  // The name is copied before the area is linked, so a failure leaves the list as it was.
  if (key_name != nullptr && (area->key_name = CopyKeyName(key_name)) == nullptr) {
    OSFree(area);
    return ERR_MEM;
  }
  area->kind = kind;
  area->id = id;
  area->x1 = x1;
  area->y1 = y1;
  area->x2 = x2;
  area->y2 = y2;
  area->enabled = 1;
  // Appending makes the oldest of several areas with the same kind and id the one that lookup,
  // change and removal find.
  EventArea** link = &g_legacy.areas;
  while (*link != nullptr) link = &(*link)->next;
  *link = area;
  return 0;
}

int32_t ChangeEventArea(uint32_t kind, int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const char* key_name) {
  EventArea* area = FindEventArea(kind, id);
  // An unknown area is not an error: the result is 0, as after a change.
  if (area == nullptr) return 0;
  area->x1 = x1;
  area->y1 = y1;
  area->x2 = x2;
  area->y2 = y2;
  // Null keeps the present name. The new name must not be the area's own string, which is freed
  // before the copy is made.
  if (key_name != nullptr) {
    // A name that cannot be copied leaves the area without one: it then
    // matches no key.
    OSFree(area->key_name);
    area->key_name = CopyKeyName(key_name);
    if (area->key_name == nullptr) return ERR_MEM;
  }
  return 0;
}

namespace {

// The caller unlinks the area first; the list is not touched here.
void FreeArea(EventArea* area) {
  if (g_legacy.over_area == area) g_legacy.over_area = nullptr;
  if (area->kind == AREA_CLOSEWINDOW && CurrentDisplay != nullptr) CurrentDisplay->close_handler_set = 0;
  OSFree(area->key_name);
  OSFree(area);
}

}  // namespace

int RemoveEventArea(uint32_t kind, int32_t id) {
  for (EventArea** link = &g_legacy.areas; *link != nullptr; link = &(*link)->next) {
    EventArea* area = *link;
    if (area->kind != kind || area->id != id) continue;
    *link = area->next;
    FreeArea(area);
    return 1;
  }
  return 0;
}

void FreeEventAreas() {
  while (g_legacy.areas != nullptr) {
    EventArea* area = g_legacy.areas;
    // The head moves on before the area is freed, so the list never holds a freed entry.
    g_legacy.areas = area->next;
    FreeArea(area);
  }
  g_legacy.over_area = nullptr;
}

}  // namespace ov
