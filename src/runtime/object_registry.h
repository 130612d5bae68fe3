// The registry through which code that does not own an object list can still
// count, find and describe objects of any kind: the command groups' object
// lists, object types added by plugins, and the groups' command tables.
// Filled during start-up and plugin loading, main thread only.
#pragma once

#include <cstdint>

#include "runtime/object_data_item.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;
struct CommandEntry;

// Attribute handler of a plugin object type: returns what a command handler
// returns (results pushed, or an error code).
using ObjectTypeHandler = int (*)(VMState* state, int32_t attribute, ObjectID id);

struct ObjectTypeNode {
  ObjectTypeNode* next;
  char* name;                 // owned copy; null for a list registered without a name
  int32_t type;               // 0 for an unnamed list
  int32_t foreign;            // handler must go through the foreign-call gate
  ObjectTypeHandler handler;  // may be null
  ObjectHeader** list_head;   // the variable holding the list's first record
};

inline constexpr int COMMAND_GROUP_NAME_SIZE = 64;

struct CommandGroupNode {
  CommandGroupNode* next;
  const CommandEntry* commands;
  char name[COMMAND_GROUP_NAME_SIZE];  // at most 63 characters
};

// Records a group's object list without a name (no type number used).
int32_t RegisterObjectList(ObjectHeader** list_head);
// Records a list and, with a name, numbers a new object type (from 58 on).
int32_t RegisterObjectType(ObjectHeader** list_head, const char* name, ObjectTypeHandler handler,
                           int32_t* out_type, int32_t foreign);

int32_t CountObjectsOfType(int32_t type);
// Type of the first record whose identifier pointer is `pointer`; -1 when none.
int32_t GetObjectTypeByPointer(const void* pointer);
ObjectHeader* FindObject(int32_t type, ObjectID id);
int32_t CountPluginObjectTypes();
// Name of a registered plugin type; null when none (inbuilt names are in ObjectTypeNames).
const char* GetObjectTypeName(int32_t type);
int CallObjectTypeHandler(VMState* state, int32_t type, int32_t attribute, ObjectID id);

int32_t RegisterCommandGroup(const CommandEntry* commands, const char* group_name);

// Walks in registration order.
const ObjectTypeNode* FirstObjectTypeNode();
const CommandGroupNode* FirstCommandGroup();

// Shutdown: frees every node and name copy and restarts the type numbering.
void FreeObjectRegistry();

}  // namespace ov
