/*
 * Records a command table under its group name first, and registers the commands only if that
 * succeeded.
 */
#include "core/group_registration.h"

#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

int32_t RegisterGroup(VMState* L, const char* name, const CommandEntry* commands) {
  if (int32_t e = RegisterCommandGroup(commands, name)) return e;
  RegisterCommands(L, nullptr, commands, 0);
  return 0;
}

}  // namespace ov
