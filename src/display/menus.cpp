/*
 * Turns nested script tables into trees of menu items and keeps the menus in one linked list.
 * ParseMenuTree and ParseMenuItem call each other, going one submenu level deeper each time, and
 * FreeMenuTree releases what they built. The item commands take a display instead of a menu: they
 * search the tree of the menu attached to that display.
 */
#include "display/menus.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "display/display_list.h"
#include "os/os_memory.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Linked through header.next, with new menus at the tail. The casts between ObjectHeader and Menu
// rely on the header lying at the very start of Menu.
ObjectHeader* g_menus = nullptr;

char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// Reads one item's table (on top of the stack) into a new item; 0 or the
// error.
int32_t ParseMenuItem(VMState* L, int32_t level, MenuItem** out) {
  *out = nullptr;
  VMRawGetI(L, -1, 0);
  const int text_type = VMGetType(L, -1);
  const char* text = nullptr;
  size_t length = 0;
  if (text_type == VT_NIL) {
    // Only the top level insists on a text; deeper down, nil or an empty string gives an item
    // without one.
    if (level == 0) {
      VMPop(L, 1);
      return ERR_STRINGEXPECTED;
    }
  } else if (text_type != VT_STRING) {
    VMPop(L, 1);
    return ERR_STRINGEXPECTED;
  } else {
    text = VMToString(L, -1);
    length = VMStrLen(L, -1);
    if (length == 0) {
      if (level == 0) {
        VMPop(L, 1);
        return ERR_WRONGUSAGE;
      }
      text = nullptr;
    }
  }
  // Item and text share one block, so freeing the item frees its text too.
  auto* item = static_cast<MenuItem*>(OSAlloc(sizeof(MenuItem) + (text != nullptr ? length + 1 : 0), 1));
  if (item == nullptr) {
    VMPop(L, 1);
    return ERR_MEM;
  }
  if (text != nullptr) {
    char* stored = reinterpret_cast<char*>(item + 1);
    std::memcpy(stored, text, length + 1);
    item->text = stored;
  }
  VMPop(L, 1);
  *out = item;

  // The item is already in *out here, so if a step below fails, ParseMenuTree can still link it
  // and free it with the rest.
  VMRawGetI(L, -1, 1);
  const int sub_type = VMGetType(L, -1);
  if (sub_type == VT_TABLE) {
    // Level 0 is the top, so an item at level kMenuLevels - 1 is on the deepest level and cannot
    // open another.
    if (level >= kMenuLevels - 1) {
      VMPop(L, 1);
      return ERR_MENUCOMPLEXITY;
    }
    // An item with a submenu table is finished after this call: its flags, id and hotkey fields
    // are not read.
    const int32_t error = ParseMenuTree(L, VMGetTop(L), level + 1, &item->submenu);
    VMPop(L, 1);
    return error;
  }
  VMPop(L, 1);
  if (sub_type != VT_NIL) return ERR_TABLEORNIL;
  const int table = VMGetTop(L);
  GetTableUIntField(L, table, "flags", &item->flags, nullptr);
  char buffer[1024];
  int found = 0;
  GetTableStringField(L, table, "id", buffer, sizeof buffer, &found);
  if (found && (item->id = CopyText(buffer)) == nullptr) return ERR_MEM;
  found = 0;
  GetTableStringField(L, table, "hotkey", buffer, sizeof buffer, &found);
  if (found && (item->hotkey = CopyText(buffer)) == nullptr) return ERR_MEM;
  return 0;
}

// The common part of the item commands: the item named by the arguments.
int32_t ItemOfArguments(VMState* L, MenuItem** out, bool toggle_only) {
  CheckArgs(L, 2, 2, 0, 0);
  *out = nullptr;
  if (IsDisplayAdapterActive()) return ERR_DISPLAYADAPTERSUPPORT;
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  const char* item_id = CheckArgString(L, 2, nullptr);
  if (id.number == 0 && id.pointer == nullptr) return ERR_NOCONTEXTMENU;
  Display* display = nullptr;
  if (int32_t error = GetDisplayByID(id, &display)) return error;
  if (display->menu == nullptr) return ERR_NOMENU;
  if (display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
  if (display->full_screen) return ERR_FULLSCREEN;
  MenuItem* item = FindMenuItem(display->menu->tree, item_id);
  if (item == nullptr) {
    SetErrorString(item_id);
    return ERR_FINDMENUITEM;
  }
  if (toggle_only && !(item->flags & MENUITEM_TOGGLE)) return ERR_WRONGUSAGE;
  *out = item;
  return 0;
}

// The X11 back end keeps no item states: changes succeed without effect
// and every query reads 0.
uint32_t PlatformItemState(const MenuItem*) { return 0; }

int32_t QueryItem(VMState* L, uint32_t bit, bool toggle_only) {
  MenuItem* item = nullptr;
  if (int32_t error = ItemOfArguments(L, &item, toggle_only)) return error;
  VMPushBoolean(L, (PlatformItemState(item) & bit) != 0);
  return 1;
}

int32_t ChangeItem(VMState* L, bool toggle_only) {
  MenuItem* item = nullptr;
  return ItemOfArguments(L, &item, toggle_only);
}

}  // namespace

ObjectHeader** MenuListHead() { return &g_menus; }

int32_t GetMenuByID(const ObjectID& id, Menu** out) {
  for (ObjectHeader* h = g_menus; h != nullptr; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<Menu*>(h);
      return 0;
    }
  }
  *out = nullptr;
  // An automatic menu has no number to report, so this error leaves the error number unset.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDMENU;
}

// Searches depth first and ignores case: with A holding submenu B, followed by C, the order is A,
// B, C. The first match wins when an id occurs twice, and a null tree ends the recursion.
MenuItem* FindMenuItem(MenuItem* tree, const char* id) {
  for (MenuItem* item = tree; item != nullptr; item = item->next) {
    if (item->id != nullptr && StrCaseCmp(item->id, id) == 0) return item;
    if (MenuItem* found = FindMenuItem(item->submenu, id)) return found;
  }
  return nullptr;
}

// Entries count from 0 and the first nil ends the list, so entries 0 and 2 without a 1 yield just
// entry 0. On an error the whole partial tree is freed and *out is null.
int32_t ParseMenuTree(VMState* L, int index, int32_t level, MenuItem** out) {
  *out = nullptr;
  MenuItem** tail = out;
  for (int n = 0;; ++n) {
    VMRawGetI(L, index, n);
    const int type = VMGetType(L, -1);
    if (type == VT_NIL) {
      VMPop(L, 1);
      return 0;
    }
    int32_t error = ERR_TABLEORNIL;
    MenuItem* item = nullptr;
    if (type == VT_TABLE) error = ParseMenuItem(L, level, &item);
    VMPop(L, 1);
    if (item != nullptr) {
      *tail = item;
      tail = &item->next;
    }
    if (error != 0) {
      FreeMenuTree(*out);
      *out = nullptr;
      return error;
    }
  }
}

void FreeMenuTree(MenuItem* tree) {
  while (tree != nullptr) {
    MenuItem* next = tree->next;
    FreeMenuTree(tree->submenu);
    OSFree(tree->id);
    OSFree(tree->hotkey);
    OSFree(tree);
    tree = next;
  }
}

// With report false an unknown menu counts as success, but a menu still attached to a display is
// refused either way.
int32_t FreeMenuCore(VMState* L, const ObjectID& id, bool report) {
  Menu* menu = nullptr;
  if (int32_t error = GetMenuByID(id, &menu)) return report ? error : 0;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    if (d->menu == menu) return ERR_MENUATTACHED;
  }
  for (ObjectHeader** link = &g_menus; *link != nullptr; link = &(*link)->next) {
    if (*link == &menu->header) {
      *link = menu->header.next;
      break;
    }
  }
  FreeMenuTree(menu->tree);
  if (L != nullptr) FreeObjectData(L, &menu->header);
  OSFree(menu);
  return 0;
}

// Unlike FreeMenuCore this does not look for displays that hold a menu, so no display may use its
// menu pointer afterwards.
void FreeAllMenus(VMState* L) {
  while (g_menus != nullptr) {
    auto* menu = reinterpret_cast<Menu*>(g_menus);
    g_menus = menu->header.next;
    FreeMenuTree(menu->tree);
    if (L != nullptr) FreeObjectData(L, &menu->header);
    OSFree(menu);
  }
}

int32_t CreateMenuCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  CheckArgTable(L, 2);
  if (!id.automatic) {
    // An existing menu of this number is freed before the new table is parsed, so a later error
    // leaves no menu under the number. If a display still holds the old one, the command stops
    // here.
    if (int32_t error = FreeMenuCore(L, ObjectID{id.number, nullptr}, false)) return error;
  }
  MenuItem* tree = nullptr;
  if (int32_t error = ParseMenuTree(L, 2, 0, &tree)) return error;
  if (tree == nullptr) return ERR_EMPTYMENUTREE;
  auto* menu = static_cast<Menu*>(OSAlloc(sizeof(Menu), 1));
  if (menu == nullptr) {
    FreeMenuTree(tree);
    return ERR_MEM;
  }
  menu->header.type = OBJ_MENU;
  menu->header.id_number = id.automatic ? 0 : id.number;
  // An automatic menu is identified by its own address, which the script receives as light
  // userdata below.
  menu->header.id_pointer = id.automatic ? menu : nullptr;
  menu->tree = tree;
  ObjectHeader** link = &g_menus;
  while (*link != nullptr) link = &(*link)->next;
  *link = &menu->header;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, menu);
  return 1;
}

int32_t FreeMenuCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  return FreeMenuCore(L, id, true);
}

// Selecting, deselecting and asking for the selection demand an item with MENUITEM_TOGGLE; the
// disable and enable commands and their query accept one without it.
int32_t SelectMenuItemCommand(VMState* L) { return ChangeItem(L, true); }
int32_t DeselectMenuItemCommand(VMState* L) { return ChangeItem(L, true); }
int32_t IsMenuItemSelectedCommand(VMState* L) { return QueryItem(L, MENUITEM_SELECTED, true); }
int32_t DisableMenuItemCommand(VMState* L) { return ChangeItem(L, false); }
int32_t EnableMenuItemCommand(VMState* L) { return ChangeItem(L, false); }
int32_t IsMenuItemDisabledCommand(VMState* L) { return QueryItem(L, MENUITEM_DISABLED, false); }

}  // namespace ov
