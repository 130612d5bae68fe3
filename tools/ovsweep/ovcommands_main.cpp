// ovcommands: prints every command the player's groups register, one
// "group command" line each, in the order the player opens them. The sweep's
// coverage test compares it with the commands its tables call.
#include <cstdio>

#include "player/group_table.h"
#include "runtime/object_registry.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

int main() {
  using namespace ov;
  VMState* L = VMOpen();
  ConnectRuntimeToVM();
  for (const CommandGroupEntry& entry : CommandGroupTable()) {
    VMPushValue(L, PSEUDO_GLOBALS);
    if (int32_t e = entry.open(L)) {
      std::fprintf(stderr, "ovcommands: the group %s does not open (%d)\n", entry.name, e);
      return 1;
    }
    VMSetTop(L, 0);
  }
  for (const CommandGroupNode* g = FirstCommandGroup(); g != nullptr; g = g->next)
    for (const CommandEntry* c = g->commands; c->name != nullptr; ++c) std::printf("%s %s\n", g->name, c->name);
  for (const GroupTeardownEntry& step : GroupTeardownTable()) step.free_all(L);
  VMClose(L);
  FreeObjectRegistry();
  return 0;
}
