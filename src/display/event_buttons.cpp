#include "display/event_buttons.h"

#include <cctype>
#include <cstring>

#include "display/display_list.h"
#include "display/event_dispatcher.h"
#include "os/os_memory.h"
#include "display/display_primitives.h"
#include "runtime/char_table.h"

namespace ov {

namespace {

LegacyEventState g_legacy{};
ButtonServices g_button_services{};

// Scaled coordinates are truncated toward zero, as the integer division of
// a double does.
int32_t ToDisplay(int32_t value, int32_t letterbox, double scale) {
  const double scaled = scale != 0 ? (value - letterbox) / scale : value - letterbox;
  return static_cast<int32_t>(scaled);
}

}  // namespace

LegacyEventState& LegacyEvents() { return g_legacy; }

void SetButtonServices(const ButtonServices* services) { g_button_services = services ? *services : ButtonServices{}; }
const ButtonServices& GetButtonServices() { return g_button_services; }

ovBGPicButton** DisplayButtonList(Display* display) {
  if (display == nullptr || g_button_services.button_list == nullptr) return nullptr;
  return g_button_services.button_list(display);
}

bool IsButtonEligible(const ovBGPicButton* button) {
  if (!button->enabled) return false;
  if (button->type == SIMPLEBUTTON) return true;
  if (button->type != LAYERBUTTON) return false;
  if (button->active_while_hidden) return true;
  return g_button_services.layer_visible != nullptr && g_button_services.layer_visible(button);
}

int32_t WindowToDisplayX(const Display* display, int32_t x) {
  return ToDisplay(x, display->letterbox_left, display->scale_x);
}
int32_t WindowToDisplayY(const Display* display, int32_t y) {
  return ToDisplay(y, display->letterbox_top, display->scale_y);
}

int HitTestButton(VMState* L, int32_t x, int32_t y, const ovBGPicButton* button) {
  if (button->type == LAYERBUTTON) {
    return g_button_services.layer_hit != nullptr ? g_button_services.layer_hit(L, x, y, button) : 0;
  }
  const Display* display = CurrentDisplay;
  if (display == nullptr) return 0;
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

uint32_t LookupKeyCode(const char* name, bool qualifiers) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (name[1] == '\0') {
    const auto c = static_cast<unsigned char>(name[0]);
    return std::isgraph(c) ? c : 0;
  }
  const int last = qualifiers ? kLastQualifierRow : kLastSpecialKeyRow;
  for (int row = kFirstSpecialKeyRow; row <= last; ++row) {
    if (StrCaseCmp(name, KeyNameTable[row].name) == 0) return KeyNameTable[row].code;
  }
  return 0;
}

void FreeEventAreas() {
  while (g_legacy.areas != nullptr) {
    EventArea* area = g_legacy.areas;
    g_legacy.areas = area->next;
    OSFree(area->key_name);
    OSFree(area);
  }
  g_legacy.over_area = nullptr;
}

}  // namespace ov
