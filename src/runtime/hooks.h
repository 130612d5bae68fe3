// Hooks through which plugins run code on every pass of the event loop.
// Main thread only; hooks run inside the event pump. Every change of the list
// raises the attention word (runtime/attention.h).
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

enum HookKind : int32_t {
  HOOK_POLL = 0,    // accepted and kept, never run by the player
  HOOK_FILTER = 1,  // run by RunHooks; non-zero ends the pass
};

using HookFunction = int (*)(VMState* state, void* user_data);

struct HookNode {
  HookNode* next;
  int32_t kind;
  int32_t foreign;  // call through the foreign-call gate
  void* user_data;
  int32_t disabled;
  HookFunction poll;    // kind 0
  HookFunction filter;  // kind 1
  int32_t removed;      // removed while the hooks were running; freed after the walk
};

// Appends a hook; null for another kind or when memory is short.
HookNode* AddHook(int32_t kind, HookFunction function, void* user_data, int32_t foreign);
// Ignored for a node that is not in the list.
void SetHookDisabled(HookNode* node, int32_t disabled);
// Unlinks and frees the node; nothing happens when it is not in the list. A
// hook may remove itself or another hook while the hooks run.
void RemoveHook(HookNode* node);
// Runs every enabled hook of the kind (only filter hooks run) in list order;
// the first non-zero result ends the walk and is returned, else 0.
int RunHooks(VMState* state, int32_t kind);
// Whether an enabled hook of the kind is in the list (the event loop's
// passes then have work on every line).
bool HasActiveHooks(int32_t kind);
// Shutdown: frees the whole list.
void FreeHooks();

}  // namespace ov
