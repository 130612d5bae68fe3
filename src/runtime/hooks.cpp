/*
 * Keeps the hooks in one singly linked list and runs the filter hooks from it. `running` counts
 * nested RunHooks calls: while it is above zero, RemoveHook only marks a node, and the outermost
 * run frees the marked ones after its walk. Outside a run, a node is freed at once.
 */
#include "runtime/hooks.h"

#include "os/os_host.h"
#include "runtime/attention.h"
#include "os/os_memory.h"

namespace ov {
namespace {

HookNode* hooks = nullptr;
int running = 0;  // nesting depth of RunHooks

// Returns the address of the pointer that leads to the node, so unlinking the first node needs no
// special case. The node is only compared, not read, until it is found.
HookNode** FindLink(HookNode* node) {
  for (HookNode** link = &hooks; *link; link = &(*link)->next)
    if (*link == node) return link;
  return nullptr;
}

// Unlinks and frees the nodes removed while the hooks ran.
void SweepRemoved() {
  for (HookNode** link = &hooks; *link;) {
    HookNode* node = *link;
    if (node->removed) {
      *link = node->next;
      OSFree(node);
    } else {
      // The link advances only past kept nodes; after a removal it already leads to the next
      // candidate.
      link = &node->next;
    }
  }
}

}  // namespace

HookNode* AddHook(int32_t kind, HookFunction function, void* user_data, int32_t foreign) {
  if (kind != HOOK_POLL && kind != HOOK_FILTER) return nullptr;
  auto* node = static_cast<HookNode*>(OSAlloc(sizeof(HookNode), 1));
  if (!node) return nullptr;
  node->kind = kind;
  node->foreign = foreign;
  node->user_data = user_data;
  (kind == HOOK_POLL ? node->poll : node->filter) = function;
  HookNode** link = &hooks;
  while (*link) link = &(*link)->next;
  *link = node;
  RaiseAttention(ATTENTION_HOOKS);
  return node;
}

void SetHookDisabled(HookNode* node, int32_t disabled) {
  if (node && FindLink(node)) {
    node->disabled = disabled;
    RaiseAttention(ATTENTION_HOOKS);
  }
}

void RemoveHook(HookNode* node) {
  HookNode** link = node ? FindLink(node) : nullptr;
  // A node already marked during a run is left to the sweep.
  if (!link || node->removed) return;
  RaiseAttention(ATTENTION_HOOKS);
  if (running) {
    // The walk in progress may stand on this node; free it once it is done.
    node->removed = 1;
    return;
  }
  *link = node->next;
  OSFree(node);
}

int RunHooks(VMState* state, int32_t kind) {
  if (kind != HOOK_FILTER) return 0;
  ++running;
  int result = 0;
  // `next` is read after the hook returns, so a hook appended by a running hook is reached in the
  // same walk.
  for (HookNode* node = hooks; node && result == 0; node = node->next) {
    if (node->kind != HOOK_FILTER || node->disabled || node->removed || !node->filter) continue;
    result = node->foreign ? static_cast<int>(CallForeignFunction(reinterpret_cast<void*>(node->filter), 2, state,
                                                                  node->user_data))
                           : node->filter(state, node->user_data);
  }
  // A nested run only brings the depth from 2 to 1 and frees nothing, as the outer walk may still
  // stand on a marked node.
  if (--running == 0) SweepRemoved();
  return result;
}

bool HasActiveHooks(int32_t kind) {
  for (HookNode* node = hooks; node; node = node->next)
    if (node->kind == kind && !node->disabled && !node->removed) return true;
  return false;
}

void FreeHooks() {
  while (hooks) {
    HookNode* next = hooks->next;
    OSFree(hooks);
    hooks = next;
  }
}

}  // namespace ov
