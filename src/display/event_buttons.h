// Clickable regions as the dispatcher sees them: the buttons of a
// background picture (records that call script functions) and the older
// event areas (rectangles and key names that make the script jump to
// labels), with the state the legacy labels keep, the hit test and the
// pointer position in display coordinates. The commands that make and
// change them belong to the event group.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct Display;
struct VMState;

enum ButtonType : uint32_t { SIMPLEBUTTON = 0, LAYERBUTTON = 1 };

enum ButtonHandler : int {
  BUTTON_ONMOUSEOVER = 0,
  BUTTON_ONMOUSEOUT,
  BUTTON_ONMOUSEDOWN,
  BUTTON_ONMOUSEUP,
  BUTTON_ONRIGHTMOUSEDOWN,
  BUTTON_ONRIGHTMOUSEUP,
  BUTTON_ONMIDMOUSEDOWN,
  BUTTON_ONMIDMOUSEUP,
  BUTTON_HANDLER_COUNT,
};

enum MouseButton : int { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };

// A button of a background picture's list (newest first).
struct ovBGPicButton {
  ovBGPicButton* next;
  ObjectID id;
  uint32_t type;  // ButtonType
  int32_t x1, y1, x2, y2;  // inclusive; 0 for layer buttons
  uint32_t enabled;
  uint32_t down[3];  // by MouseButton
  uint32_t hovered;
  int32_t handlers[BUTTON_HANDLER_COUNT];  // registry references; -1 none
  void* layer;  // the layer of a layer button
  uint32_t pixel_exact;
  uint32_t active_while_hidden;
  int32_t userdata;
};

enum EventAreaKind : uint32_t {
  AREA_ONBUTTONOVER = 1,
  AREA_ONBUTTONCLICK = 2,
  AREA_ONKEYDOWN = 3,
  AREA_ONBUTTONRIGHTCLICK = 5,
  AREA_MOVEWINDOW = 6,
  AREA_SIZEWINDOW = 7,
  AREA_INACTIVEWINDOW = 8,
  AREA_ACTIVEWINDOW = 9,
  AREA_CLOSEWINDOW = 10,
};

struct EventArea {
  EventArea* next;
  uint32_t kind;  // EventAreaKind
  int32_t id;
  int32_t x1, y1, x2, y2;
  char* key_name;  // key-downs: an OSAlloc copy; else null
  uint32_t enabled;
};

// The ALL switches of the legacy labels, by their event constant - 11.
enum LegacySwitch : int {
  SWITCH_ONBUTTONCLICKALL = 0,
  SWITCH_ONBUTTONRIGHTCLICKALL,
  SWITCH_ONBUTTONOVERALL,
  SWITCH_ONKEYDOWNALL,
  LEGACY_SWITCH_COUNT,
};

struct LegacyEventState {
  EventArea* areas;  // in creation order
  uint32_t all_switches[LEGACY_SWITCH_COUNT];
  int32_t event_code;     // id of the area that last fired an ALL label
  int32_t key_down_code;  // key of the last key-down label (WhileKeyDown)
  EventArea* over_area;   // the area WhileMouseOn stays on; null none
};
LegacyEventState& LegacyEvents();

// The displayed view of a layer as a layer button's hit test reads it:
// its rectangle and, when the view is clipped, the clip rectangle with its
// optional mask (1 bit per pixel, most significant bit first).
struct LayerHitView {
  int32_t x, y, width, height;
  uint32_t clipped;
  int32_t clip_x, clip_y, clip_width, clip_height;
  const uint8_t* clip_mask;  // null: the whole clip rectangle
  int32_t clip_mask_row_bytes;
};

// What the button code needs of the background-picture and layer
// subsystems, installed by them; without them a display shows no buttons
// and no button can be made. Pictures begin with their ObjectHeader.
struct ButtonServices {
  // The background picture the display shows, or null.
  BGPic* (*shown_picture)(Display* display);
  // The picture the display's drawing goes to now (its output target), or
  // null.
  BGPic* (*output_picture)(Display* display);
  // The head of a picture's button list.
  ovBGPicButton** (*picture_buttons)(BGPic* picture);
  // The layer of `picture` that argument `index` names, or null.
  void* (*layer_arg)(VMState* L, int index, BGPic* picture);
  // Whether the layer is visible.
  int (*layer_visible)(const void* layer);
  // The layer's displayed view; 0 when it has none.
  int (*layer_view)(const void* layer, LayerHitView* out);
  // Pixel-exact test: 1 when a visible pixel of the layer lies at the point
  // (display coordinates); 0 also when its pictures cannot be had.
  int (*layer_pixel_hit)(VMState* L, const void* layer, int32_t x, int32_t y);
  // The layer's position in its list and its name ("" without one).
  int32_t (*layer_index)(VMState* L, const ovBGPicButton* button, const char** name);
};
void SetButtonServices(const ButtonServices* services);
const ButtonServices& GetButtonServices();

// The button list of the picture the display shows; null when none.
ovBGPicButton** DisplayButtonList(Display* display);
// Enabled, and a simple button or a layer button whose layer is visible or
// that reacts while hidden.
bool IsButtonEligible(const ovBGPicButton* button);
// 1 when the point (window coordinates) lies on the button.
int HitTestButton(VMState* L, int32_t x, int32_t y, const ovBGPicButton* button);

// The pointer position on the display in display coordinates: minus the
// letterbox, divided by the scale, truncated toward zero.
int32_t GetDisplayMouseX(Display* display);
int32_t GetDisplayMouseY(Display* display);
// A window coordinate in display coordinates.
int32_t WindowToDisplayX(const Display* display, int32_t x);
int32_t WindowToDisplayY(const Display* display, int32_t y);
// The pointer in window coordinates.
void GetWindowMousePos(Display* display, int32_t* x, int32_t* y);

// A key name as a key code: one graphic character gives its code; longer
// names the rows of special keys (and with `qualifiers` the qualifier
// rows), case-insensitive; 0 for none, and for a name with a zero byte.
uint32_t LookupKeyCode(std::string_view name, bool qualifiers);

// Releases a button's references, moves the dispatcher off it, unlinks it
// from `list` and frees it.
void FreeButton(VMState* L, ovBGPicButton** list, ovBGPicButton* button);
// Frees every button of a list (a picture that goes).
void FreeButtonList(VMState* L, ovBGPicButton** list);
// Frees the first button of the picture bound to the layer, if any (a
// layer that goes).
void RemoveLayerButton(VMState* L, BGPic* picture, const void* layer);
// Clears the down-states of every button of a list.
void ResetButtonStates(ovBGPicButton* list);

// The legacy areas: add one at the end (ERR_MEM); give the first of a kind
// and id new corners and, when given, a new key name; remove the first of
// a kind and id (1 when one went).
int32_t AddEventArea(uint32_t kind, int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const char* key_name);
int32_t ChangeEventArea(uint32_t kind, int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const char* key_name);
int RemoveEventArea(uint32_t kind, int32_t id);
EventArea* FindEventArea(uint32_t kind, int32_t id);

// Frees every event area.
void FreeEventAreas();

}  // namespace ov
