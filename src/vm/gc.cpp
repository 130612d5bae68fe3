// Stop-the-world mark-and-sweep collector, and the function objects it
// traverses: closures, upvalues and prototypes.
#include <cstdlib>

#include "vm/vm_internal.h"

namespace ov {

// Runs a full collection in VMCollectGarbage: mark from the roots, clear weak tables, queue dead
// userdata for finalising, sweep, then call the finalisers. MarkObject only sets the mark and
// chains an object with children onto the gray list through its own gclist; PropagateMarks later
// pops it and visits the children, so deep structures do not recurse. Userdata sit on
// rootUserdata, strings in the buckets of strt, objects passed to VMLinkObject on rootObjects, and
// open upvalues on their thread. Sweeping clears the mark of each survivor, which is what lets the
// next cycle start over.
void VMFreeThread(VMState* L, VMState* L1);

namespace {

// Upvalue pointers follow the closure in the same block. Allocation and FreeObject must compute
// the same size, so isC and nupvalues must not change after creation.
size_t ScriptClosureSize(int n) { return sizeof(VMClosure) + sizeof(VMUpvalue*) * static_cast<size_t>(n); }
size_t CClosureSize(int n) { return sizeof(VMClosure) + sizeof(VMValue) * static_cast<size_t>(n); }

void MarkObject(VMGlobalState* g, GCObject* o);

inline void MarkValue(VMGlobalState* g, const VMValue* v) {
  // A dead key is excluded before its gc pointer is read, because the object behind it may already
  // be freed.
  if (v->tt >= VT_STRING && v->tt != VT_DEADKEY && !(v->gc->marked & MARK_BIT)) MarkObject(g, v->gc);
}

void MarkObject(VMGlobalState* g, GCObject* o) {
  // Returning on a marked object is what ends the walk on cycles and keeps an object from entering
  // the gray list twice.
  if (o == nullptr || (o->marked & MARK_BIT)) return;
  o->marked |= MARK_BIT;
  switch (o->tt) {
    case VT_STRING: break;
    case VT_USERDATA: {
      VMTable* mt = static_cast<VMUserdata*>(o)->metatable;
      // This recursion is one level deep, since a table is only queued here.
      if (mt != nullptr) MarkObject(g, mt);
      break;
    }
    case VT_TABLE: static_cast<VMTable*>(o)->gclist = g->gray; g->gray = o; break;
    case VT_FUNCTION: static_cast<VMClosure*>(o)->gclist = g->gray; g->gray = o; break;
    case VT_PROTO: static_cast<Proto*>(o)->gclist = g->gray; g->gray = o; break;
    case VT_THREAD: static_cast<VMState*>(o)->gclist = g->gray; g->gray = o; break;
    // A closed upvalue's value is not followed here; TraverseClosure does that when it reaches the
    // upvalue through a closure.
    case VT_UPVALUE: break;
    default: break;
  }
}

void TraverseTable(VMState* L, VMTable* t) {
  VMGlobalState* g = L->g;
  if (t->metatable != nullptr) MarkObject(g, t->metatable);
  bool weakKeys = false, weakValues = false;
  const VMValue* mode = VMFastMetamethod(L, t->metatable, TM_MODE);
  if (mode != nullptr && mode->tt == VT_STRING) {
    const char* m = StringValue(mode)->data();
    // The mode is read letter by letter, so "k", "v" and "kv" give weak keys, weak values and
    // both.
    weakKeys = std::strchr(m, 'k') != nullptr;
    weakValues = std::strchr(m, 'v') != nullptr;
    if (weakKeys || weakValues) {
      t->marked &= static_cast<uint8_t>(~(MARK_WEAKKEY | MARK_WEAKVALUE));
      if (weakKeys) t->marked |= MARK_WEAKKEY;
      if (weakValues) t->marked |= MARK_WEAKVALUE;
      GCObject** list = weakKeys && weakValues ? &g->weakBoth : weakKeys ? &g->weakKeys : &g->weakValues;
      // The table has already left the gray list, so gclist is free to chain it on one of the weak
      // lists. Those lists are what ClearKeys and ClearValues walk after marking.
      t->gclist = *list;
      *list = t;
    }
  }
  // Strings are values, never weak: they are marked in weak parts too.
  for (int i = 0; i < t->sizeArray; ++i)
    if (!weakValues || t->array[i].tt == VT_STRING) MarkValue(g, &t->array[i]);
  for (int i = TableNodeCount(t) - 1; i >= 0; --i) {
    TableNode* n = t->node + i;
    if (n->val.tt == VT_NIL) {
      // The key of an empty entry may die: keep it only as a dead marker.
      if (IsCollectable(&n->key)) n->key.tt = VT_DEADKEY;
      continue;
    }
    // With weak keys alone the value is still marked strongly, so an entry whose value leads back
    // to its own key keeps itself alive.
    if (!weakKeys || n->key.tt == VT_STRING) MarkValue(g, &n->key);
    if (!weakValues || n->val.tt == VT_STRING) MarkValue(g, &n->val);
  }
}

void TraverseClosure(VMGlobalState* g, VMClosure* cl) {
  // C closures hold their values in the closure itself, while script closures share upvalue
  // objects and also need their prototype and globals marked.
  if (cl->isC) {
    for (int i = 0; i < cl->nupvalues; ++i) MarkValue(g, &cl->cUpvalues()[i]);
    return;
  }
  MarkObject(g, cl->p);
  MarkValue(g, &cl->globals);
  for (int i = 0; i < cl->nupvalues; ++i) {
    VMUpvalue* uv = cl->upvals()[i];
    // NewScriptClosure starts with null slots, so a closure may be visited before they are filled.
    if (uv == nullptr) continue;
    // An upvalue is open while v points at a stack slot and closed once v points at its own value
    // field.
    bool open = uv->v != &uv->value;
    // Open upvalues carry MARK_BIT from birth, so the bit says nothing about whether their value
    // was visited. Only for closed ones can it serve to skip repeated work.
    if (open || !(uv->marked & MARK_BIT)) {
      if (!open) uv->marked |= MARK_BIT;
      MarkValue(g, uv->v);
    }
  }
}

void TraverseProto(VMGlobalState* g, Proto* p) {
  if (p->source != nullptr) MarkObject(g, p->source);
  for (int i = 0; i < p->sizeK; ++i) MarkValue(g, &p->k[i]);
  for (int i = 0; i < p->sizeUpvalueNames; ++i) MarkObject(g, p->upvalueNames[i]);
  for (int i = 0; i < p->sizeP; ++i) MarkObject(g, p->p[i]);
  for (int i = 0; i < p->sizeLocVars; ++i) MarkObject(g, p->locVars[i].name);
}

void TraverseThread(VMState* L, VMState* th) {
  VMGlobalState* g = L->g;
  MarkValue(g, &th->globals);
  // Becomes the highest stack address that an active call may use, not just the current top.
  VMValue* limit = th->top;
  for (VMValue* o = th->stack; o < th->top; ++o) MarkValue(g, o);
  for (CallInfo* ci = th->ciBase; ci <= th->ci; ++ci)
    if (limit < ci->frameTop) limit = ci->frameTop;
  // Slots above top are not marked, so stale references there could point to freed objects after
  // the sweep. They are set to nil up to limit, within the stack's bounds.
  for (VMValue* o = th->top; o <= limit && o < th->stack + th->stackSize; ++o) SetNil(o);
  // Give back call records and stack that a deep recursion left behind.
  int ciUsed = static_cast<int>(th->ci - th->ciBase);
  // Halving only below a quarter leaves room to grow again: with 64 records and 15 in use, 32
  // remain.
  if (th->ciSize > 16 && ciUsed < th->ciSize / 4) VMReallocCallInfo(th, th->ciSize / 2);
  int stackUsed = static_cast<int>(limit - th->stack);
  if (th->stackSize >= 91 && stackUsed < th->stackSize / 4) VMReallocStack(th, th->stackSize / 2);
}

void PropagateMarks(VMState* L) {
  VMGlobalState* g = L->g;
  while (g->gray != nullptr) {
    GCObject* o = g->gray;
    switch (o->tt) {
      // The next link is read before the traversal, which may overwrite gclist when the table is
      // weak.
      case VT_TABLE: g->gray = static_cast<VMTable*>(o)->gclist; TraverseTable(L, static_cast<VMTable*>(o)); break;
      case VT_FUNCTION: g->gray = static_cast<VMClosure*>(o)->gclist; TraverseClosure(g, static_cast<VMClosure*>(o)); break;
      case VT_PROTO: g->gray = static_cast<Proto*>(o)->gclist; TraverseProto(g, static_cast<Proto*>(o)); break;
      case VT_THREAD: g->gray = static_cast<VMState*>(o)->gclist; TraverseThread(L, static_cast<VMState*>(o)); break;
      default: g->gray = nullptr; break;
    }
  }
}

bool IsDead(const VMValue* v) {
  // Strings count as values and are never removed from weak tables.
  return v->tt > VT_STRING && !(v->gc->marked & MARK_BIT);
}

void ClearValues(GCObject* list) {
  for (; list != nullptr; list = static_cast<VMTable*>(list)->gclist) {
    auto* t = static_cast<VMTable*>(list);
    for (int i = 0; i < t->sizeArray; ++i)
      if (IsDead(&t->array[i])) SetNil(&t->array[i]);
    for (int i = 0; i < TableNodeCount(t); ++i) {
      TableNode* n = t->node + i;
      if (n->val.tt != VT_NIL && IsDead(&n->val)) {
        SetNil(&n->val);
        // With its value gone the entry no longer protects the key, whose object may be freed by
        // the coming sweep.
        if (IsCollectable(&n->key)) n->key.tt = VT_DEADKEY;
      }
    }
  }
}

void ClearKeys(GCObject* list) {
  for (; list != nullptr; list = static_cast<VMTable*>(list)->gclist) {
    auto* t = static_cast<VMTable*>(list);
    for (int i = 0; i < TableNodeCount(t); ++i) {
      TableNode* n = t->node + i;
      // The tag test must come before IsDead, which would otherwise follow a dead key's pointer.
      if (n->val.tt != VT_NIL && n->key.tt != VT_DEADKEY && IsDead(&n->key)) {
        SetNil(&n->val);
        n->key.tt = VT_DEADKEY;
      }
    }
  }
}

const VMValue* GCMetamethod(VMState* L, VMTable* mt) { return VMFastMetamethod(L, mt, TM_GC); }

// Moves unreachable userdata with a finaliser to the due list.
size_t SeparateUserdata(VMState* L, bool all) {
  // Takes userdata that still have MARK_FINALIZE and a finaliser, and ignores the mark when all is
  // set. They are appended in list order and placed ahead of those already due, so the newest
  // userdata of a batch is finalised first. The result counts only the bytes queued by this call.
  VMGlobalState* g = L->g;
  size_t bytes = 0;
  GCObject* collected = nullptr;
  GCObject** lastCollected = &collected;
  GCObject** p = &g->rootUserdata;
  while (*p != nullptr) {
    GCObject* o = *p;
    auto* u = static_cast<VMUserdata*>(o);
    if ((!all && (o->marked & MARK_BIT)) || !(o->marked & MARK_FINALIZE)) {
      p = &o->next;
    } else if (GCMetamethod(L, u->metatable) == nullptr) {
      // Without a finaliser the bit is dropped, leaving an unmarked userdata with marked == 0,
      // which is the state SweepList frees.
      o->marked &= static_cast<uint8_t>(~MARK_FINALIZE);
      p = &o->next;
    } else {
      bytes += VMUserdata::DataOffset() + u->size;
      *p = o->next;
      o->next = nullptr;
      *lastCollected = o;
      lastCollected = &o->next;
    }
  }
  *lastCollected = g->finaliserDue;
  g->finaliserDue = collected;
  return bytes;
}

void SweepList(VMState* L, GCObject** p, bool all, uint8_t keepBits) {
  while (*p != nullptr) {
    GCObject* o = *p;
    // Any remaining bit counts as alive, not just MARK_BIT. For userdata this works because
    // SeparateUserdata has run first and left no dead one on the list with MARK_FINALIZE set.
    if (!all && o->marked != 0) {
      o->marked &= keepBits;
      p = &o->next;
    } else {
      *p = o->next;
      // The object is unlinked beforehand because FreeObject releases the memory without touching
      // any list.
      FreeObject(L, o);
    }
  }
}

}  // namespace

// The object starts unmarked, so it must be reachable from a root by the next collection or it
// will be swept.
void VMLinkObject(VMState* L, GCObject* o, int32_t tt) {
  VMGlobalState* g = L->g;
  o->next = g->rootObjects;
  g->rootObjects = o;
  o->tt = static_cast<uint8_t>(tt);
  o->marked = 0;
}

namespace {
// In line: a closure is made for every function expression a script runs.
__attribute__((always_inline)) inline VMClosure* NewClosure(VMState* L, int isC, int n) {
  auto* cl = static_cast<VMClosure*>(VMAllocObject(L, isC ? CClosureSize(n) : ScriptClosureSize(n)));
  VMLinkObject(L, cl, VT_FUNCTION);
  cl->isC = static_cast<uint8_t>(isC);
  // The count is stored in eight bits, so n must not exceed 255.
  cl->nupvalues = static_cast<uint8_t>(n);
  cl->plainFrameBytes = 0;
  cl->gclist = nullptr;
  cl->f = nullptr;
  cl->p = nullptr;
  SetNil(&cl->globals);
  return cl;
}
}  // namespace

VMClosure* NewScriptClosure(VMState* L, int n, const VMValue* globals) {
  VMClosure* cl = NewClosure(L, 0, n);
  cl->globals = *globals;
  // Null marks a slot not yet bound, which TraverseClosure skips.
  for (int i = 0; i < n; ++i) cl->upvals()[i] = nullptr;
  return cl;
}

VMClosure* NewCClosure(VMState* L, int n) {
  VMClosure* cl = NewClosure(L, 1, n);
  for (int i = 0; i < n; ++i) SetNil(&cl->cUpvalues()[i]);
  return cl;
}

Proto* NewProto(VMState* L) {
  auto* p = static_cast<Proto*>(VMAllocObject(L, sizeof(Proto)));
  VMLinkObject(L, p, VT_PROTO);
  p->k = nullptr;
  p->code = nullptr;
  p->p = nullptr;
  p->lineInfo = nullptr;
  p->locVars = nullptr;
  p->upvalueNames = nullptr;
  p->source = nullptr;
  // Null arrays with zero sizes let both TraverseProto and FreeProtoArrays handle a prototype that
  // was never filled.
  p->sizeK = p->sizeCode = p->sizeP = p->sizeLineInfo = p->sizeLocVars = p->sizeUpvalueNames = 0;
  p->lineDefined = 0;
  p->gclist = nullptr;
  p->nups = p->numParams = p->isVararg = p->maxStackSize = 0;
  return p;
}

namespace {
void FreeProtoArrays(VMState* L, Proto* p) {
  VMFreeVector(L, p->k, static_cast<size_t>(p->sizeK));
  VMFreeVector(L, p->code, static_cast<size_t>(p->sizeCode));
  VMFreeVector(L, p->p, static_cast<size_t>(p->sizeP));
  VMFreeVector(L, p->lineInfo, static_cast<size_t>(p->sizeLineInfo));
  VMFreeVector(L, p->locVars, static_cast<size_t>(p->sizeLocVars));
  VMFreeVector(L, p->upvalueNames, static_cast<size_t>(p->sizeUpvalueNames));
  p->k = nullptr;
  p->code = nullptr;
  p->p = nullptr;
  p->lineInfo = nullptr;
  p->locVars = nullptr;
  p->upvalueNames = nullptr;
  // Sizes are reset with the pointers, so a later traversal or second release finds empty arrays.
  p->sizeK = p->sizeCode = p->sizeP = p->sizeLineInfo = p->sizeLocVars = p->sizeUpvalueNames = 0;
}
}  // namespace

void ProtoReserve(VMState* L, Proto* p, int32_t constants, int32_t code, int32_t protos, int32_t lineInfo,
                  int32_t locVars, int32_t upvalueNames) {
  // Any earlier contents are dropped first, so calling this on a filled prototype replaces its
  // arrays.
  FreeProtoArrays(L, p);
  // Each array is counted as soon as it exists, so a failure part-way
  // leaves a prototype the collector can free.
  p->k = VMNewVector<VMValue>(L, static_cast<size_t>(constants));
  p->sizeK = constants;
  // Elements are set to nil or null because the collector may read them before the caller stores
  // real ones.
  for (int i = 0; i < constants; ++i) SetNil(&p->k[i]);
  p->code = VMNewVector<Instruction>(L, static_cast<size_t>(code));
  p->sizeCode = code;
  for (int i = 0; i < code; ++i) p->code[i] = 0;
  p->p = VMNewVector<Proto*>(L, static_cast<size_t>(protos));
  for (int i = 0; i < protos; ++i) p->p[i] = nullptr;
  p->sizeP = protos;
  p->lineInfo = VMNewVector<int32_t>(L, static_cast<size_t>(lineInfo));
  for (int i = 0; i < lineInfo; ++i) p->lineInfo[i] = 0;
  p->sizeLineInfo = lineInfo;
  p->locVars = VMNewVector<LocVar>(L, static_cast<size_t>(locVars));
  for (int i = 0; i < locVars; ++i) p->locVars[i] = LocVar{nullptr, 0, 0};
  p->sizeLocVars = locVars;
  p->upvalueNames = VMNewVector<VMString*>(L, static_cast<size_t>(upvalueNames));
  for (int i = 0; i < upvalueNames; ++i) p->upvalueNames[i] = nullptr;
  p->sizeUpvalueNames = upvalueNames;
}

VMUserdata* VMNewUdata(VMState* L, size_t size) {
  // Keeps the size within the 32-bit field. FreeObject rebuilds the block size from that field, so
  // a truncated value would report the wrong size.
  if (size >= 0xFFFFFF00u) VMError(L, ERR_MEM);
  auto* u = static_cast<VMUserdata*>(VMRealloc(L, nullptr, 0, VMUserdata::DataOffset() + size));
  u->tt = VT_USERDATA;
  // Marks the userdata as a candidate for finalising; the metatable is looked at only when it is
  // found dead.
  u->marked = MARK_FINALIZE;
  u->metatable = TableValue(&L->g->defaultMeta);
  u->size = static_cast<uint32_t>(size);
  u->next = L->g->rootUserdata;
  L->g->rootUserdata = u;
  return u;
}

// Returns the one upvalue shared by all closures that capture this slot. The thread's list is kept
// in descending stack order: with slots 9, 5 and 2 open, asking for 5 returns the existing one,
// while asking for 4 stops at 2 and links a new one between 5 and 2.
VMUpvalue* FindUpvalue(VMState* L, VMValue* level) {
  GCObject** pp = reinterpret_cast<GCObject**>(&L->openUpvalues);
  VMUpvalue* p;
  while ((p = static_cast<VMUpvalue*>(*pp)) != nullptr && p->v >= level) {
    if (p->v == level) return p;
    pp = &p->next;
  }
  auto* uv = static_cast<VMUpvalue*>(VMAllocObject(L, sizeof(VMUpvalue)));
  uv->tt = VT_UPVALUE;
  uv->marked = MARK_BIT;  // open upvalues are never swept
  uv->v = level;
  SetNil(&uv->value);
  uv->next = *pp;
  *pp = uv;
  return uv;
}

// Closes every upvalue at or above level. Thanks to the descending order it can stop at the first
// lower one: with 9, 5 and 2 open, level 5 closes 9 and 5.
void CloseUpvalues(VMState* L, VMValue* level) {
  VMUpvalue* p;
  while ((p = L->openUpvalues) != nullptr && p->v >= level) {
    // The value must be copied out before v is redirected to the upvalue's own field.
    p->value = *p->v;
    p->v = &p->value;
    // The list head moves on before VMLinkObject overwrites next. From then on the upvalue is an
    // ordinary object on rootObjects, unmarked and subject to sweeping.
    L->openUpvalues = static_cast<VMUpvalue*>(p->next);
    VMLinkObject(L, p, VT_UPVALUE);
  }
}

// Finds the n-th local, counted from 1, that is live at pc, relying on locVars being sorted by
// startPc. With a live over [0,10), b over [2,5) and c over [6,9), pc 7 and n 2 skip b and give c.
// Null means there is no such local or it has no name.
const char* GetLocalName(const Proto* p, int n, int pc) {
  for (int i = 0; i < p->sizeLocVars && p->locVars[i].startPc <= pc; ++i) {
    if (pc < p->locVars[i].endPc) {
      if (--n == 0) return p->locVars[i].name ? p->locVars[i].name->data() : nullptr;
    }
  }
  return nullptr;
}

void FreeObject(VMState* L, GCObject* o) {
  switch (o->tt) {
    case VT_STRING: {
      auto* s = static_cast<VMString*>(o);
      L->g->strt.count--;
      // The extra byte is for the terminator after the characters.
      VMFreeObject(L, s, sizeof(VMString) + s->len + 1);
      break;
    }
    case VT_TABLE: VMFreeTable(L, static_cast<VMTable*>(o)); break;
    case VT_FUNCTION: {
      auto* cl = static_cast<VMClosure*>(o);
      VMFreeObject(L, cl, cl->isC ? CClosureSize(cl->nupvalues) : ScriptClosureSize(cl->nupvalues));
      break;
    }
    case VT_PROTO: {
      auto* p = static_cast<Proto*>(o);
      FreeProtoArrays(L, p);
      VMFreeObject(L, p, sizeof(Proto));
      break;
    }
    case VT_UPVALUE: VMFreeObject(L, o, sizeof(VMUpvalue)); break;
    case VT_THREAD: VMFreeThread(L, static_cast<VMState*>(o)); break;
    case VT_USERDATA: {
      auto* u = static_cast<VMUserdata*>(o);
      VMRealloc(L, u, VMUserdata::DataOffset() + u->size, 0);
      break;
    }
    default: break;
  }
}

void SweepAll(VMState* L, int all) {
  VMGlobalState* g = L->g;
  // Userdata keep MARK_FINALIZE through the sweep, so that a later cycle can still find their
  // finaliser.
  constexpr uint8_t keepUserdata = static_cast<uint8_t>(~MARK_BIT);
  constexpr uint8_t keepOther = static_cast<uint8_t>(~(MARK_BIT | MARK_WEAKKEY | MARK_WEAKVALUE));
  SweepList(L, &g->rootUserdata, all, keepUserdata);
  // In a normal cycle the due list is left alone, as its userdata still await their finalisers.
  if (all) SweepList(L, &g->finaliserDue, true, 0);
  for (uint32_t i = 0; i < g->strt.size; ++i) SweepList(L, &g->strt.hash[i], all, keepOther);
  // Upvalues still open (closing a state) are owned by their thread.
  if (all) {
    for (VMUpvalue* uv = L->openUpvalues; uv != nullptr;) {
      auto* next = static_cast<VMUpvalue*>(uv->next);
      VMFreeObject(L, uv, sizeof(VMUpvalue));
      uv = next;
    }
    L->openUpvalues = nullptr;
  }
  SweepList(L, &g->rootObjects, all, keepOther);
}

// Only queues the userdata, whether reachable or not; CallFinalisers has to follow for the
// finalisers to run.
void SeparateAllUserdata(VMState* L) { SeparateUserdata(L, true); }

void CallFinalisers(VMState* L) {
  VMGlobalState* g = L->g;
  uint8_t oldAllowed = L->hooksAllowed;
  L->hooksAllowed = 0;
  // The destructor restores the hook setting on every way out of the scope, including an exception
  // from a finaliser.
  struct Restore {
    VMState* L;
    uint8_t allowed;
    ~Restore() { L->hooksAllowed = allowed; }
  } restore{L, oldAllowed};
  while (g->finaliserDue != nullptr) {
    GCObject* o = g->finaliserDue;
    auto* u = static_cast<VMUserdata*>(o);
    // The userdata goes back to rootUserdata before its finaliser runs, so the queue stays
    // consistent if the call fails or reenters this loop.
    g->finaliserDue = o->next;
    o->next = g->rootUserdata;
    g->rootUserdata = o;
    // Clearing MARK_FINALIZE makes the finaliser run once at most. The memory is released by a
    // later sweep, if the userdata is unreachable by then.
    o->marked &= static_cast<uint8_t>(~(MARK_BIT | MARK_FINALIZE));
    const VMValue* tm = GCMetamethod(L, u->metatable);
    if (tm != nullptr) {
      VMCheckStackRoom(L, 2);
      L->top[0] = *tm;
      SetObject(&L->top[1], u, VT_USERDATA);
      // The stack now holds the finaliser and its argument, so the function sits at top - 2; no
      // results are requested.
      L->top += 2;
      VMDoCall(L, L->top - 2, 0);
    }
  }
}

void VMCollectGarbage(VMState* L) {
  VMGlobalState* g = L->g;
  g->gray = nullptr;
  g->weakKeys = g->weakValues = g->weakBoth = nullptr;
  // The main thread is on no list, so no sweep clears its mark.
  g->mainThread->marked &= static_cast<uint8_t>(~MARK_BIT);
  MarkValue(g, &g->defaultMeta);
  MarkValue(g, &g->registry);
  MarkObject(g, g->mainThread);
  // The running coroutine may be referenced from nowhere else, so it is a root of its own.
  if (L != g->mainThread) MarkObject(g, L);
  PropagateMarks(L);
  // Weak values are cleared before the due userdata are marked again, so a finaliser cannot find
  // its dying object through a weak value.
  ClearValues(g->weakValues);
  ClearValues(g->weakBoth);
  size_t finaliserBytes = SeparateUserdata(L, false);
  for (GCObject* o = g->finaliserDue; o != nullptr; o = o->next) {
    // The due list is not swept, so an entry left from an earlier cycle may still carry its mark.
    // Without clearing it, MarkObject would return early and leave the metatable unmarked.
    o->marked &= static_cast<uint8_t>(~MARK_BIT);
    MarkObject(g, o);
  }
  // Everything the finalisers may need through the metatables has to survive this sweep.
  PropagateMarks(L);
  // Keys wait until after the second marking, so entries keyed by a userdata due for finalising
  // remain available to its finaliser.
  ClearKeys(g->weakKeys);
  ClearKeys(g->weakKeys);
  // The second marking may have reached weak tables that were not on the lists during the first
  // clearing.
  ClearValues(g->weakValues);
  ClearKeys(g->weakBoth);
  ClearValues(g->weakBoth);
  SweepAll(L, 0);
  // Halves a sparse string table: 100 strings in 512 buckets are below 128, so 256 buckets remain.
  if (g->strt.count < g->strt.size / 4 && g->strt.size > 64) VMResizeStringTable(L, g->strt.size / 2);
  if (g->bufferSize > 64) {
    size_t newSize = g->bufferSize / 2;
    g->buffer = static_cast<char*>(VMRealloc(L, g->buffer, g->bufferSize, newSize));
    g->bufferSize = newSize;
  }
  size_t twice = 2 * g->allocatedBytes;
  // The next collection is due at twice the memory now in use, less what waiting finalisers will
  // let go: 1000 bytes in use and 300 queued give 1700. The comparison keeps the unsigned
  // subtraction from wrapping.
  g->gcThreshold = twice > finaliserBytes ? twice - finaliserBytes : 0;
  g->finaliserBytes = finaliserBytes;
  // Finalisers run last because they execute script code, which may allocate and change objects
  // once marks and lists are settled.
  CallFinalisers(L);
}

}  // namespace ov
