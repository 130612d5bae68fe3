// Internal operations shared by the files of the virtual machine.
#pragma once

#include <cstring>

#include "vm/chunk.h"
#include "vm/objects.h"

namespace ov {

// ----- values --------------------------------------------------------------
inline void SetNil(VMValue* o) { o->tt = VT_NIL; o->p = nullptr; }
inline void SetNumber(VMValue* o, double n) { o->tt = VT_NUMBER; o->n = n; }
inline void SetBoolean(VMValue* o, int b) { o->tt = VT_BOOLEAN; o->p = nullptr; o->b = b != 0; }
inline void SetObject(VMValue* o, GCObject* g, int32_t tt) { o->tt = tt; o->gc = g; }
inline void SetString(VMValue* o, VMString* s) { SetObject(o, s, VT_STRING); }
inline void SetTable(VMValue* o, VMTable* t) { SetObject(o, t, VT_TABLE); }
inline void SetClosure(VMValue* o, VMClosure* c) { SetObject(o, c, VT_FUNCTION); }
inline bool IsCollectable(const VMValue* o) { return o->tt >= VT_STRING; }
inline VMString* StringValue(const VMValue* o) { return static_cast<VMString*>(o->gc); }
inline VMTable* TableValue(const VMValue* o) { return static_cast<VMTable*>(o->gc); }
inline VMClosure* ClosureValue(const VMValue* o) { return static_cast<VMClosure*>(o->gc); }
inline VMUserdata* UserdataValue(const VMValue* o) { return static_cast<VMUserdata*>(o->gc); }
inline VMState* ThreadValue(const VMValue* o) { return static_cast<VMState*>(o->gc); }
inline bool IsCFunction(const VMValue* o) { return o->tt == VT_FUNCTION && ClosureValue(o)->isC; }

// The instruction set's truth rule: nil, false, 0 and "" are false.
inline bool IsFalse(const VMValue* o) {
  switch (o->tt) {
    case VT_NIL: return true;
    case VT_BOOLEAN: return o->b == 0;
    case VT_NUMBER: return o->n == 0;
    case VT_STRING: return StringValue(o)->len == 0;
    default: return false;
  }
}

// The shared read-only nil answered for absent keys.
extern const VMValue VMNilObject;

int VMRawEqualObj(const VMValue* a, const VMValue* b);

// ----- memory and strings --------------------------------------------------
void* VMRealloc(VMState* L, void* block, size_t oldSize, size_t newSize);
// Collectable objects: small ones from the state's pool, the rest through
// VMRealloc; both count in the collector's bytes like VMRealloc. A block
// taken from or given back to its class's free list is the usual case, and
// is done in line.
void* VMAllocObjectSlow(VMState* L, size_t size);
void VMFreeObjectSlow(VMState* L, void* block, size_t size);
inline void* VMAllocObject(VMState* L, size_t size) {
  if (OV_POOL_OBJECTS && size <= SMALL_OBJECT_LIMIT) {
    VMGlobalState* g = L->g;
    void** head = &g->pool.freeList[(size - 1) / SMALL_OBJECT_GRAIN];
    if (void* block = *head; block != nullptr) {
      *head = *static_cast<void**>(block);
      g->allocatedBytes += size;
      return block;
    }
  }
  return VMAllocObjectSlow(L, size);
}
inline void VMFreeObject(VMState* L, void* block, size_t size) {
  if (OV_POOL_OBJECTS && block != nullptr && size <= SMALL_OBJECT_LIMIT) {
    VMGlobalState* g = L->g;
    void** head = &g->pool.freeList[(size - 1) / SMALL_OBJECT_GRAIN];
    *static_cast<void**>(block) = *head;
    *head = block;
    g->allocatedBytes -= size;
    return;
  }
  VMFreeObjectSlow(L, block, size);
}
template <typename T>
T* VMNewVector(VMState* L, size_t n) {
  if (n > (size_t{0xFFFFFFFC} / sizeof(T))) VMError(L, ERR_MEM);
  return static_cast<T*>(VMRealloc(L, nullptr, 0, n * sizeof(T)));
}
template <typename T>
void VMFreeVector(VMState* L, T* v, size_t n) {
  VMRealloc(L, v, n * sizeof(T), 0);
}
inline VMString* VMNewStringZ(VMState* L, const char* s) { return VMNewString(L, s, std::strlen(s)); }
void VMResizeStringTable(VMState* L, uint32_t newSize);
int VMStrToNumber(const char* s, double* out);
// Number and nil to string in place; 0 for other types.
int VMToStringInPlace(VMState* L, VMValue* o);
// The number a value converts to (nil is 0), or none.
const VMValue* VMToNumberObj(const VMValue* o, VMValue* buffer);
void VMChunkId(char* out, const char* source, size_t n);
int VMLog2(uint32_t x);
// "%.14g" into `out` (at least 32 bytes); answers the length.
int VMFormatNumber(char* out, double n);

// ----- tables --------------------------------------------------------------
VMTable* VMTableNew(VMState* L, int arraySize, int log2HashSize);
const VMValue* VMTableGet(VMTable* t, const VMValue* key);
const VMValue* VMGetNum(VMTable* t, int32_t k);
inline const VMValue* VMGetStr(VMTable* t, const VMString* key) {
  for (TableNode* n = t->node + (key->hash & (TableNodeCount(t) - 1)); n != nullptr; n = n->next)
    if (n->key.tt == VT_STRING && n->key.gc == key) return &n->val;
  return &VMNilObject;
}
// Lookup with the common cases inline: interned strings and integer keys of
// the array part.
inline const VMValue* VMTableGetFast(VMTable* t, const VMValue* key) {
  if (key->tt == VT_STRING) return VMGetStr(t, static_cast<const VMString*>(key->gc));
  if (key->tt == VT_NUMBER) {
    double d = key->n;
    if (d >= 1 && d <= t->sizeArray) {
      auto k = static_cast<int32_t>(d);
      if (static_cast<double>(k) == d) return &t->array[k - 1];
    }
  }
  return VMTableGet(t, key);
}
VMValue* VMTableSet(VMState* L, VMTable* t, const VMValue* key);
VMValue* VMTableSetNum(VMState* L, VMTable* t, int32_t k);
VMValue* VMTableSetStr(VMState* L, VMTable* t, VMString* key);
// The slot of a key that a lookup has just missed (answered the shared nil
// object): inserted without a second lookup. A nil key is the key 0.
VMValue* VMTableInsert(VMState* L, VMTable* t, const VMValue* key);
int VMTableNext(VMState* L, VMTable* t, VMValue* key);
void VMFreeTable(VMState* L, VMTable* t);

// ----- collector and closures ----------------------------------------------
void VMLinkObject(VMState* L, GCObject* o, int32_t tt);
void VMCollectGarbage(VMState* L);
inline void VMCheckGC(VMState* L) {
  if (L->g->allocatedBytes >= L->g->gcThreshold) VMCollectGarbage(L);
}
VMClosure* NewScriptClosure(VMState* L, int n, const VMValue* globals);
VMClosure* NewCClosure(VMState* L, int n);
// Gives a new script closure its function.
inline void SetClosureProto(VMClosure* cl, Proto* p) {
  cl->p = p;
  cl->plainFrameBytes = p->isVararg ? 0 : static_cast<uint16_t>(p->maxStackSize * sizeof(VMValue));
}
VMUpvalue* FindUpvalue(VMState* L, VMValue* level);
void CloseUpvalues(VMState* L, VMValue* level);
const char* GetLocalName(const Proto* p, int n, int pc);
VMUserdata* VMNewUdata(VMState* L, size_t size);
void FreeObject(VMState* L, GCObject* o);
void SweepAll(VMState* L, int all);
void CallFinalisers(VMState* L);
void SeparateAllUserdata(VMState* L);

// ----- calls, errors, stack ------------------------------------------------
inline ptrdiff_t SaveStack(VMState* L, const VMValue* p) { return p - L->stack; }
inline VMValue* RestoreStack(VMState* L, ptrdiff_t n) { return L->stack + n; }
void VMGrowStack(VMState* L, int n);
void VMReallocStack(VMState* L, int newSize);
void VMReallocCallInfo(VMState* L, int newSize);
// Makes sure n free slots exist above the top.
inline void VMCheckStackRoom(VMState* L, int n) {
  if (L->stackLimit - L->top <= n) VMGrowStack(L, n);
}
inline void VMIncrTop(VMState* L) {
  if (L->top >= L->stackLimit) VMGrowStack(L, 1);
  ++L->top;
}

enum PreCallKind { PRECALL_SCRIPT, PRECALL_NATIVE, PRECALL_LABEL };
struct PreCallResult {
  PreCallKind kind;
  VMValue* firstResult;  // native calls
  int32_t label;         // -1 or -2 for label calls
};
PreCallResult VMPreCall(VMState* L, VMValue* func, int32_t* errorSlot);
void VMPostCall(VMState* L, int wanted, VMValue* firstResult);
int32_t VMDoCall(VMState* L, VMValue* func, int nresults);

using ProtectedBody = void (*)(VMState* L, void* ud);
int32_t VMRunProtected(VMState* L, ProtectedBody body, void* ud);
int32_t VMProtectedCall(VMState* L, ProtectedBody body, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc);
[[noreturn]] void VMErrorWithName(VMState* L, const VMValue* slot, int32_t code, const char* suffix);
void VMSetErrorString(const char* text);
void VMSetErrorNumber(long n);
void VMCallHook(VMState* L, int event, int line);

// The interpreter; answers the first result, or none when the run stopped.
VMValue* VMExecute(VMState* L);

// ----- value rules ---------------------------------------------------------
void VMArith(VMState* L, VMValue* ra, const VMValue* b, const VMValue* c, int event);
int VMEqualValues(VMState* L, const VMValue* a, const VMValue* b);
int VMLessThan2(VMState* L, const VMValue* a, const VMValue* b, int caseSensitive);
int VMLessEqual(VMState* L, const VMValue* a, const VMValue* b);
int VMStrCompare(const VMString* a, const VMString* b, int caseSensitive);
void VMConcatValues(VMState* L, int total, int last);
// Reads t[key] through metamethods into `out`. Answers 0 when the read found
// nothing and no __index answered (the caller decides if that is an error).
int VMGetTableMeta(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth);
int VMIndexTable(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth);
void VMIndexNonTable(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth);
void VMSetTableMeta(VMState* L, const VMValue* t, const VMValue* key, const VMValue* val);
const VMValue* VMGetMetamethodByObj(VMState* L, const VMValue* o, int event);
const VMValue* VMGetMetamethod(VMState* L, VMTable* mt, int event);
// A cached lookup of events 0-4: none when the metatable lacks the event.
inline const VMValue* VMFastMetamethod(VMState* L, VMTable* mt, int event) {
  if (mt == nullptr || (mt->flags & (1u << event))) return nullptr;
  return VMGetMetamethod(L, mt, event);
}
VMTable* VMMetatableOf(VMState* L, const VMValue* o);
int VMCallBinaryMetamethod(VMState* L, const VMValue* a, const VMValue* b, VMValue* out, int event);
void VMCallMetamethodRaw(VMState* L, const VMValue* f, const VMValue* a, const VMValue* b, VMValue* out);
int32_t ToUnsigned32(double x);

// ----- debug ---------------------------------------------------------------
int VMCurrentPC(VMState* L, CallInfo* ci);
int VMCurrentLine(VMState* L, CallInfo* ci);
void VMInitHooks(VMState* L);
const char* VMGetObjName(VMState* L, CallInfo* ci, int reg, const char** name);

// Sets the hooks' mask and what a return of one value compares with.
inline void SetHookMask(VMState* L, int mask) {
  L->hookMask = static_cast<uint8_t>(mask);
  L->plainReturnState = (mask & HOOK_RETURN) ? -1 : FRAME_CALLED_BY_SCRIPT | FRAME_ONE_RESULT;
}

inline Proto* CallInfoProto(CallInfo* ci) { return ClosureValue(ci->base - 1)->p; }
inline bool IsScriptFrame(CallInfo* ci) { return !(ci->frameState & FRAME_C); }

}  // namespace ov
