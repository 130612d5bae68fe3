// Command registration, constants, labels, registry fields, references,
// table sizes, userdata type tags and the string buffer. Names visible to
// scripts are lower-cased here, on registration and on lookup.
#include <cstring>
#include <string>

#include "vm/vm_internal.h"

namespace ov {

namespace {

// Keys of three registry tables. Constants and user constants are filled by RegisterConstants; the
// labels table is only read here, by GetLabelPC.
constexpr const char* kConstants = "constants";
constexpr const char* kUserConstants = "userconstants";
constexpr const char* kLabels = "labels";
constexpr int kSizesSlot = 2;  // registry slot of the table-size table
// Slot 1 of a reference table holds the most recently freed reference, and each freed slot holds
// the one freed before it.
constexpr int kFreeListSlot = 1;

// Start-up lowers some thousand names: those that fit are lowered on the
// stack rather than in a string of their own.
void PushLowerName(VMState* L, const char* name) {
  const size_t length = std::strlen(name);
  char buffer[128];
  std::string long_name;
  char* lower = buffer;
  // The strict comparison leaves room for the terminating NUL, so names of up to 127 bytes use the
  // stack buffer.
  if (length < sizeof buffer) {
    std::memcpy(buffer, name, length + 1);
  } else {
    long_name.assign(name, length);
    lower = long_name.data();
  }
  VMHooks().toLower(lower);
  // The hook gets only a pointer and works in place, so the length is measured again after it has
  // run.
  VMPushLString(L, lower, std::strlen(lower));
}

// Turns an index relative to the top into one that stays valid while more values are pushed: with
// five values on the stack, -1 becomes 5. Positive and pseudo indexes pass through unchanged.
int AbsIndex(VMState* L, int idx) { return idx > 0 || idx <= PSEUDO_REGISTRY ? idx : VMGetTop(L) + idx + 1; }

// Pushes registry[name], creating an empty table there when it is nil.
void PushRegistryTable(VMState* L, const char* name) {
  VMPushString(L, name);
  VMRawGet(L, PSEUDO_REGISTRY);
  if (VMGetType(L, -1) != VT_NIL) return;
  VMPop(L, 1);
  VMNewTable(L);
  VMPushString(L, name);
  // The store consumes the key and this copy, which leaves the new table itself on the stack for
  // the caller.
  VMPushValue(L, -2);
  VMRawSet(L, PSEUDO_REGISTRY);
}

// Pushes the weak-keyed table of explicit sizes.
void PushSizesTable(VMState* L) {
  VMRawGetI(L, PSEUDO_REGISTRY, kSizesSlot);
  if (VMGetType(L, -1) == VT_TABLE) return;
  VMPop(L, 1);
  VMNewTable(L);
  VMPushValue(L, -1);
  // The table serves as its own metatable, so the weak-key mode set below applies to itself.
  // Recording a size therefore does not keep the measured table alive.
  VMSetMetatable(L, -2);
  VMPushLiteral(L, "__mode");
  VMPushLiteral(L, "k");
  VMRawSet(L, -3);
  VMPushValue(L, -1);
  VMRawSetI(L, PSEUDO_REGISTRY, kSizesSlot);
}

// Merges the topmost pieces so that few stay on the stack and long ones are not copied again for
// each short addition. A piece is taken in while the text gathered above it is longer, or while
// nine or more pieces would remain below. Lengths 100, 30, 20, 25 with 25 on top gather 45, then
// 75, and stop at 100, leaving two pieces. The pieces must be the topmost stack values.
void BufAdjustStack(VMBuffer* b) {
  if (b->pieces <= 1) return;
  VMState* L = b->L;
  int toget = 1;
  size_t topLength = VMStrLen(L, -1);
  do {
    size_t l = VMStrLen(L, -(toget + 1));
    if (b->pieces - toget >= 9 || topLength > l) {
      topLength += l;
      ++toget;
    } else {
      break;
    }
  } while (toget < b->pieces);
  VMConcat(L, toget);
  b->pieces = b->pieces - toget + 1;
}

// Pushes the buffer space as one more piece; false when it was empty.
bool BufFlush(VMBuffer* b) {
  size_t l = static_cast<size_t>(b->p - b->buffer);
  if (l == 0) return false;
  VMPushLString(b->L, b->buffer, l);
  b->p = b->buffer;
  b->pieces++;
  return true;
}

}  // namespace

// Expects nup shared upvalues on top of the stack and, when libName is null, the target table just
// below them. On success the upvalues are popped and the table stays on top; a return of 0 leaves
// the stack as it was. Command names are lowered, but libName is used as given.
int RegisterCommands(VMState* L, const char* libName, const CommandEntry* commands, int nup) {
  if (commands == nullptr || commands->name == nullptr) return 0;
  const CommandEntry* e = commands;
  while (e->name != nullptr && e->func == nullptr) ++e;
  // A list without a single function ends here, before a library table could be created for it.
  if (e->name == nullptr) return 0;
  if (libName != nullptr) {
    VMPushString(L, libName);
    VMGetTable(L, PSEUDO_GLOBALS);
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      VMNewTable(L);
      VMPushString(L, libName);
      VMPushValue(L, -2);
      VMSetTable(L, PSEUDO_GLOBALS);
    }
    // Moves the library table below the upvalues, giving the same layout as when the caller
    // supplies the table.
    VMInsert(L, -(nup + 1));
  }
  for (; e->name != nullptr; ++e) {
    if (e->func == nullptr) continue;
    PushLowerName(L, e->name);
    // The index stays constant because each push moves the next upvalue to the same distance from
    // the top. With nup 2 it is -3: first the lower upvalue, then the upper one.
    for (int i = 0; i < nup; ++i) VMPushValue(L, -(nup + 1));
    VMPushCClosure(L, e->func, nup);
    // Above the table lie nup upvalues, the name and the closure, hence the offset of nup + 3.
    VMSetTable(L, -(nup + 3));
  }
  VMPop(L, nup);
  return 1;
}

void RegisterConstants(VMState* L, const ConstantEntry* constants, int userFlag) {
  PushRegistryTable(L, userFlag ? kUserConstants : kConstants);
  for (const ConstantEntry* c = constants; c != nullptr && c->name != nullptr; ++c) {
    PushLowerName(L, c->name);
    if (c->str != nullptr)
      VMPushString(L, c->str);
    else
      VMPushNumber(L, c->num);
    VMSetTable(L, -3);
  }
  VMPop(L, 1);
}

// Returns 1 for any value that is not nil. A number clears *outText, so the caller can tell it
// from text; a string leaves *outNum untouched.
int LookupConstantIn(VMState* L, const char* name, const char** outText, double* outNum, const char* tableName) {
  int top = VMGetTop(L);
  VMPushString(L, tableName);
  VMRawGet(L, PSEUDO_REGISTRY);
  if (VMGetType(L, -1) != VT_TABLE) {
    VMSetTop(L, top);
    return 0;
  }
  PushLowerName(L, name);
  VMGetTable(L, -2);
  int result = 1;
  switch (VMGetType(L, -1)) {
    case VT_NUMBER:
      if (outText != nullptr) *outText = nullptr;
      if (outNum != nullptr) *outNum = VMToNumber(L, -1);
      break;
    case VT_STRING:
      // The pointer is used after the stack is reset, so it relies on the constants table still
      // holding the string.
      if (outText != nullptr) *outText = VMToString(L, -1);
      break;
    case VT_NIL: result = 0; break;
    default: break;
  }
  VMSetTop(L, top);
  return result;
}

int LookupConstant(VMState* L, const char* name, const char** outText, double* outNum) {
  // The first table wins: a user constant of the same name is found only when this lookup fails.
  if (LookupConstantIn(L, name, outText, outNum, kConstants)) return 1;
  return LookupConstantIn(L, name, outText, outNum, kUserConstants);
}

// Gives -1 when the labels table is absent, the label is unknown or its entry is not a number.
int32_t GetLabelPC(VMState* L, const char* name) {
  int top = VMGetTop(L);
  VMPushString(L, kLabels);
  VMRawGet(L, PSEUDO_REGISTRY);
  int32_t pc = -1;
  if (VMGetType(L, -1) == VT_TABLE) {
    PushLowerName(L, name);
    VMRawGet(L, -2);
    if (VMGetType(L, -1) == VT_NUMBER) pc = NumberToInt32(VMToNumber(L, -1));
  }
  VMSetTop(L, top);
  return pc;
}

void SetRegistryNumber(VMState* L, const char* key, double value) {
  VMPushString(L, key);
  VMPushNumber(L, value);
  VMSetTable(L, PSEUDO_REGISTRY);
}

void SetRegistryString(VMState* L, const char* key, const char* value) {
  VMPushString(L, key);
  VMPushString(L, value);
  VMSetTable(L, PSEUDO_REGISTRY);
}

void SetRegistryPointer(VMState* L, const char* key, void* value) {
  VMPushString(L, key);
  VMPushLightUserdata(L, value);
  VMSetTable(L, PSEUDO_REGISTRY);
}

// A missing or non-numeric field reads as 0, indistinguishable from a stored 0.
double GetRegistryNumber(VMState* L, const char* key) {
  PushRegistryField(L, key);
  double v = VMGetType(L, -1) == VT_NUMBER ? VMToNumber(L, -1) : 0;
  VMPop(L, 1);
  return v;
}

const char* GetRegistryString(VMState* L, const char* key) {
  PushRegistryField(L, key);
  const char* s = VMGetType(L, -1) == VT_STRING ? VMToString(L, -1) : nullptr;
  VMPop(L, 1);
  return s;
}

void* GetRegistryPointer(VMState* L, const char* key) {
  PushRegistryField(L, key);
  void* p = VMGetType(L, -1) == VT_LIGHTUSERDATA ? VMToUserdata(L, -1) : nullptr;
  VMPop(L, 1);
  return p;
}

void PushRegistryField(VMState* L, const char* key) {
  VMPushString(L, key);
  VMGetTable(L, PSEUDO_REGISTRY);
}

// Links both ways, name to metatable and metatable to name. Returns 1 with the new table on the
// stack, or 0 with nothing pushed when the name is already taken.
int NewMetatable(VMState* L, const char* typeName) {
  PushRegistryField(L, typeName);
  if (VMGetType(L, -1) != VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  VMPop(L, 1);
  VMNewTable(L);
  VMPushString(L, typeName);
  VMPushValue(L, -2);
  VMRawSet(L, PSEUDO_REGISTRY);
  VMPushValue(L, -1);
  VMPushString(L, typeName);
  VMRawSet(L, PSEUDO_REGISTRY);
  return 1;
}

void* CheckUdataType(VMState* L, int idx, const char* typeName) {
  idx = AbsIndex(L, idx);
  if (!VMGetMetatable(L, idx)) return nullptr;
  PushRegistryField(L, typeName);
  // The type is recognised by identity: the value's metatable must be the very table registered
  // under typeName. Light userdata is refused even then.
  void* p = VMRawEqual(L, -1, -2) && VMGetType(L, idx) == VT_USERDATA ? VMToUserdata(L, idx) : nullptr;
  VMPop(L, 2);
  return p;
}

// On success only the field is left on the stack; on failure nothing is.
int GetMetaField(VMState* L, int idx, const char* field) {
  if (!VMGetMetatable(L, idx)) return 0;
  VMPushString(L, field);
  VMRawGet(L, -2);
  if (VMGetType(L, -1) == VT_NIL) {
    VMPop(L, 2);
    return 0;
  }
  VMRemove(L, -2);
  return 1;
}

int CallMeta(VMState* L, int idx, const char* field) {
  idx = AbsIndex(L, idx);
  if (!GetMetaField(L, idx, field)) return 0;
  VMPushValue(L, idx);
  VMCall(L, 1, 1);
  return 1;
}

int FindStringInList(const char* text, const char* const* list) {
  for (int i = 0; list[i] != nullptr; ++i)
    if (std::strcmp(list[i], text) == 0) return i;
  return -1;
}

// Stores the value on top of the stack and returns its slot, reusing freed slots first. After
// releasing 3 and then 5, slot 1 holds 5 and slot 5 holds 3, so the next calls return 5 and then
// 3. Nil takes no slot and gives -1.
int VMRef(VMState* L, int tableIdx) {
  tableIdx = AbsIndex(L, tableIdx);
  if (VMGetType(L, -1) == VT_NIL) {
    VMPop(L, 1);
    return -1;
  }
  VMRawGetI(L, tableIdx, kFreeListSlot);
  int ref = NumberToInt32(VMToNumber(L, -1));
  VMPop(L, 1);
  if (ref != 0) {
    VMRawGetI(L, tableIdx, ref);
    VMRawSetI(L, tableIdx, kFreeListSlot);
  } else {
    ref = VMGetN(L, tableIdx) + 1;
    // Slots 1 and 2 are kept out of use as references: slot 1 heads the free list, and in the
    // registry slot 2 holds the sizes table.
    if (ref < 3) ref = 3;
    VMSetN(L, tableIdx, ref);
  }
  VMRawSetI(L, tableIdx, ref);
  return ref;
}

void VMUnref(VMState* L, int tableIdx, int ref) {
  if (ref < 0) return;
  tableIdx = AbsIndex(L, tableIdx);
  // The old head must go into the freed slot before slot 1 is overwritten, or the rest of the list
  // is lost. Release each reference once: a second release in a row links the slot to itself, and
  // it would be handed out repeatedly.
  VMRawGetI(L, tableIdx, kFreeListSlot);
  VMRawSetI(L, tableIdx, ref);
  VMPushNumber(L, ref);
  VMRawSetI(L, tableIdx, kFreeListSlot);
}

// Takes the size from a non-negative field "n", then from the sizes table, and finally by counting
// up to the first nil, so a table with slots 1, 2 and 4 filled counts as 2.
int VMGetN(VMState* L, int tableIdx) {
  tableIdx = AbsIndex(L, tableIdx);
  VMPushLiteral(L, "n");
  VMRawGet(L, tableIdx);
  if (VMGetType(L, -1) == VT_NUMBER && VMToNumber(L, -1) >= 0) {
    int n = NumberToInt32(VMToNumber(L, -1));
    VMPop(L, 1);
    return n;
  }
  VMPop(L, 1);
  PushSizesTable(L);
  VMPushValue(L, tableIdx);
  VMRawGet(L, -2);
  if (VMGetType(L, -1) == VT_NUMBER && VMToNumber(L, -1) >= 0) {
    int n = NumberToInt32(VMToNumber(L, -1));
    VMPop(L, 2);
    return n;
  }
  VMPop(L, 2);
  int n = 0;
  for (;; ++n) {
    VMRawGetI(L, tableIdx, n + 1);
    bool isNil = VMGetType(L, -1) == VT_NIL;
    VMPop(L, 1);
    if (isNil) break;
  }
  return n;
}

void VMSetN(VMState* L, int tableIdx, int n) {
  tableIdx = AbsIndex(L, tableIdx);
  VMPushLiteral(L, "n");
  VMRawGet(L, tableIdx);
  bool hasField = VMGetType(L, -1) == VT_NUMBER;
  VMPop(L, 1);
  // Only a table that already has a numeric "n" gets it updated; for others the size is kept
  // aside, so no new key appears in them.
  if (hasField) {
    VMPushLiteral(L, "n");
    VMPushNumber(L, n);
    VMRawSet(L, tableIdx);
    return;
  }
  PushSizesTable(L);
  VMPushValue(L, tableIdx);
  VMPushNumber(L, n);
  VMRawSet(L, -3);
  VMPop(L, 1);
}

// ----- string buffer ---------------------------------------------------------

void BufInit(VMState* L, VMBuffer* b) {
  b->L = L;
  b->p = b->buffer;
  b->pieces = 0;
}

// On return the whole buffer is free and the write position is at its start.
char* BufPrepare(VMBuffer* b) {
  if (BufFlush(b)) BufAdjustStack(b);
  return b->buffer;
}

void BufAddLString(VMBuffer* b, const char* s, size_t len) {
  while (len > 0) {
    size_t room = static_cast<size_t>(b->buffer + VM_BUFFER_SIZE - b->p);
    if (room == 0) {
      BufPrepare(b);
      continue;
    }
    size_t n = len < room ? len : room;
    std::memcpy(b->p, s, n);
    b->p += n;
    s += n;
    len -= n;
  }
}

void BufAddString(VMBuffer* b, const char* s) { BufAddLString(b, s, std::strlen(s)); }

// Consumes the value on top of the stack. Text that fits is copied into the buffer before the pop;
// otherwise the buffered text goes beneath the value to keep the order.
void BufAddValue(VMBuffer* b) {
  VMState* L = b->L;
  size_t len = 0;
  const char* s = VMToString(L, -1);
  if (s != nullptr) len = VMStrLen(L, -1);
  size_t room = static_cast<size_t>(b->buffer + VM_BUFFER_SIZE - b->p);
  if (s != nullptr && len <= room) {
    std::memcpy(b->p, s, len);
    b->p += len;
    VMPop(L, 1);
    return;
  }
  // The value stays on the stack as a piece after the flushed contents.
  if (BufFlush(b)) VMInsert(L, -2);
  b->pieces++;
  BufAdjustStack(b);
}

void BufPushResult(VMBuffer* b) {
  BufFlush(b);
  VMConcat(b->L, b->pieces);
  // The joined string is now the only piece.
  b->pieces = 1;
}

}  // namespace ov
