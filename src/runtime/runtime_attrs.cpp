/*
 * Answers lists of attribute tags, first from the built-in state and then from registered
 * handlers. For a tag that is not built in, the handlers are asked in the order they were added
 * until one returns non-zero. Both list functions return how many tags were taken, so a caller can
 * notice unknown ones by comparing counts.
 */
#include "runtime/runtime_attrs.h"

#include "os/os_memory.h"

#include "runtime/error_codes.h"

namespace ov {
namespace {

// These initial values are also what FreeRuntimeAttrs restores; exit_on_error is the one that
// starts switched on.
struct AttrState {
  int32_t quiet = 0;
  int32_t preload = 0;
  int32_t callback_depth = 0;
  int32_t exit_on_error = 1;
  int32_t script_location = 0;
};
AttrState attrs;

template <typename Fn>
struct FnNode {
  FnNode* next;
  Fn fn;
};

FnNode<RuntimeAttrSetter>* setters = nullptr;
FnNode<RuntimeAttrGetter>* getters = nullptr;

template <typename Fn>
int32_t Append(FnNode<Fn>*& head, Fn fn) {
  auto* node = static_cast<FnNode<Fn>*>(OSAlloc(sizeof(FnNode<Fn>), 1));
  if (!node) return ERR_MEM;
  node->fn = fn;
  // Appending at the end gives earlier handlers precedence.
  FnNode<Fn>** link = &head;
  while (*link) link = &(*link)->next;
  *link = node;
  return 0;
}

template <typename Fn>
void FreeAll(FnNode<Fn>*& head) {
  while (head) {
    FnNode<Fn>* next = head->next;
    OSFree(head);
    head = next;
  }
}

bool SetBuiltin(int32_t tag, RuntimeAttrValue value) {
  // Built-in attributes keep only the low 32 bits of the value.
  int32_t v = static_cast<int32_t>(value);
  switch (tag) {
    case RTATTR_QUIET: attrs.quiet = v; return true;
    case RTATTR_PRELOAD: attrs.preload = v; return true;
    case RTATTR_CALLBACK_DEPTH:
      // Lowering never goes below 0: an unbalanced lower must not leave the
      // player believing it runs inside a callback.
      if (v) {
        // Any non-zero value raises the depth by one, whatever its size: values 1, 1, 0 from depth
        // 0 leave 1.
        ++attrs.callback_depth;
      } else if (attrs.callback_depth > 0) {
        --attrs.callback_depth;
      }
      return true;
    case RTATTR_EXIT_ON_ERROR: attrs.exit_on_error = v; return true;
    case RTATTR_SCRIPT_LOCATION: attrs.script_location = v; return true;
    default: return false;
  }
}

// RTATTR_SCRIPT_LOCATION is not answered here and goes on to the registered getters; its flag is
// read through GetScriptLocationFlag.
bool GetBuiltin(int32_t tag, void* out) {
  int32_t value;
  switch (tag) {
    case RTATTR_QUIET: value = attrs.quiet; break;
    case RTATTR_PRELOAD: value = attrs.preload; break;
    case RTATTR_CALLBACK_DEPTH: value = attrs.callback_depth; break;
    case RTATTR_EXIT_ON_ERROR: value = attrs.exit_on_error; break;
    default: return false;
  }
  // A null destination is skipped, yet the tag still counts as answered.
  if (out) *static_cast<int32_t*>(out) = value;
  return true;
}

}  // namespace

int SetRuntimeAttrList(VMState* state, const RuntimeAttrPair* tags) {
  int handled = 0;
  // A null list is handled like an empty one and gives 0.
  for (; tags && tags->tag != RTATTR_END; ++tags) {
    if (SetBuiltin(tags->tag, tags->value)) {
      ++handled;
      continue;
    }
    for (auto* node = setters; node; node = node->next) {
      if (node->fn(state, tags->tag, tags->value)) {
        ++handled;
        break;
      }
    }
  }
  return handled;
}

int GetRuntimeAttrList(VMState* state, const RuntimeAttrPair* tags) {
  int answered = 0;
  for (; tags && tags->tag != RTATTR_END; ++tags) {
    // In a query the value field carries the address for the result, which for built-in tags must
    // be an int32_t.
    void* out = reinterpret_cast<void*>(tags->value);
    if (GetBuiltin(tags->tag, out)) {
      ++answered;
      continue;
    }
    for (auto* node = getters; node; node = node->next) {
      if (node->fn(state, tags->tag, out)) {
        ++answered;
        break;
      }
    }
  }
  return answered;
}

int32_t AddRuntimeAttrSetter(RuntimeAttrSetter setter) { return Append(setters, setter); }
int32_t AddRuntimeAttrGetter(RuntimeAttrGetter getter) { return Append(getters, getter); }

bool IsQuiet() { return attrs.quiet != 0; }
bool IsPreloading() { return attrs.preload != 0; }
int32_t GetCallbackDepth() { return attrs.callback_depth; }
bool GetExitOnError() { return attrs.exit_on_error != 0; }
bool GetScriptLocationFlag() { return attrs.script_location != 0; }

void FreeRuntimeAttrs() {
  FreeAll(setters);
  FreeAll(getters);
  // Also resets the callback depth to 0, along with the flags.
  attrs = AttrState{};
}

}  // namespace ov
