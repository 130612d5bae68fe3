// Menu strips: menu objects made from nested tables with CreateMenu, shown
// by a display whose `menu` attribute names one, and their item states.
// The X11 back end has no menu bar: it accepts a strip without showing it,
// item-state changes succeed without effect and queries answer 0.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

enum MenuItemFlag : uint32_t {
  MENUITEM_TOGGLE = 1,
  MENUITEM_SELECTED = 2,
  MENUITEM_DISABLED = 4,
};

struct MenuItem {
  MenuItem* next;     // at the same level
  const char* text;   // null for an item without text; stored behind the item
  char* id;           // OSAlloc copy or null
  char* hotkey;       // OSAlloc copy or null
  uint32_t flags;     // MenuItemFlag
  MenuItem* submenu;  // first item of the next level
};

struct Menu {
  ObjectHeader header;  // type OBJ_MENU
  MenuItem* tree;
};

// Menu titles, items and sub-items.
inline constexpr int32_t kMenuLevels = 3;

// The menus in creation order (registered with the object registry).
ObjectHeader** MenuListHead();

// 0 with the menu; ERR_FINDARRAY for an unknown automatic identifier, else
// ERR_FINDMENU with the number.
int32_t GetMenuByID(const ObjectID& id, Menu** out);
// Depth first, in order, a submenu before the next sibling; identifiers
// compare without regard to case.
MenuItem* FindMenuItem(MenuItem* tree, const char* id);
// Reads the tree of the table at `index` (a level of items); on an error the
// items read at this level are freed.
int32_t ParseMenuTree(VMState* L, int index, int32_t level, MenuItem** out);
void FreeMenuTree(MenuItem* tree);
// Frees a menu; with `report` false an unknown one is no error.
// ERR_MENUATTACHED while a display shows it.
int32_t FreeMenuCore(VMState* L, const ObjectID& id, bool report);
// Shutdown: every menu.
void FreeAllMenus(VMState* L);

// The script commands.
int32_t CreateMenuCommand(VMState* L);
int32_t FreeMenuCommand(VMState* L);
int32_t SelectMenuItemCommand(VMState* L);
int32_t DeselectMenuItemCommand(VMState* L);
int32_t IsMenuItemSelectedCommand(VMState* L);
int32_t DisableMenuItemCommand(VMState* L);
int32_t EnableMenuItemCommand(VMState* L);
int32_t IsMenuItemDisabledCommand(VMState* L);

}  // namespace ov
