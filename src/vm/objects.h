// The records of the virtual machine: collectable objects, the per-thread
// state and the shared global state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/opcodes.h"
#include "vm/vm.h"

namespace ov {

// Common head of every collectable object.
struct GCObject {
  GCObject* next;
  uint8_t tt;
  uint8_t marked;
};

// Mark bits.
inline constexpr uint8_t MARK_BIT = 1 << 0;
inline constexpr uint8_t MARK_FINALIZE = 1 << 1;  // userdata: finaliser not settled yet
inline constexpr uint8_t MARK_WEAKKEY = 1 << 1;   // tables during a collection
inline constexpr uint8_t MARK_WEAKVALUE = 1 << 2;
inline constexpr uint8_t MARK_FIXED = 1 << 4;

// A dead key of a weak table keeps its slot with this tag.
inline constexpr int32_t VT_DEADKEY = -1;

// Interned, immutable string; the bytes follow the record, NUL-terminated.
struct VMString : GCObject {
  uint8_t reserved;
  uint32_t hash;
  uint32_t len;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

struct VMTable;

struct VMUserdata : GCObject {
  VMTable* metatable;
  uint32_t size;
  void* data() { return reinterpret_cast<char*>(this) + DataOffset(); }
  static constexpr size_t DataOffset() { return (sizeof(VMUserdata) + 15) & ~size_t{15}; }
};

struct TableNode {
  VMValue key;
  VMValue val;
  TableNode* next;
};

struct VMTable : GCObject {
  uint8_t flags;      // bit e: metamethod event e known absent
  uint8_t log2Nodes;
  VMTable* metatable;
  VMValue* array;
  TableNode* node;
  TableNode* lastFree;
  GCObject* gclist;
  int32_t sizeArray;
};
inline int32_t TableNodeCount(const VMTable* t) { return 1 << t->log2Nodes; }

struct LocVar {
  VMString* name;
  int32_t startPc;
  int32_t endPc;
};

// A function prototype: what a chunk's function record loads into.
struct Proto : GCObject {
  VMValue* k;               // constants
  Instruction* code;
  Proto** p;                // nested prototypes
  int32_t* lineInfo;        // source line per instruction, or none
  LocVar* locVars;
  VMString** upvalueNames;
  VMString* source;         // or none
  int32_t sizeK;
  int32_t sizeCode;
  int32_t sizeP;
  int32_t sizeLineInfo;
  int32_t sizeLocVars;
  int32_t sizeUpvalueNames;
  int32_t lineDefined;
  GCObject* gclist;
  uint8_t nups;
  uint8_t numParams;
  uint8_t isVararg;
  uint8_t maxStackSize;
};

struct VMUpvalue : GCObject {
  VMValue* v;     // the stack slot while open, else `value`
  VMValue value;
};

struct VMClosure : GCObject {
  uint8_t isC;
  uint8_t nupvalues;
  // The bytes of registers a call instruction gives a script function with
  // a fixed parameter count; 0 sends every call of this closure (natives,
  // varargs) through the general call path.
  uint16_t plainFrameBytes;
  GCObject* gclist;
  VMCFunction f;    // native
  Proto* p;         // script
  VMValue globals;  // script
  // Followed by the bound values (native) or upvalue pointers (script).
  VMValue* cUpvalues() { return reinterpret_cast<VMValue*>(this + 1); }
  VMUpvalue** upvals() { return reinterpret_cast<VMUpvalue**>(this + 1); }
};
static_assert(sizeof(VMClosure) % 16 == 0);

// Frame states.
inline constexpr int32_t FRAME_C = 1;
// A script frame made by a call instruction: its return goes back into the
// interpreter loop running its caller rather than out of the loop.
inline constexpr int32_t FRAME_CALLED_BY_SCRIPT = 2;
// Set beside FRAME_CALLED_BY_SCRIPT when the calling instruction wants
// exactly one result, so a return of one value need not read that
// instruction to know where its value goes.
inline constexpr int32_t FRAME_ONE_RESULT = 4;
// Set when a closure made in a script frame keeps one of its registers:
// without it, a return has no open upvalue of its frame to close.
inline constexpr int32_t FRAME_OPEN_UPVALUES = 8;

struct CallInfo {
  VMValue* base;
  VMValue* frameTop;
  const Instruction* savedPc;
  int32_t frameState;
  int32_t tailCalls;
  // The constants of the frame's function less RK_CONSTANT values, as the
  // interpreter addresses them: set when the interpreter starts running the
  // frame, so a return to it reads one word instead of three in a row.
  uintptr_t constantsBiased;
};
static_assert(sizeof(CallInfo) == 40);

struct ProtectedFrame {
  ProtectedFrame* previous;
  int32_t code;
};

// Thrown by VMThrow, caught by the protected-call frames.
struct VMErrorException {
  int32_t code;
};

inline constexpr int GOSUB_STACK_SIZE = 4096;
struct GosubEntry {
  const Instruction* pc;
  const Proto* proto;  // the function the return address belongs to
};

struct VMGlobalState;

// The sanitizers see each object on its own, so they can still tell a use
// after free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_POOL_OBJECTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OV_POOL_OBJECTS 0
#endif
#endif
#ifndef OV_POOL_OBJECTS
#define OV_POOL_OBJECTS 1
#endif

// Small collectable objects (closures, upvalues, table records, short
// strings, prototypes) come from free lists of 16-byte size classes carved
// out of 16 KiB blocks, all freed when the state closes.
inline constexpr size_t SMALL_OBJECT_GRAIN = 16;
inline constexpr size_t SMALL_OBJECT_LIMIT = 256;
inline constexpr size_t SMALL_OBJECT_BLOCK = 16384;
struct SmallObjectPool {
  void* freeList[SMALL_OBJECT_LIMIT / SMALL_OBJECT_GRAIN];
  void* blocks;  // each block's first word links the next
  char* next;    // unused part of the newest block
  char* end;
};

struct VMState : GCObject {
  VMValue* top;
  VMValue* base;
  VMGlobalState* g;
  CallInfo* ci;
  VMValue* stackLimit;
  VMValue* stack;
  int32_t stackSize;
  CallInfo* ciEnd;
  CallInfo* ciBase;
  uint16_t ciSize;
  uint16_t nativeDepth;
  uint8_t hookMask;
  uint8_t hooksAllowed;
  uint8_t hooksStarted;
  // The frame state from which a return of one value takes its short way:
  // FRAME_CALLED_BY_SCRIPT | FRAME_ONE_RESULT, or none (-1) while a return
  // hook is set. One compare then serves for the frame and the hook.
  int32_t plainReturnState;
  int32_t hookCountStart;
  int32_t hookCountLeft;
  VMHookFn hook;
  VMValue globals;
  VMUpvalue* openUpvalues;
  GCObject* gclist;
  ProtectedFrame* errorFrame;
  ptrdiff_t errorFunction;
};

// Metamethod events in their fixed order.
enum TagMethod : int {
  TM_INDEX = 0,
  TM_NEWINDEX,
  TM_GC,
  TM_MODE,
  TM_EQ,
  TM_ADD,
  TM_SUB,
  TM_MUL,
  TM_DIV,
  TM_DIVINT,
  TM_MOD,
  TM_LSH,
  TM_RSH,
  TM_OR,
  TM_AND,
  TM_XOR,
  TM_POW,
  TM_UNM,
  TM_NOT,
  TM_LT,
  TM_LE,
  TM_CONCAT,
  TM_CALL,
  TM_N
};

struct VMStringTable {
  GCObject** hash;
  uint32_t count;
  uint32_t size;
};

struct VMGlobalState {
  VMStringTable strt;
  GCObject* rootObjects;
  GCObject* rootUserdata;
  GCObject* finaliserDue;
  char* buffer;
  size_t bufferSize;
  size_t gcThreshold;
  size_t allocatedBytes;
  int (*panic)(VMState* L);
  VMValue registry;
  VMValue defaultMeta;
  VMState* mainThread;
  TableNode dummyNode;
  VMString* tmName[TM_N];
  VMString* nextName;  // "next", read by VOP_ITERPREP
  // Lists of weak tables during a collection.
  GCObject* weakKeys;
  GCObject* weakValues;
  GCObject* weakBoth;
  GCObject* gray;
  size_t finaliserBytes;
  SmallObjectPool pool;
  // Label return stack of the whole VM.
  uint32_t gosubCount;
  GosubEntry gosub[GOSUB_STACK_SIZE];
};

// Limits.
inline constexpr int INITIAL_STACK = 45;
inline constexpr int STACK_HEADROOM = 5;
inline constexpr int STACK_EXTRA = 6;  // stackLimit = stack + size - 6
inline constexpr int CHECKSTACK_LIMIT = 2048;
inline constexpr int INITIAL_CALLINFO = 8;
inline constexpr int CALLINFO_LIMIT = 4096;
inline constexpr int NATIVE_DEPTH_LIMIT = 200;
inline constexpr int NATIVE_DEPTH_HARD = 224;
inline constexpr int STRING_TABLE_START = 32;
inline constexpr int TABLE_MAX_LOG2 = 24;
inline constexpr int METAMETHOD_DEPTH = 100;

}  // namespace ov
