// Sort: an in-place quicksort of list items 0..n-1 with median-of-three
// pivots. Scripts see the exact order of comparisons and swaps through their
// order functions and through the placement of equal keys, so the steps are
// kept as they are.
#include <cstdint>

#include "core/errors.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

constexpr int kTable = 1;
constexpr int kOrder = 2;

// Stores the top value at item i and the one below it at item j.
void Set2(VMState* L, int32_t i, int32_t j) {
  VMRawSetI(L, kTable, i);
  VMRawSetI(L, kTable, j);
}

// Whether the value at a goes before the value at b.
bool GoesBefore(VMState* L, int a, int b, bool with_order, int32_t* error) {
  if (!with_order) return VMLessThan(L, a, b, 1) != 0;
  const int top = VMGetTop(L);
  a = a < 0 ? top + a + 1 : a;
  b = b < 0 ? top + b + 1 : b;
  VMPushValue(L, kOrder);
  VMPushValue(L, a);
  VMPushValue(L, b);
  if (int32_t code = VMCall(L, 2, 1)) {
    *error = code;
    return false;
  }
  const bool before = VMGetType(L, -1) != VT_BOOLEAN && NumberToInt32(VMToNumber(L, -1)) != 0;
  VMPop(L, 1);
  return before;
}

int32_t SortRange(VMState* L, int32_t l, int32_t u, bool with_order) {
  int32_t error = 0;
  while (l < u) {
    VMRawGetI(L, kTable, l);
    VMRawGetI(L, kTable, u);
    if (GoesBefore(L, -1, -2, with_order, &error)) {
      Set2(L, l, u);
    } else {
      VMPop(L, 2);
    }
    if (error) return error;
    if (u - l == 1) break;
    int32_t i = l + (u - l) / 2;
    VMRawGetI(L, kTable, i);
    VMRawGetI(L, kTable, l);
    if (GoesBefore(L, -2, -1, with_order, &error)) {
      Set2(L, i, l);
    } else {
      VMPop(L, 1);
      if (error) return error;
      VMRawGetI(L, kTable, u);
      if (GoesBefore(L, -1, -2, with_order, &error)) {
        Set2(L, i, u);
      } else {
        VMPop(L, 2);
      }
    }
    if (error) return error;
    if (u - l == 2) break;
    VMRawGetI(L, kTable, i);  // the pivot stays on the stack while partitioning
    VMPushValue(L, -1);
    VMRawGetI(L, kTable, u - 1);
    Set2(L, i, u - 1);
    i = l;
    int32_t j = u - 1;
    for (;;) {
      for (;;) {
        VMRawGetI(L, kTable, ++i);
        const bool before = GoesBefore(L, -1, -2, with_order, &error);
        if (error) return error;
        if (!before) break;
        if (i > u) return ERR_SORTFUNC;
        VMPop(L, 1);
      }
      for (;;) {
        VMRawGetI(L, kTable, --j);
        const bool before = GoesBefore(L, -3, -1, with_order, &error);
        if (error) return error;
        if (!before) break;
        if (j < l) return ERR_SORTFUNC;
        VMPop(L, 1);
      }
      if (j < i) {
        VMPop(L, 3);
        break;
      }
      Set2(L, i, j);
    }
    VMRawGetI(L, kTable, u - 1);
    VMRawGetI(L, kTable, i);
    Set2(L, u - 1, i);
    // Recurse into the smaller part, loop on the larger one: the native
    // stack grows only logarithmically.
    int32_t lo, hi;
    if (i - l < u - i) {
      lo = l;
      hi = i - 1;
      l = i + 1;
    } else {
      lo = i + 1;
      hi = u;
      u = i - 1;
    }
    if (int32_t code = SortRange(L, lo, hi, with_order)) return code;
  }
  return 0;
}

}  // namespace

int32_t SysSort(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  if (!VMCheckStack(L, 40)) return ERR_STACK;
  CheckArgTable(L, kTable);
  const bool with_order = VMGetType(L, kOrder) != VT_NONE;
  if (with_order) CheckArgFunction(L, kOrder);
  VMSetTop(L, with_order ? 2 : 1);
  const int32_t n = CountListItems(L, kTable, with_order);
  return SortRange(L, 0, n - 1, with_order);
}

}  // namespace ov
