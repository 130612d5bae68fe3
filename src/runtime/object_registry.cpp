/*
 * Keeps two linked lists, one of object lists and types and one of command groups, both appended
 * at a remembered tail. Searches for objects go through WalkObjects, which visits the records of
 * the registered lists; searches for type names and handlers look only at the type nodes. The
 * registry stores the address of each owner's list variable and never frees the records, so that
 * variable must stay valid while it is registered.
 */
#include "os/os_memory.h"
#include "runtime/object_registry.h"

#include <cstring>

#include "os/os_host.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

ObjectTypeNode* type_nodes = nullptr;
ObjectTypeNode* last_type_node = nullptr;
int32_t next_plugin_type = FIRST_PLUGIN_OBJECT_TYPE;

CommandGroupNode* command_groups = nullptr;
CommandGroupNode* last_command_group = nullptr;

char* CopyText(const char* text) {
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(OSAlloc(size, 0));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Calls `fn` for every record of every registered list, in registration
// order; stops early when `fn` returns true and hands that record back.
template <typename Fn>
ObjectHeader* WalkObjects(Fn&& fn) {
  for (ObjectTypeNode* node = type_nodes; node; node = node->next) {
    // The head is read through the owner's variable on every walk, so records added or removed
    // since registration are taken into account.
    if (!node->list_head) continue;
    for (ObjectHeader* obj = *node->list_head; obj; obj = obj->next)
      if (fn(obj)) return obj;
  }
  return nullptr;
}

}  // namespace

int32_t RegisterObjectList(ObjectHeader** list_head) {
  return RegisterObjectType(list_head, nullptr, nullptr, nullptr, 0);
}

int32_t RegisterObjectType(ObjectHeader** list_head, const char* name, ObjectTypeHandler handler,
                           int32_t* out_type, int32_t foreign) {
  auto* node = static_cast<ObjectTypeNode*>(OSAlloc(sizeof(ObjectTypeNode), 1));
  if (!node) return ERR_MEM;
  (last_type_node ? last_type_node->next : type_nodes) = node;
  last_type_node = node;
  node->list_head = list_head;
  if (!name) return 0;
  node->name = CopyText(name);
  if (!node->name) return ERR_MEM;  // the node stays, as an unnamed list
  node->handler = handler;
  // A number is used up only once the name is copied, so a failed registration leaves no gap: the
  // first type gets 58, the next 59.
  node->type = next_plugin_type++;
  node->foreign = foreign;
  if (out_type) *out_type = node->type;
  return 0;
}

int32_t CountObjectsOfType(int32_t type) {
  int32_t count = 0;
  WalkObjects([&](ObjectHeader* obj) {
    if (obj->type == type) ++count;
    // Never stops the walk, so that every record is counted.
    return false;
  });
  return count;
}

int32_t GetObjectTypeByPointer(const void* pointer) {
  if (!pointer) return -1;
  // Records with a script-chosen number have a null identifier pointer and cannot match.
  ObjectHeader* found = WalkObjects([&](ObjectHeader* obj) { return obj->id_pointer == pointer; });
  return found ? found->type : -1;
}

ObjectHeader* FindObject(int32_t type, ObjectID id) {
  return WalkObjects([&](ObjectHeader* obj) { return obj->type == type && obj->HasIdentifier(id); });
}

ObjectDataItem* FindObjectDataItem(ObjectDataItem* first, const char* key) {
  // The pointer comparison comes first and spares the text comparison for an identical key.
  for (ObjectDataItem* item = first; item; item = item->next)
    if (item->key == key || StrCaseCmp(item->key, key) == 0) return item;
  return nullptr;
}

int32_t CountPluginObjectTypes() { return next_plugin_type - FIRST_PLUGIN_OBJECT_TYPE; }

const char* GetObjectTypeName(int32_t type) {
  for (ObjectTypeNode* node = type_nodes; node; node = node->next)
    if (node->name && node->type == type) return node->name;
  return nullptr;
}

int CallObjectTypeHandler(VMState* state, int32_t type, int32_t attribute, ObjectID id) {
  for (ObjectTypeNode* node = type_nodes; node; node = node->next) {
    // Unnamed lists carry type 0 and no handler; the name test keeps them out. A type registered
    // without a handler ends in ERR_WRONGUSAGE, like an unknown one.
    if (!node->name || node->type != type || !node->handler) continue;
    if (node->foreign)
      return static_cast<int>(CallForeignFunction(reinterpret_cast<void*>(node->handler), 3, state, attribute, id));
    return node->handler(state, attribute, id);
  }
  return ERR_WRONGUSAGE;
}

int32_t RegisterCommandGroup(const CommandEntry* commands, const char* group_name) {
  auto* node = static_cast<CommandGroupNode*>(OSAlloc(sizeof(CommandGroupNode), 1));
  if (!node) return ERR_MEM;
  node->commands = commands;
  // Copies at most 63 characters. For a longer name strncpy writes no terminator, so the last byte
  // has to be zero from the allocation.
  if (group_name) std::strncpy(node->name, group_name, COMMAND_GROUP_NAME_SIZE - 1);
  (last_command_group ? last_command_group->next : command_groups) = node;
  last_command_group = node;
  return 0;
}

const ObjectTypeNode* FirstObjectTypeNode() { return type_nodes; }
const CommandGroupNode* FirstCommandGroup() { return command_groups; }

void FreeObjectRegistry() {
  while (type_nodes) {
    ObjectTypeNode* next = type_nodes->next;
    OSFree(type_nodes->name);
    OSFree(type_nodes);
    type_nodes = next;
  }
  // The tail must be cleared along with the list, or the next registration would write through a
  // freed node.
  last_type_node = nullptr;
  next_plugin_type = FIRST_PLUGIN_OBJECT_TYPE;
  while (command_groups) {
    CommandGroupNode* next = command_groups->next;
    OSFree(command_groups);
    command_groups = next;
  }
  last_command_group = nullptr;
}

}  // namespace ov
