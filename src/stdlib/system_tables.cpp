// Values, tables and lists of the system group: the language's lists start
// at index 0 and end at the first nil (or, where asked, the first empty
// string).
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "runtime/char_table.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

int AbsoluteIndex(VMState* L, int idx) {
  return (idx < 0 && idx > PSEUDO_REGISTRY) ? VMGetTop(L) + idx + 1 : idx;
}

// A callback of ForEach and ForEachI: the function and its two arguments
// are on top; runs them protected with the callback depth raised.
int32_t CallCallback(VMState* L) {
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  int32_t code = VMPCall(L, 2, 1, 0);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  return code;
}

}  // namespace

int32_t CountListItems(VMState* L, int idx, bool all) {
  idx = AbsoluteIndex(L, idx);
  int32_t n = 0;
  for (;; ++n) {
    VMRawGetI(L, idx, n);
    const int type = VMGetType(L, -1);
    const bool ends = type == VT_NIL || (!all && type == VT_STRING && VMStrLen(L, -1) == 0);
    VMPop(L, 1);
    if (ends || n == INT32_MAX) break;
  }
  return n;
}

int32_t SysIsNil(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VMPushNumber(L, VMGetType(L, 1) == VT_NIL ? 1 : 0);
  return 1;
}

int32_t SysGetType(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  int32_t kind = -1;
  switch (VMGetType(L, 1)) {
    case VT_NIL: kind = 0; break;
    case VT_LIGHTUSERDATA: kind = 9; break;
    case VT_NUMBER: kind = 2; break;
    case VT_STRING: kind = 3; break;
    case VT_TABLE: kind = 4; break;
    case VT_FUNCTION: kind = 5; break;
    case VT_USERDATA: kind = 8; break;
    case VT_THREAD: kind = 10; break;
    default: break;
  }
  VMPushNumber(L, kind);
  return 1;
}

int32_t SysRawGet(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  CheckArgTable(L, 1);
  VMSetTop(L, 2);
  VMRawGet(L, 1);
  return 1;
}

int32_t SysRawSet(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  CheckArgTable(L, 1);
  VMSetTop(L, 3);
  VMRawSet(L, 1);
  return 1;
}

int32_t SysRawEqual(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  VMPushNumber(L, VMRawEqual(L, 1, 2) ? 1 : 0);
  return 1;
}

int32_t SysGetMetaTable(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  if (!VMGetMetatable(L, 1)) {
    VMPushNil(L);
    return 1;
  }
  VMPushString(L, "__metatable");
  VMRawGet(L, -2);
  if (VMGetType(L, -1) == VT_NIL) VMPop(L, 1);
  return 1;
}

int32_t SysSetMetaTable(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  CheckArgTable(L, 1);
  const int type = VMGetType(L, 2);
  if (type != VT_NIL && type != VT_TABLE) return ERR_TABLEORNIL;
  if (VMGetMetatable(L, 1)) {
    VMPushString(L, "__metatable");
    VMRawGet(L, -2);
    const bool is_protected = VMGetType(L, -1) != VT_NIL;
    VMPop(L, 2);
    if (is_protected) return ERR_PROTMETATABLE;
  }
  VMSetTop(L, 2);
  VMSetMetatable(L, 1);
  return 1;
}

int32_t SysUnpack(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgTable(L, 1);
  const int32_t n = CountListItems(L, 1, true);
  if (n > 0 && !VMCheckStack(L, n)) return ERR_STACK;
  for (int32_t i = 0; i < n; ++i) VMRawGetI(L, 1, i);
  return n;
}

int32_t SysNextItem(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  CheckArgTable(L, 1);
  VMSetTop(L, 2);
  if (VMNext(L, 1)) return 2;
  VMPushNil(L);
  return 1;
}

int32_t SysPairs(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgTable(L, 1);
  VMPushString(L, "nextitem");
  VMRawGet(L, PSEUDO_GLOBALS);
  VMPushValue(L, 1);
  VMPushNil(L);
  return 3;
}

int32_t SysIPairs(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  CheckArgTable(L, 1);
  if (VMGetType(L, 2) == VT_NONE) {
    VMPushString(L, "ipairs");
    VMRawGet(L, PSEUDO_GLOBALS);
    VMPushValue(L, 1);
    VMPushNumber(L, -1);
    return 3;
  }
  // Counted as a number: the item after index 2147483647 is looked up, not
  // an overflowed index.
  const double next = CheckArgInteger(L, 2) + 1.0;
  VMPushNumber(L, next);
  VMRawGet(L, 1);
  if (VMGetType(L, -1) == VT_NIL) return 0;
  VMPushNumber(L, next);
  VMInsert(L, -2);
  return 2;
}

int32_t SysForEach(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  CheckArgTable(L, 1);
  CheckArgFunction(L, 2);
  VMSetTop(L, 2);
  VMPushNil(L);
  while (VMNext(L, 1)) {  // key at 3, value at 4
    VMPushValue(L, 2);
    VMPushValue(L, 3);
    VMPushValue(L, 4);
    if (int32_t code = CallCallback(L)) return code;
    if (VMGetType(L, -1) != VT_NIL) return 1;
    VMSetTop(L, 3);
  }
  return 0;
}

int32_t SysForEachI(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  CheckArgTable(L, 1);
  CheckArgFunction(L, 2);
  VMSetTop(L, 2);
  for (int32_t i = 0; i < INT32_MAX; ++i) {
    VMRawGetI(L, 1, i);  // at 3
    if (VMGetType(L, 3) == VT_NIL) break;
    VMPushValue(L, 2);
    VMPushNumber(L, i);
    VMPushValue(L, 3);
    if (int32_t code = CallCallback(L)) return code;
    if (VMGetType(L, -1) != VT_NIL) return 1;
    VMSetTop(L, 2);
  }
  return 0;
}

int32_t SysListItems(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgTable(L, 1);
  VMPushNumber(L, CountListItems(L, 1, true));
  return 1;
}

int32_t SysInsertItem(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  CheckArgTable(L, 1);
  int32_t index = OptArgInteger(L, 3, -1);
  VMSetTop(L, 2);
  const int32_t n = CountListItems(L, 1, true);
  if (n == INT32_MAX) return ERR_WRONGUSAGE;
  if (index < 0 || index > n) index = n;
  for (int32_t i = n - 1; i >= index; --i) {
    VMRawGetI(L, 1, i);
    VMRawSetI(L, 1, i + 1);
  }
  VMPushValue(L, 2);
  VMRawSetI(L, 1, index);
  return 0;
}

int32_t SysRemoveItem(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  CheckArgTable(L, 1);
  int32_t index = OptArgInteger(L, 2, -1);
  VMSetTop(L, 1);
  const int32_t n = CountListItems(L, 1, true);
  if (n == 0) return 0;
  if (index < 0 || index >= n) index = n - 1;
  VMRawGetI(L, 1, index);  // the result, at 2
  for (int32_t i = index; i < n - 1; ++i) {
    VMRawGetI(L, 1, i + 1);
    VMRawSetI(L, 1, i);
  }
  VMPushNil(L);
  VMRawSetI(L, 1, n - 1);
  return 1;
}

int32_t SysHaveItem(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  CheckArgTable(L, 1);
  VMSetTop(L, 2);
  if (VMGetType(L, 2) == VT_STRING) {
    std::string key = LowerCased(std::string_view(VMToString(L, 2), VMStrLen(L, 2)));
    VMPushLString(L, key.data(), key.size());
    VMReplace(L, 2);
  }
  VMRawGet(L, 1);
  VMPushNumber(L, VMGetType(L, -1) != VT_NIL ? 1 : 0);
  return 1;
}

int32_t SysConcat(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  CheckArgTable(L, 1);
  size_t separator_length = 0;
  const char* separator = OptArgString(L, 2, "", &separator_length);
  const int32_t first = OptArgInteger(L, 3, 0);
  int32_t last = OptArgInteger(L, 4, 0);
  if (last == 0) last = CountListItems(L, 1, true) - 1;
  std::string out;
  for (int64_t i = first; i <= last; ++i) {
    VMRawGetI(L, 1, static_cast<int>(i));
    const int type = VMGetType(L, -1);
    if (type != VT_STRING && type != VT_NUMBER) return ERR_STRINGEXPECTED;
    out.append(VMToString(L, -1), VMStrLen(L, -1));
    VMPop(L, 1);
    if (i < last) out.append(separator, separator_length);
  }
  VMPushLString(L, out.data(), out.size());
  return 1;
}

// A deep copy that copies each table once: a table met again, through a
// cycle or through another path, maps to its one copy, so tables that
// contain themselves are copied with the same shape instead of recursing
// without end. The tables still to be filled wait in a work list, which
// keeps deep nesting off the native stack.
int32_t DeepCopyTable(VMState* L, int source) {
  source = AbsoluteIndex(L, source);
  if (!VMCheckStack(L, 8)) return ERR_STACK;
  VMNewTable(L);  // copies: source table -> its copy
  const int copies = VMGetTop(L);
  VMNewTable(L);  // work list of source tables
  const int work = copies + 1;
  VMNewTable(L);  // the result
  const int result = copies + 2;
  VMPushValue(L, source);
  VMPushValue(L, result);
  VMRawSet(L, copies);
  VMPushValue(L, source);
  VMRawSetI(L, work, 0);
  int32_t pending = 1;
  while (pending > 0) {
    VMRawGetI(L, work, --pending);  // the source table
    VMPushNil(L);
    VMRawSetI(L, work, pending);
    const int from = VMGetTop(L);
    VMPushValue(L, from);
    VMRawGet(L, copies);  // its copy
    const int to = from + 1;
    VMPushNil(L);
    while (VMNext(L, from)) {  // key at to + 1, value at to + 2
      if (VMGetType(L, -1) == VT_TABLE) {
        VMPushValue(L, -1);
        VMRawGet(L, copies);
        if (VMGetType(L, -1) == VT_NIL) {
          VMPop(L, 1);
          VMNewTable(L);
          VMPushValue(L, -2);
          VMPushValue(L, -2);
          VMRawSet(L, copies);
          VMPushValue(L, -2);
          VMRawSetI(L, work, pending++);
        }
        VMReplace(L, -2);  // the value becomes its copy
      }
      VMPushValue(L, -2);
      VMInsert(L, -2);
      VMRawSet(L, to);
    }
    VMSetTop(L, result);
  }
  VMReplace(L, copies);
  VMSetTop(L, copies);
  return 0;
}

int32_t SysCopyTable(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  CheckArgTable(L, 1);
  const int32_t shallow = OptArgInteger(L, 2, 0);
  VMSetTop(L, 1);
  if (shallow == 0) {
    if (int32_t code = DeepCopyTable(L, 1)) return code;
    return 1;
  }
  VMNewTable(L);
  VMPushNil(L);
  while (VMNext(L, 1)) {
    VMPushValue(L, -2);
    VMInsert(L, -2);
    VMRawSet(L, 2);
  }
  return 1;
}

int32_t SysIIf(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  bool truth = false;
  switch (VMGetType(L, 1)) {
    case VT_NIL: break;
    case VT_NUMBER: truth = VMToNumber(L, 1) != 0; break;
    case VT_STRING: truth = VMStrLen(L, 1) != 0; break;
    default: return ERR_WRONGDTYPE;
  }
  VMPushValue(L, truth ? 2 : 3);
  return 1;
}

namespace {

// The address of argument 1 moved by `sign` times argument 2. Addresses are
// 64 bits wide here, so the distance is a whole number of that width
// (truncated toward zero, saturating), not the 32-bit word other integer
// arguments are: a step of 2^32 bytes must not wrap to -1.
int32_t PushMovedPointer(VMState* L, int sign) {
  CheckArgs(L, 2, 2, 0, 0);
  const auto address = reinterpret_cast<uintptr_t>(CheckArgUserdata(L, 1));
  const double distance = CheckArgNumber(L, 2);
  constexpr double kLimit = 9223372036854775807.0;
  const int64_t step = distance >= kLimit    ? INT64_MAX
                       : distance > -kLimit ? static_cast<int64_t>(distance)
                                            : INT64_MIN;  // below the range, and NaN
  const auto offset = static_cast<uintptr_t>(step);
  VMPushLightUserdata(L, reinterpret_cast<void*>(sign > 0 ? address + offset : address - offset));
  return 1;
}

}  // namespace

int32_t SysIncreasePointer(VMState* L) { return PushMovedPointer(L, 1); }

int32_t SysDecreasePointer(VMState* L) { return PushMovedPointer(L, -1); }

int32_t SysCollectGarbage(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  VMSetGCThreshold(L, static_cast<uint32_t>(OptArgInteger(L, 1, 0)));
  if (GetSystemServices().purge_pending_frees) GetSystemServices().purge_pending_frees(L, 31);
  return 0;
}

int32_t SysGCInfo(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, VMGetGCCount(L));
  VMPushNumber(L, VMGetGCThreshold(L));
  return 2;
}

}  // namespace ov
