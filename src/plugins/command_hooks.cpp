// Plugins may take over script commands: a hook names the command functions
// it wants and runs in their place; errors thrown while it runs reach its
// error function.
#include <new>

#include "os/os_memory.h"
#include "plugins/plugin_list.h"
#include "vm/vm.h"

namespace ov {

// One command function a hook wants, kept by address; CallPluginCommandHook matches on that
// pointer alone.
struct HookedCommand {
  HookedCommand* next;
  void* command;
};

struct CommandHook {
  CommandHook* next;
  CommandHookFn fn;
  CommandHookErrorFn error_fn;
  HookedCommand* commands;
  int32_t disabled;
  void* userdata;
};

namespace {

// In order of adding. The first enabled hook that wants a command gets it, so an earlier hook
// shadows a later one for the same command.
CommandHook* g_hooks = nullptr;
// The hook whose function is running, or null. It tells ForwardErrorToPluginHook whose error
// function to call.
CommandHook* g_active = nullptr;

int HookTrampoline(VMState* L, VMCFunction fn, int32_t* result) {
  return CallPluginCommandHook(L, reinterpret_cast<void*>(fn), result);
}

int ErrorTrampoline(VMState* L, int32_t code) { return ForwardErrorToPluginHook(L, code); }

}  // namespace

CommandHook* AddCommandHook(uintptr_t, uintptr_t, CommandHookFn fn, CommandHookErrorFn error_fn, void* userdata) {
  // next, commands and disabled are not set here, so the block has to come back zeroed: the list
  // walks stop at null.
  auto* hook = static_cast<CommandHook*>(OSAlloc(sizeof(CommandHook), 1));
  if (hook == nullptr) return nullptr;
  hook->fn = fn;
  hook->error_fn = error_fn;
  hook->userdata = userdata;
  CommandHook** tail = &g_hooks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = hook;
  // Each added hook stores the same two functions again, which changes nothing after the first.
  VMHooks().pluginCommandHook = HookTrampoline;
  VMHooks().forwardErrorToPluginHook = ErrorTrampoline;
  return hook;
}

int AddHookedCommand(CommandHook* hook, void* command) {
  if (hook == nullptr) return 0;
  // A command already in the list counts as success and gets no second node.
  for (HookedCommand* c = hook->commands; c != nullptr; c = c->next) {
    if (c->command == command) return 1;
  }
  auto* node = static_cast<HookedCommand*>(OSAlloc(sizeof(HookedCommand), 1));
  if (node == nullptr) return 0;
  node->command = command;
  HookedCommand** tail = &hook->commands;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 1;
}

void RemoveCommandHook(CommandHook* hook) {
  // Only a hook of the list is freed: a stale pointer must not free foreign memory.
  for (CommandHook** link = &g_hooks; *link != nullptr; link = &(*link)->next) {
    if (*link != hook) continue;
    *link = hook->next;
    while (hook->commands != nullptr) {
      HookedCommand* next = hook->commands->next;
      OSFree(hook->commands);
      hook->commands = next;
    }
    // Errors raised after the removal must not reach the freed hook through g_active.
    if (g_active == hook) g_active = nullptr;
    OSFree(hook);
    return;
  }
}

void SetCommandHookErrorFunc(CommandHook* hook, CommandHookErrorFn error_fn) {
  if (hook != nullptr) hook->error_fn = error_fn;
}

CommandHookErrorFn GetCommandHookErrorFunc(CommandHook* hook) { return hook != nullptr ? hook->error_fn : nullptr; }

void SetCommandHookDisabled(CommandHook* hook, int32_t disabled) {
  if (hook != nullptr) hook->disabled = disabled;
}

// Returns 1 with the hook's answer in result, or 0 with result untouched when no enabled hook
// wants the command.
int CallPluginCommandHook(VMState* L, void* command, int32_t* result) {
  for (CommandHook* hook = g_hooks; hook != nullptr; hook = hook->next) {
    if (hook->disabled) continue;
    for (HookedCommand* c = hook->commands; c != nullptr; c = c->next) {
      if (c->command != command) continue;
      // Hooks nest: if hook A's function runs a command that hook B wants, B is active during that
      // call and A again afterwards.
      CommandHook* outer = g_active;
      g_active = hook;
      int32_t answer;
      try {
        answer = hook->fn(hook, L, command, hook->userdata);
      } catch (...) {
        // An error leaving the hook's function skips the normal restore below, so the outer hook
        // is put back here before the error travels on.
        g_active = outer;
        throw;
      }
      g_active = outer;
      *result = answer;
      return 1;
    }
  }
  return 0;
}

// Returns 0 when no hook is running or the running one has no error function, and 1 once that
// function has been called.
int ForwardErrorToPluginHook(VMState* L, int32_t code) {
  if (g_active == nullptr || g_active->error_fn == nullptr) return 0;
  g_active->error_fn(g_active, L, code, g_active->userdata);
  return 1;
}

}  // namespace ov
