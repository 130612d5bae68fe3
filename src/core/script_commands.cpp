/*
 * Turns a command name into a callable function on the stack top, where the caller adds arguments;
 * 51 characters is the longest name accepted.
 */
#include "core/script_commands.h"

#include <cstring>

#include "runtime/char_table.h"
#include "vm/vm.h"

namespace ov {

bool PushCommand(VMState* L, const char* name) {
  char lower[kCommandNameSize];
  if (std::strlen(name) >= sizeof lower) return false;
  std::strcpy(lower, name);
  StrToLower(lower);
  VMPushString(L, lower);
  VMGetTable(L, PSEUDO_GLOBALS);
  if (VMGetType(L, -1) != VT_FUNCTION) {
    VMPop(L, 1);
    return false;
  }
  return true;
}

}  // namespace ov
