// The handler interface: a stack of values per call, addressed by index.
// Misuse (an index outside the frame, a push past the frame top, a pop of
// too few values, a wrong kind where a table or function is required) raises
// ERR_STACK for the whole run.
#include <string>

#include "vm/vm_internal.h"

namespace ov {

namespace {

// Callers carry on as if the check had passed, so they rely on VMError not returning.
inline void ApiCheck(VMState* L, bool ok) {
  if (!ok) VMError(L, ERR_STACK);
}

// Counts in a value the caller has already written at the top slot.
inline void ApiIncrTop(VMState* L) {
  ApiCheck(L, L->top < L->ci->frameTop);
  L->top++;
}

// Counts only the values of the current frame, so a handler cannot consume its caller's.
inline void ApiNeed(VMState* L, int n) { ApiCheck(L, L->top - L->base >= n); }

// A negative index is resolved against the present top, so callers use this before they push or
// pop.
VMTable* TableAt(VMState* L, int idx) {
  VMValue* o = VMIndexToValue(L, idx);
  ApiCheck(L, o->tt == VT_TABLE);
  return TableValue(o);
}

const char* TypeNameOf(int tag) {
  // Indexed by type tag, so the order must match the VT_ constants. Light and full userdata share
  // one name.
  static const char* const names[] = {"nil",    "boolean",  "userdata", "number", "string",
                                      "table",  "function", "userdata", "thread"};
  if (tag == VT_NONE) return "no value";
  if (tag >= 0 && tag <= VT_THREAD) return names[tag];
  return "?";
}

// Carries a call through the single pointer a protected call can pass. The err field takes the
// code the call returns, as opposed to an error it raises.
struct CallArgs {
  VMValue* func;
  int nresults;
  int32_t err;
};

void CallBody(VMState* L, void* ud) {
  auto* a = static_cast<CallArgs*>(ud);
  a->err = VMDoCall(L, a->func, a->nresults);
}

void AdjustResults(VMState* L, int nresults) {
  // An open number of results can pass the frame's limit; the limit is then moved up to the top,
  // so it does not lie below it.
  if (nresults == ALL_RESULTS && L->top >= L->ci->frameTop) L->ci->frameTop = L->top;
}

}  // namespace

// ----- index resolution and stack ------------------------------------------

VMValue* VMNegIndexSlot(VMState* L, int idx) {
  if (idx > PSEUDO_REGISTRY) {
    // With three values on the stack, -1 to -3 are accepted, while -4 and 0 raise.
    ApiCheck(L, idx != 0 && -idx <= L->top - L->base);
    return L->top + idx;
  }
  if (idx == PSEUDO_REGISTRY) return &L->g->registry;
  if (idx == PSEUDO_GLOBALS) return &L->globals;
  // Lower indexes mean upvalues of the running function, which sits just below the frame's base.
  VMValue* func = L->base - 1;
  ApiCheck(L, IsCFunction(func));
  VMClosure* cl = ClosureValue(func);
  // The index one below PSEUDO_GLOBALS is upvalue 1, the next is 2. One past the function's count
  // gives null, not an error.
  int n = PSEUDO_GLOBALS - idx;
  return n <= cl->nupvalues ? &cl->cUpvalues()[n - 1] : nullptr;
}

// The strict lookup: an index without a value raises, so the result is never null.
VMValue* VMIndexToValue(VMState* L, int idx) {
  VMValue* o;
  if (idx > 0) {
    o = L->base + (idx - 1);
    ApiCheck(L, o < L->top);
  } else {
    o = VMNegIndexSlot(L, idx);
    ApiCheck(L, o != nullptr);
  }
  return o;
}

// The lenient lookup: a positive index above the top gives null, which callers treat as a missing
// argument. Only an index past the whole stack raises.
VMValue* VMIndexAcceptable(VMState* L, int idx) {
  if (idx > 0) {
    ApiCheck(L, idx <= L->stackLimit - L->base);
    VMValue* o = L->base + (idx - 1);
    return o >= L->top ? nullptr : o;
  }
  return VMNegIndexSlot(L, idx);
}

int VMGetTop(VMState* L) { return static_cast<int>(L->top - L->base); }

void VMSetTop(VMState* L, int idx) {
  if (idx >= 0) {
    // Growing is bounded by the frame's limit, and the new slots are filled with nil so that no
    // stale values show.
    ApiCheck(L, idx <= L->ci->frameTop - L->base);
    while (L->top < L->base + idx) SetNil(L->top++);
    L->top = L->base + idx;
  } else {
    // -1 changes nothing and -2 drops one value; with three values, -4 empties the frame and -5
    // raises.
    ApiCheck(L, -(idx + 1) <= L->top - L->base);
    L->top += idx + 1;
  }
}

void VMPushValue(VMState* L, int idx) {
  // Resolved before the push, so -1 duplicates the top value.
  VMValue v = *VMIndexToValue(L, idx);
  *L->top = v;
  ApiIncrTop(L);
}

void VMRemove(VMState* L, int idx) {
  VMValue* p = VMIndexToValue(L, idx);
  // Pseudo indexes resolve to slots outside the frame and are refused, as nothing could be shifted
  // there.
  ApiCheck(L, p >= L->base && p < L->top);
  while (++p < L->top) p[-1] = *p;
  L->top--;
}

void VMInsert(VMState* L, int idx) {
  VMValue* p = VMIndexToValue(L, idx);
  ApiCheck(L, p >= L->base && p < L->top);
  // The top value is saved, the others move up by one and it lands at the index: a, b, c with
  // index 1 becomes c, a, b.
  VMValue v = L->top[-1];
  for (VMValue* q = L->top - 1; q > p; --q) *q = q[-1];
  *p = v;
}

void VMReplace(VMState* L, int idx) {
  ApiNeed(L, 1);
  // The index counts the new value as still on the stack.
  VMValue* o = VMIndexToValue(L, idx);
  // Other code takes the globals and the registry to be tables, so nothing else may replace them.
  if (idx == PSEUDO_GLOBALS || idx == PSEUDO_REGISTRY) ApiCheck(L, L->top[-1].tt == VT_TABLE);
  *o = L->top[-1];
  L->top--;
}

// Reports a request it cannot meet with 0 instead of raising. The frame's limit is only ever
// raised here.
int VMCheckStack(VMState* L, int n) {
  if (n < 0 || n > CHECKSTACK_LIMIT || (L->top - L->base) + n > CHECKSTACK_LIMIT) return 0;
  VMCheckStackRoom(L, n);
  if (L->ci->frameTop < L->top + n) L->ci->frameTop = L->top + n;
  return 1;
}

int VMPushUpvalues(VMState* L) {
  VMValue* func = L->base - 1;
  ApiCheck(L, IsCFunction(func));
  int n = ClosureValue(func)->nupvalues;
  ApiCheck(L, VMCheckStack(L, n) != 0);
  // Fetched again through the base, because making room can move the stack.
  VMClosure* cl = ClosureValue(L->base - 1);
  for (int i = 0; i < n; ++i) *L->top++ = cl->cUpvalues()[i];
  return n;
}

// ----- inspection and conversion -------------------------------------------

int VMGetType(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  return o == nullptr ? VT_NONE : o->tt;
}

const char* VMTypeName(VMState*, int tag) { return TypeNameOf(tag); }

// True also for strings that convert to a number; the converted value goes to the temporary.
int VMIsNumber(VMState* L, int idx) {
  VMValue tmp;
  VMValue* o = VMIndexAcceptable(L, idx);
  return o != nullptr && VMToNumberObj(o, &tmp) != nullptr;
}

// Numbers count as strings because they can be converted to one.
int VMIsString(VMState* L, int idx) {
  int t = VMGetType(L, idx);
  return t == VT_STRING || t == VT_NUMBER;
}

int VMIsCFunction(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  return o != nullptr && IsCFunction(o);
}

int VMIsUserdata(VMState* L, int idx) {
  int t = VMGetType(L, idx);
  return t == VT_USERDATA || t == VT_LIGHTUSERDATA;
}

// Gives 0 both for a real zero and for a value that is no number; VMIsNumber tells them apart.
double VMToNumber(VMState* L, int idx) {
  VMValue tmp;
  VMValue* o = VMIndexAcceptable(L, idx);
  const VMValue* n = o != nullptr ? VMToNumberObj(o, &tmp) : nullptr;
  return n != nullptr ? n->n : 0;
}

// Only nil, false and a missing value are false; the number 0 is true.
int VMToBoolean(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr || o->tt == VT_NIL) return 0;
  if (o->tt == VT_BOOLEAN) return o->b != 0;
  return 1;
}

const char* VMToString(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr) return nullptr;
  if (o->tt == VT_STRING) return StringValue(o)->data();
  // A number is turned into a string in its own stack slot, so its type changes for later calls.
  // Doing this to a key during a VMNext walk would upset the walk.
  if (!VMToStringInPlace(L, o)) return nullptr;
  VMCheckGC(L);
  // The slot is looked up again because the collection step may move the stack. The text stays
  // valid while the string is reachable.
  return StringValue(VMIndexAcceptable(L, idx))->data();
}

// Converts a number in place just as VMToString does, so either may be called first.
size_t VMStrLen(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr) return 0;
  if (o->tt == VT_STRING) return StringValue(o)->len;
  if (!VMToStringInPlace(L, o)) return 0;
  VMCheckGC(L);
  return StringValue(VMIndexAcceptable(L, idx))->len;
}

VMCFunction VMToCFunction(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  return o != nullptr && IsCFunction(o) ? ClosureValue(o)->f : nullptr;
}

// A full userdata gives the address of its own block, a light one the pointer it carries.
void* VMToUserdata(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr) return nullptr;
  if (o->tt == VT_USERDATA) return UserdataValue(o)->data();
  if (o->tt == VT_LIGHTUSERDATA) return o->p;
  return nullptr;
}

VMState* VMToThread(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  return o != nullptr && o->tt == VT_THREAD ? ThreadValue(o) : nullptr;
}

const void* VMToPointer(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr) return nullptr;
  switch (o->tt) {
    case VT_TABLE:
    case VT_FUNCTION:
    case VT_THREAD: return o->p;
    case VT_USERDATA:
    // Gives the same address as VMToUserdata, so both ways of identifying a userdata agree.
    case VT_LIGHTUSERDATA: return VMToUserdata(L, idx);
    default: return nullptr;
  }
}

int VMEqual(VMState* L, int idx1, int idx2) {
  VMValue* a = VMIndexAcceptable(L, idx1);
  VMValue* b = VMIndexAcceptable(L, idx2);
  // Different types are unequal straight away, so a number never equals a string of the same
  // digits.
  if (a == nullptr || b == nullptr || a->tt != b->tt) return 0;
  return VMEqualValues(L, a, b);
}

int VMRawEqual(VMState* L, int idx1, int idx2) {
  VMValue* a = VMIndexAcceptable(L, idx1);
  VMValue* b = VMIndexAcceptable(L, idx2);
  return a != nullptr && b != nullptr && VMRawEqualObj(a, b);
}

// A missing operand gives 0 instead of an error.
int VMLessThan(VMState* L, int idx1, int idx2, int caseSensitive) {
  VMValue* a = VMIndexAcceptable(L, idx1);
  VMValue* b = VMIndexAcceptable(L, idx2);
  if (a == nullptr || b == nullptr) return 0;
  return VMLessThan2(L, a, b, caseSensitive);
}

// ----- pushing ----------------------------------------------------------------

void VMPushNil(VMState* L) {
  SetNil(L->top);
  ApiIncrTop(L);
}

void VMPushNumber(VMState* L, double n) {
  SetNumber(L->top, n);
  ApiIncrTop(L);
}

void VMPushBoolean(VMState* L, int b) {
  SetBoolean(L->top, b);
  ApiIncrTop(L);
}

void VMPushLightUserdata(VMState* L, void* p) {
  L->top->tt = VT_LIGHTUSERDATA;
  L->top->p = p;
  ApiIncrTop(L);
}

void VMPushLString(VMState* L, const char* s, size_t len) {
  // Collecting before the string exists means it cannot be swept away before it is on the stack.
  VMCheckGC(L);
  ApiCheck(L, L->top < L->ci->frameTop);
  SetString(L->top, VMNewString(L, s, len));
  L->top++;
}

// For callers that cannot let an error pass through them: a failure such as lack of memory comes
// back as a code. The arguments travel in a struct because the protected body takes a single
// pointer.
int32_t VMTryPushLString(VMState* L, const char* s, size_t len) {
  struct Text {
    const char* s;
    size_t len;
  } text{s, len};
  return VMProtectedCall(
      L, [](VMState* L1, void* ud) {
        const auto* t = static_cast<const Text*>(ud);
        VMPushLString(L1, t->s, t->len);
      },
      &text, SaveStack(L, L->top), 0);
}

void VMPushString(VMState* L, const char* s) {
  // A null pointer becomes nil, so an absent text needs no test by the caller.
  if (s == nullptr)
    VMPushNil(L);
  else
    VMPushLString(L, s, std::strlen(s));
}

void VMPushLiteral(VMState* L, const char* s) {
  ApiCheck(L, L->top < L->ci->frameTop);
  SetString(L->top, VMNewStringZ(L, s));
  L->top++;
}

const char* VMPushVFString(VMState* L, const char* fmt, va_list args) {
  va_list copy;
  // The arguments are walked twice, once to measure and once to write, and a va_list can be used
  // only once.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the terminator, which falls on the one the string already has.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  VMPushLString(L, text.data(), text.size());
  // Points into the pushed string, not the local buffer, so it holds only while that value is
  // reachable.
  return StringValue(L->top - 1)->data();
}

const char* VMPushFString(VMState* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* s = VMPushVFString(L, fmt, args);
  va_end(args);
  return s;
}

void VMPushCClosure(VMState* L, VMCFunction fn, int n) {
  VMCheckGC(L);
  ApiCheck(L, n >= 0 && n <= 255);
  ApiNeed(L, n);
  // Created while the upvalues are still on the stack, which keeps them reachable during the
  // allocation.
  VMClosure* cl = NewCClosure(L, n);
  cl->f = fn;
  L->top -= n;
  // The value pushed first becomes upvalue 1.
  for (int i = 0; i < n; ++i) cl->cUpvalues()[i] = L->top[i];
  SetClosure(L->top, cl);
  ApiIncrTop(L);
}

void VMNewTable(VMState* L) {
  VMCheckGC(L);
  VMNewTableNoGC(L);
}

// For callers that must not have a collection step at this point.
void VMNewTableNoGC(VMState* L) {
  ApiCheck(L, L->top < L->ci->frameTop);
  SetTable(L->top, VMTableNew(L, 0, 0));
  L->top++;
}

void VMCreateTable(VMState* L, int arraySize, int log2HashSize) {
  VMCheckGC(L);
  ApiCheck(L, L->top < L->ci->frameTop);
  SetTable(L->top, VMTableNew(L, arraySize, log2HashSize));
  L->top++;
}

void* VMNewUserdata(VMState* L, size_t size) {
  VMCheckGC(L);
  ApiCheck(L, L->top < L->ci->frameTop);
  VMUserdata* u = VMNewUdata(L, size);
  SetObject(L->top, u, VT_USERDATA);
  L->top++;
  // The block belongs to the collector, so the pointer is good only while the userdata is
  // reachable.
  return u->data();
}

void VMConcat(VMState* L, int n) {
  ApiCheck(L, n >= 0);
  ApiNeed(L, n);
  // One value is left as it is. For more, the result takes the place of the lowest, so joining
  // three drops two slots.
  if (n >= 2) {
    VMCheckGC(L);
    VMConcatValues(L, n, static_cast<int>(L->top - L->base) - 1);
    L->top -= n - 1;
  } else if (n == 0) {
    ApiCheck(L, L->top < L->ci->frameTop);
    SetString(L->top, VMNewString(L, "", 0));
    L->top++;
  }
}

// ----- tables and metatables -------------------------------------------------

void VMGetTable(VMState* L, int idx) {
  ApiNeed(L, 1);
  // Table and key are copied because a metamethod can run here and move the stack.
  VMValue t = *VMIndexToValue(L, idx);
  VMValue key = L->top[-1];
  VMValue out;
  if (!VMGetTableMeta(L, &t, &key, &out, 0)) SetNil(&out);
  // The result replaces the key, so the stack height does not change.
  L->top[-1] = out;
}

// Bypasses metamethods. The index is resolved with the key on top, so a table just below it is -2.
void VMRawGet(VMState* L, int idx) {
  ApiNeed(L, 1);
  VMTable* t = TableAt(L, idx);
  L->top[-1] = *VMTableGet(t, L->top - 1);
}

void VMRawGetI(VMState* L, int idx, int n) {
  VMTable* t = TableAt(L, idx);
  *L->top = *VMGetNum(t, n);
  ApiIncrTop(L);
}

void VMSetTable(VMState* L, int idx) {
  ApiNeed(L, 2);
  // Copied for the same reason as in VMGetTable; the key lies below the value.
  VMValue t = *VMIndexToValue(L, idx);
  VMSetTableMeta(L, &t, L->top - 2, L->top - 1);
  L->top -= 2;
}

void VMRawSet(VMState* L, int idx) {
  ApiNeed(L, 2);
  VMTable* t = TableAt(L, idx);
  *VMTableSet(L, t, L->top - 2) = L->top[-1];
  L->top -= 2;
}

void VMRawSetI(VMState* L, int idx, int n) {
  ApiNeed(L, 1);
  VMTable* t = TableAt(L, idx);
  *VMTableSetNum(L, t, n) = L->top[-1];
  L->top--;
}

int VMNext(VMState* L, int idx) {
  ApiNeed(L, 1);
  VMTable* t = TableAt(L, idx);
  // A step turns one key into a key and a value, so it needs a free slot.
  ApiCheck(L, L->top < L->ci->frameTop);
  // The next key overwrites the old one and its value goes above it. A nil key starts the walk; at
  // the end the key is popped, leaving nothing behind.
  if (VMTableNext(L, t, L->top - 1)) {
    L->top++;
    return 1;
  }
  L->top--;
  return 0;
}

int VMGetMetatable(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  VMTable* mt = o != nullptr ? VMMetatableOf(L, o) : nullptr;
  if (mt == nullptr || mt == TableValue(&L->g->defaultMeta)) return 0;
  SetTable(L->top, mt);
  ApiIncrTop(L);
  return 1;
}

int VMSetMetatable(VMState* L, int idx) {
  ApiNeed(L, 1);
  VMValue* mtv = L->top - 1;
  VMTable* mt;
  if (mtv->tt == VT_NIL) {
    // Nil restores the default instead of a null pointer.
    mt = TableValue(&L->g->defaultMeta);
  } else {
    ApiCheck(L, mtv->tt == VT_TABLE);
    mt = TableValue(mtv);
  }
  VMValue* o = VMIndexToValue(L, idx);
  int res = 1;
  if (o->tt == VT_TABLE)
    TableValue(o)->metatable = mt;
  else if (o->tt == VT_USERDATA)
    UserdataValue(o)->metatable = mt;
  else
    res = 0;
  // Popped even when the value can take no metatable, so callers need not look at the result to
  // balance the stack.
  L->top--;
  return res;
}

void VMGetFEnv(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  // Only script functions have globals of their own; C functions and other values give those of
  // the thread.
  if (o != nullptr && o->tt == VT_FUNCTION && !ClosureValue(o)->isC)
    *L->top = ClosureValue(o)->globals;
  else
    *L->top = L->globals;
  ApiIncrTop(L);
}

int VMSetFEnv(VMState* L, int idx) {
  ApiNeed(L, 1);
  ApiCheck(L, L->top[-1].tt == VT_TABLE);
  VMValue* o = VMIndexToValue(L, idx);
  int res = 0;
  if (o->tt == VT_FUNCTION && !ClosureValue(o)->isC) {
    ClosureValue(o)->globals = L->top[-1];
    res = 1;
  }
  // The table is popped whether or not it was taken.
  L->top--;
  return res;
}

namespace {
// The slot of upvalue n (from 1) of the function at idx, and its name.
VMValue* UpvalueSlot(VMState* L, int funcIdx, int n, const char** name) {
  VMValue* f = VMIndexToValue(L, funcIdx);
  if (f->tt != VT_FUNCTION) return nullptr;
  VMClosure* cl = ClosureValue(f);
  if (n < 1 || n > cl->nupvalues) return nullptr;
  if (cl->isC) {
    *name = "";
    return &cl->cUpvalues()[n - 1];
  }
  const Proto* p = cl->p;
  *name = n <= p->sizeUpvalueNames && p->upvalueNames[n - 1] != nullptr ? p->upvalueNames[n - 1]->data() : "";
  // Goes through the upvalue's pointer, so a write reaches the variable itself and every closure
  // that shares it.
  return cl->upvals()[n - 1]->v;
}
}  // namespace

const char* VMGetUpvalue(VMState* L, int funcIdx, int n) {
  const char* name = nullptr;
  VMValue* slot = UpvalueSlot(L, funcIdx, n, &name);
  // Nothing is pushed when there is no such upvalue.
  if (slot == nullptr) return nullptr;
  *L->top = *slot;
  ApiIncrTop(L);
  return name;
}

const char* VMSetUpvalue(VMState* L, int funcIdx, int n) {
  ApiNeed(L, 1);
  const char* name = nullptr;
  VMValue* slot = UpvalueSlot(L, funcIdx, n, &name);
  // The value stays on the stack in this case, and the caller has to remove it.
  if (slot == nullptr) return nullptr;
  *slot = L->top[-1];
  L->top--;
  return name;
}

// ----- calls -------------------------------------------------------------------

int32_t VMCall(VMState* L, int nargs, int nresults) {
  ApiCheck(L, nargs >= 0);
  ApiNeed(L, nargs + 1);
  // The function lies below its arguments: with two arguments it is the third value from the top.
  // Raised errors pass through to the caller.
  int32_t err = VMDoCall(L, L->top - (nargs + 1), nresults);
  AdjustResults(L, nresults);
  return err;
}

int32_t VMPCall(VMState* L, int nargs, int nresults, int errFunc) {
  ApiCheck(L, nargs >= 0);
  ApiNeed(L, nargs + 1);
  // Kept as an offset because the stack may move during the call; 0 means no error handler.
  ptrdiff_t ef = errFunc == 0 ? 0 : SaveStack(L, VMIndexToValue(L, errFunc));
  CallArgs args{L->top - (nargs + 1), nresults, 0};
  int32_t status = VMProtectedCall(L, CallBody, &args, SaveStack(L, args.func), ef);
  // A raised error comes back here, while a code the call returned normally comes back from
  // args.err.
  if (status != 0) return status;
  AdjustResults(L, nresults);
  return args.err;
}

// ----- memory --------------------------------------------------------------------

uint32_t VMGetGCThreshold(VMState* L) { return static_cast<uint32_t>(L->g->gcThreshold / 1024); }
// Whole kilobytes rounded down: 2047 bytes give 1.
uint32_t VMGetGCCount(VMState* L) { return static_cast<uint32_t>(L->g->allocatedBytes / 1024); }

void VMSetGCThreshold(VMState* L, uint32_t kb) {
  // 0x400000 KB is 4 GB, the first value whose byte count no longer fits 32 bits, so from there on
  // the threshold is capped.
  L->g->gcThreshold = kb < 0x400000u ? static_cast<size_t>(kb) * 1024 : 0xFFFFFFFFu;
  // A threshold below the present use can thus start a collection at once.
  VMCheckGC(L);
}

}  // namespace ov
