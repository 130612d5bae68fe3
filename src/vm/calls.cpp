// Entering and leaving functions, the command handler return convention,
// protected execution, the error path and growth of both stacks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "vm/vm_internal.h"

namespace ov {

// ----- stack growth --------------------------------------------------------

void VMReallocStack(VMState* L, int newSize) {
  // Everything that points into the stack is rebased by its distance from the old block: a pointer
  // to slot 12 of the old stack becomes one to slot 12 of the new. Any VMValue pointer held by a
  // caller is stale afterwards, which is why the functions below keep offsets from SaveStack
  // across calls that may grow the stack.
  VMValue* oldStack = L->stack;
  int oldSize = L->stackSize;
  auto* stack = VMNewVector<VMValue>(L, static_cast<size_t>(newSize));
  int keep = oldSize < newSize ? oldSize : newSize;
  std::memcpy(static_cast<void*>(stack), oldStack, sizeof(VMValue) * static_cast<size_t>(keep));
  for (int i = keep; i < newSize; ++i) SetNil(&stack[i]);
  L->stack = stack;
  L->stackSize = newSize;
  // The last STACK_EXTRA slots lie beyond the limit as a reserve.
  L->stackLimit = stack + newSize - STACK_EXTRA;
  auto move = [&](VMValue* p) { return stack + (p - oldStack); };
  L->top = move(L->top);
  L->base = move(L->base);
  // Open upvalues point straight at stack slots, so leaving them out would have closures read and
  // write the freed block.
  for (VMUpvalue* up = L->openUpvalues; up != nullptr; up = static_cast<VMUpvalue*>(up->next)) up->v = move(up->v);
  for (CallInfo* ci = L->ciBase; ci <= L->ci; ++ci) {
    ci->base = move(ci->base);
    ci->frameTop = move(ci->frameTop);
  }
  // Freed last, because move still measures distances from oldStack.
  VMFreeVector(L, oldStack, static_cast<size_t>(oldSize));
}

void VMGrowStack(VMState* L, int n) {
  // With 100 slots, a request for 40 doubles the stack to 200, while one for 150 gives 250 plus
  // STACK_HEADROOM. Either way at least n slots are added.
  if (n <= L->stackSize)
    VMReallocStack(L, 2 * L->stackSize);
  else
    VMReallocStack(L, L->stackSize + n + STACK_HEADROOM);
}

void VMReallocCallInfo(VMState* L, int newSize) {
  CallInfo* old = L->ciBase;
  auto* cis = VMNewVector<CallInfo>(L, static_cast<size_t>(newSize));
  // Counts the frames in use, the current one included: with ci at index 4, five records are kept
  // and ci is index 4 again in the new array. A newSize below that count would leave ci outside
  // the array, so a caller that shrinks must check first, as VMProtectedCall does.
  int used = static_cast<int>(L->ci - old) + 1;
  std::memcpy(static_cast<void*>(cis), old, sizeof(CallInfo) * static_cast<size_t>(used < newSize ? used : newSize));
  VMFreeVector(L, old, L->ciSize);
  L->ciBase = cis;
  L->ciSize = static_cast<uint16_t>(newSize);
  L->ci = cis + (used - 1);
  L->ciEnd = cis + newSize;
}

namespace {

// The array doubles when full. The doubling that passes CALLINFO_LIMIT raises ERR_STACK through
// VMError but leaves the larger array in place, so calls made while that error is handled still
// find records. Filling that one too goes directly to VMThrow. VMProtectedCall shrinks the array
// again.
CallInfo* PushCallInfo(VMState* L) {
  if (L->ci + 1 == L->ciEnd) {
    if (L->ciSize > CALLINFO_LIMIT) VMThrow(L, ERR_STACK);
    VMReallocCallInfo(L, 2 * L->ciSize);
    if (L->ciSize > CALLINFO_LIMIT) VMError(L, ERR_STACK);
  }
  return ++L->ci;
}

// The vararg table: extra arguments under the keys 0, 1, 2, ... and "n".
void CollectVarargs(VMState* L, Proto* p, int actual) {
  // Missing parameters are filled with nil first, so extra below is never negative.
  for (; actual < p->numParams; ++actual) {
    SetNil(L->top);
    VMIncrTop(L);
  }
  int extra = actual - p->numParams;
  VMTable* t = VMTableNew(L, extra > 1 ? extra - 1 : 0, 1);
  // With 2 parameters and 5 arguments, extra is 3: the last three values go under the keys 0, 1
  // and 2, and "n" holds 3.
  VMValue* first = L->top - extra;
  for (int i = 0; i < extra; ++i) *VMTableSetNum(L, t, i) = first[i];
  SetNumber(VMTableSetStr(L, t, VMNewString(L, "n", 1)), extra);
  // Drops the extra arguments and puts the table in their place, in the slot right after the last
  // fixed parameter.
  L->top = first;
  SetTable(L->top, t);
  VMIncrTop(L);
}

void TraceCall(VMState* L, VMValue* func) {
  DebugRecord ar{};
  const char* name = nullptr;
  if (VMGetStack(L, 0, &ar) && VMGetInfo(L, "n", &ar)) name = ar.name;
  int nargs = static_cast<int>(L->top - (func + 1));
  std::string line;
  // String arguments are cut to 200 characters below, which leaves room in the buffer for the text
  // around them.
  char buf[256];
  if (name != nullptr) {
    std::snprintf(buf, sizeof buf, "Now calling %s()", name);
  } else if (nargs == 2 && func[2].tt == VT_STRING) {
    std::snprintf(buf, sizeof buf, "Now trying to find metamethod %s()", StringValue(&func[2])->data());
  } else {
    std::snprintf(buf, sizeof buf, "Now calling %s()", "<unknown>");
  }
  line = buf;
  if (nargs > 0) line += " with arguments ";
  for (int n = 1; n <= nargs; ++n) {
    const VMValue* v = func + n;
    switch (v->tt) {
      case VT_NIL: std::snprintf(buf, sizeof buf, "#%d=(NIL) ", n); break;
      case VT_NUMBER: std::snprintf(buf, sizeof buf, "#%d=(NUMBER)%g ", n, v->n); break;
      case VT_STRING: std::snprintf(buf, sizeof buf, "#%d=(STRING)\"%.200s\" ", n, StringValue(v)->data()); break;
      case VT_TABLE: std::snprintf(buf, sizeof buf, "#%d=(TABLE)%p ", n, v->p); break;
      case VT_FUNCTION: std::snprintf(buf, sizeof buf, "#%d=(FUNCPTR)%p ", n, v->p); break;
      default: std::snprintf(buf, sizeof buf, "#%d=(INTERNAL)%d ", n, static_cast<int>(v->tt)); break;
    }
    line += buf;
  }
  line += "\n";
  VMHooks().print(line.c_str());
}

}  // namespace

// ----- calls -----------------------------------------------------------------

PreCallResult VMPreCall(VMState* L, VMValue* func, int32_t* errorSlot) {
  if (func->tt != VT_FUNCTION) {
    // A value that is not a function can still be called through its TM_CALL handler; without one
    // the error names the value.
    const VMValue* tm = VMGetMetamethodByObj(L, func, TM_CALL);
    if (tm->tt != VT_FUNCTION) VMErrorWithName(L, func, ERR_FUNCDECLA, "()");
    // The handler is copied out before the stack may move, and tm is not read again.
    VMValue f = *tm;
    ptrdiff_t funcr = SaveStack(L, func);
    VMCheckStackRoom(L, 1);
    func = RestoreStack(L, funcr);
    // Shifts from the top down so that no value is overwritten before it is copied. With func in
    // slot 5 and top at 8, slots 8, 7 and 6 take the values of 7, 6 and 5; slot 5 then gets the
    // handler, and the called object becomes its first argument.
    for (VMValue* p = L->top; p > func; --p) *p = *(p - 1);
    L->top++;
    *func = f;
  }
  ptrdiff_t funcr = SaveStack(L, func);
  VMClosure* cl = ClosureValue(func);
  if (!cl->isC) {
    Proto* p = cl->p;
    // Done before the room check and the frame setup, as it changes the top and may itself move
    // the stack; func is restored from its offset afterwards.
    if (p->isVararg) CollectVarargs(L, p, static_cast<int>(L->top - (func + 1)));
    VMCheckStackRoom(L, p->maxStackSize);
    func = RestoreStack(L, funcr);
    CallInfo* ci = PushCallInfo(L);
    L->base = ci->base = func + 1;
    ci->frameTop = L->base + p->maxStackSize;
    ci->savedPc = p->code;
    ci->frameState = 0;
    ci->tailCalls = 0;
    while (L->top < ci->frameTop) SetNil(L->top++);
    // Registers above the arguments were set to nil; arguments that reach past the frame are cut
    // off here.
    L->top = ci->frameTop;
    return {PRECALL_SCRIPT, nullptr, 0};
  }
  VMCheckStackRoom(L, MIN_NATIVE_FRAME);
  func = RestoreStack(L, funcr);
  CallInfo* ci = PushCallInfo(L);
  L->base = ci->base = func + 1;
  ci->frameTop = L->top + MIN_NATIVE_FRAME;
  ci->frameState = FRAME_C;
  ci->savedPc = nullptr;
  ci->tailCalls = 0;
  // Called only once the frame record is complete, since the hook works on it. The hook may move
  // the stack, so func is restored again below.
  if (L->hookMask & HOOK_CALL) VMCallHook(L, HOOK_EVENT_CALL, -1);
  func = RestoreStack(L, funcr);
  if (TraceCalls && !AbortFlag) TraceCall(L, func);
  VMCFunction fn = ClosureValue(func)->f;
  VMHostHooks& hooks = VMHooks();
  // Each native call clears the last error code, except the command that reads it, which would
  // otherwise always see 0.
  if (fn != hooks.lastErrorReader) LastErrorCode = 0;
  int32_t r;
  // A command whose memory ran out in a container of the C++ library answers
  // ERR_MEM as if it had returned it: the error is raised at the calling
  // line and goes the way of every command's error (the script's error
  // handler, ExitOnError, GetLastError) instead of unwinding the whole
  // script without a place. One that comes from frames above the command's
  // own is left to the protected call, which drops them.
  const ptrdiff_t level = L->ci - L->ciBase;
  try {
    if (!hooks.pluginCommandHook(L, fn, &r)) r = fn(L);
  } catch (const std::bad_alloc&) {
    // Compares frame levels by index rather than by pointer, because the call record array may
    // have been reallocated during the command.
    if (L->ci != L->ciBase + level) throw;
    r = ERR_MEM;
  } catch (const std::length_error&) {
    if (L->ci != L->ciBase + level) throw;
    r = ERR_MEM;
  }
  // Seen as unsigned, one number tells three things apart: 0 to 999 is a count of results, the
  // values from 1000 up are codes for the error handler, and -2 and -1 (the two highest) bypass
  // that handler. The handler's answer is classified again below, so it can turn an error into a
  // result count.
  auto ur = static_cast<uint32_t>(r);
  if (hooks.errorHandler != nullptr && ur > 999 && ur < 0xFFFFFFFEu) r = hooks.errorHandler(L, r);
  ur = static_cast<uint32_t>(r);
  if (ur <= 999) {
    // Results are the top r values. A command that claims 3 but has only 2 values in its frame
    // gets first clamped to the base.
    VMValue* first = L->top - r;
    if (first < L->base) first = L->base;  // never hand out the caller's values
    return {PRECALL_NATIVE, first, 0};
  }
  if (r == LABEL_JUMP_AFTER || r == LABEL_JUMP_BEFORE) return {PRECALL_LABEL, L->top, r};
  *errorSlot = r;
  // A command that failed yields no results; its code reaches the caller only through errorSlot.
  return {PRECALL_NATIVE, L->top, 0};
}

void VMPostCall(VMState* L, int wanted, VMValue* firstResult) {
  CallInfo* ci = L->ci;
  if (L->hookMask & HOOK_RETURN) {
    ptrdiff_t fr = SaveStack(L, firstResult);
    VMCallHook(L, HOOK_EVENT_RETURN, -1);
    if (IsScriptFrame(ci)) {
      // Script frames replaced by tail calls never returned by themselves, so each gets its own
      // event here: a tailCalls of 2 gives two more hook calls.
      for (int tail = L->ci->tailCalls; tail > 0; --tail) VMCallHook(L, HOOK_EVENT_TAILRETURN, -1);
    }
    // The hook may have moved both the stack and the call records, so both pointers are taken
    // anew.
    firstResult = RestoreStack(L, fr);
    ci = L->ci;
  }
  // Results overwrite the function's own slot and the ones after it, where the caller expects
  // them.
  VMValue* res = ci->base - 1;
  L->ci = ci - 1;
  L->base = L->ci->base;
  // With 3 wanted and 2 results, two are copied and one nil is added. A negative wanted never
  // reaches 0, so all results are copied and none are filled in; the top then tells the caller how
  // many there are.
  while (wanted != 0 && firstResult < L->top) {
    *res++ = *firstResult++;
    --wanted;
  }
  while (wanted-- > 0) SetNil(res++);
  L->top = res;
}

int32_t VMDoCall(VMState* L, VMValue* func, int nresults) {
  ++L->nativeDepth;
  // Reaching the limit exactly raises an ordinary error. Depths between it and NATIVE_DEPTH_HARD
  // still run, which leaves room for code handling that error; beyond that VMThrow is used
  // directly. The counter is not lowered when an error unwinds, so VMProtectedCall restores it.
  if (L->nativeDepth >= NATIVE_DEPTH_LIMIT) {
    if (L->nativeDepth == NATIVE_DEPTH_LIMIT) VMError(L, ERR_STACK);
    if (L->nativeDepth > NATIVE_DEPTH_HARD) VMThrow(L, ERR_STACK);
  }
  ptrdiff_t funcr = SaveStack(L, func);
  ptrdiff_t ciLevel = L->ci - L->ciBase;
  int32_t err = 0;
  PreCallResult r = VMPreCall(L, func, &err);
  VMValue* first = r.firstResult;
  if (r.kind == PRECALL_SCRIPT) {
    first = VMExecute(L);
    if (first == nullptr) {
      // The run stopped (abort): drop its frames, no results.
      func = RestoreStack(L, funcr);
      // Captured variables must move out of these slots before the slots are reused for the nil
      // results.
      CloseUpvalues(L, func);
      L->ci = L->ciBase + ciLevel;
      L->base = L->ci->base;
      L->top = func;
      for (int i = 0; i < nresults; ++i) SetNil(L->top++);
      --L->nativeDepth;
      return err;
    }
  }
  VMPostCall(L, nresults, first);
  --L->nativeDepth;
  VMCheckGC(L);
  return err;
}

// ----- protected execution and errors --------------------------------------

int32_t VMRunProtected(VMState* L, ProtectedBody body, void* ud) {
  // The frame lives on the C++ stack and links to the one outside it, so VMThrow always finds the
  // innermost protected run. It has to be unlinked before this function returns.
  ProtectedFrame frame{L->errorFrame, 0};
  L->errorFrame = &frame;
  try {
    body(L, ud);
  } catch (const VMErrorException& e) {
    frame.code = e.code;
  } catch (const std::bad_alloc&) {
    // Memory failure did not pass through VMThrow, so the flag it would have set is set here.
    ErrorInProgress = 1;
    frame.code = ERR_MEM;
  }
  L->errorFrame = frame.previous;
  return frame.code;
}

int32_t VMProtectedCall(VMState* L, ProtectedBody body, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc) {
  ptrdiff_t oldErrFunc = L->errorFunction;
  ptrdiff_t ciLevel = L->ci - L->ciBase;
  uint16_t depth = L->nativeDepth;
  uint8_t allowHooks = L->hooksAllowed;
  L->errorFunction = errFunc;
  int32_t status = VMRunProtected(L, body, ud);
  if (status != 0) {
    // Closes the upvalues above oldTop but does not reset the top itself: that is left to the
    // caller, as VMLoad does.
    CloseUpvalues(L, RestoreStack(L, oldTop));
    L->nativeDepth = depth;
    // An error raised inside a hook skips the line in VMCallHook that allows hooks again, so the
    // earlier setting returns here.
    L->hooksAllowed = allowHooks;
    L->ci = L->ciBase + ciLevel;
    L->base = L->ci->base;
    L->stackLimit = L->stack + L->stackSize - STACK_EXTRA;
    // Gives back the oversized array after a call overflow, but only when the frames that remain
    // fit into the smaller one.
    if (L->ciSize > CALLINFO_LIMIT && ciLevel < CALLINFO_LIMIT - 1) VMReallocCallInfo(L, CALLINFO_LIMIT);
    if (L->top < L->base) L->top = L->base;
    // A native frame keeps room above wherever the error left the top.
    if ((L->ci->frameState & FRAME_C) && L->top + MIN_NATIVE_FRAME > L->ci->frameTop) {
      ptrdiff_t topr = SaveStack(L, L->top);
      // Growing the stack can itself fail, so it runs protected; on failure the frame keeps its
      // old limit and the first error is still the one returned.
      if (VMRunProtected(L, [](VMState* L1, void*) { VMCheckStackRoom(L1, MIN_NATIVE_FRAME); }, nullptr) == 0)
        L->ci->frameTop = RestoreStack(L, topr) + MIN_NATIVE_FRAME;
    }
  }
  L->errorFunction = oldErrFunc;
  return status;
}

void VMThrow(VMState* L, int32_t code) {
  ErrorInProgress = 1;
  // With no protected run to unwind to, the panic function is called and the process ends.
  if (L->errorFrame == nullptr) {
    L->g->panic(L);
    std::exit(1);
  }
  L->errorFrame->code = code;
  // A plugin command hook learns of the error, but the unwinding goes on:
  // the code that raised it never sees its call return.
  VMHooks().forwardErrorToPluginHook(L, code);
  throw VMErrorException{code};
}

void VMError(VMState* L, int32_t code) {
  // Line and function name are recorded before the throw, while the failing frame is still
  // current. Native frames and code without line information report -1.
  CallInfo* ci = L->ci;
  if (IsScriptFrame(ci) && CallInfoProto(ci)->sizeLineInfo > 0)
    ErrorLine = VMCurrentLine(L, ci);
  else
    ErrorLine = -1;
  VMHooks().updateFunctionName(L);
  VMThrow(L, code);
}

void VMErrorWithName(VMState* L, const VMValue* slot, int32_t code, const char* suffix) {
  const char* name = nullptr;
  if (slot >= L->base && slot < L->top) VMGetObjName(L, L->ci, static_cast<int>(slot - L->base), &name);
  std::string text = name != nullptr ? name : "??";
  text += suffix;
  VMSetErrorString(text.c_str());
  VMError(L, code);
}

// ----- hooks -----------------------------------------------------------------

void VMCallHook(VMState* L, int event, int line) {
  VMHookFn hook = L->hook;
  // Hooks are switched off while one runs, so script code called by a hook does not trigger it
  // again.
  if (hook == nullptr || !L->hooksAllowed) return;
  ptrdiff_t top = SaveStack(L, L->top);
  ptrdiff_t frameTop = SaveStack(L, L->ci->frameTop);
  DebugRecord ar{};
  ar.event = event;
  ar.currentLine = line;
  // The level is the index of the call record; a tail return has no record left and gives 0.
  ar.callLevel = event == HOOK_EVENT_TAILRETURN ? 0 : static_cast<int32_t>(L->ci - L->ciBase);
  VMCheckStackRoom(L, MIN_NATIVE_FRAME);
  if (L->ci->frameTop < L->top + MIN_NATIVE_FRAME) L->ci->frameTop = L->top + MIN_NATIVE_FRAME;
  L->hooksAllowed = 0;
  int32_t code = 0;
  // The hook runs the player's own code (the event pump); memory that runs
  // out there is reported at the line the hook ran for.
  try {
    hook(L, &ar, &code);
  } catch (const std::bad_alloc&) {
    code = ERR_MEM;
  }
  L->hooksAllowed = 1;
  L->ci->frameTop = RestoreStack(L, frameTop);
  L->top = RestoreStack(L, top);
  // Reported like a command's error: at the script line the hook ran for.
  if (code != 0) VMError(L, code);
}

}  // namespace ov
