/*
 * Frees the linked lists of monitors and window icons, and keeps the head of the loaded icon list,
 * which its setter replaces without freeing the old one.
 */
#include "display/monitors.h"
#include "display/window_icons.h"
#include "os/os_memory.h"

namespace ov {

namespace {
WindowIconRecord* g_loaded_icons = nullptr;
}  // namespace

void FreeMonitorList(MonitorNode* list) {
  while (list != nullptr) {
    // Read before the node is freed.
    MonitorNode* next = list->next;
    OSFree(list);
    list = next;
  }
}

void FreeWindowIconList(WindowIconRecord* list) {
  while (list != nullptr) {
    WindowIconRecord* next = list->next;
    OSFree(list->pixels);
    OSFree(list);
    list = next;
  }
}

WindowIconRecord* LoadedWindowIcons() { return g_loaded_icons; }
void SetLoadedWindowIcons(WindowIconRecord* list) { g_loaded_icons = list; }

}  // namespace ov
