// The interface through which command handlers, the start-up, the argument
// helpers and plugins work on script values: a stack of values per call,
// addressed by index, plus command registration, constants, labels and the
// argument checks.
//
// Index convention: 1 is the first argument of the running function, n the
// n-th; -1 the top value, -n the n-th from the top; 0 is never valid. The
// pseudo-indices below address the registry, the globals table and the values
// bound to the running native closure.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/error_codes.h"

namespace ov {

struct VMState;
struct GCObject;
struct Proto;
struct DebugRecord;

// A command handler: receives the state and answers the number of results it
// pushed (0..999), an ERR_ code (1000 and up), or -1/-2 for a label jump.
using VMCFunction = int32_t (*)(VMState*);

// Type tags of script values.
enum VMType : int32_t {
  VT_NONE = -1,  // "no value": an index beyond the top
  VT_NIL = 0,
  VT_BOOLEAN = 1,
  VT_LIGHTUSERDATA = 2,
  VT_NUMBER = 3,
  VT_STRING = 4,
  VT_TABLE = 5,
  VT_FUNCTION = 6,
  VT_USERDATA = 7,
  VT_THREAD = 8,
  VT_PROTO = 9,    // internal
  VT_UPVALUE = 10, // internal
};

// A script value: type tag and an 8-byte payload.
struct VMValue {
  int32_t tt;
  union {
    GCObject* gc;
    void* p;
    double n;
    int32_t b;
  };
};
static_assert(sizeof(VMValue) == 16);

inline constexpr int PSEUDO_REGISTRY = -10000;
inline constexpr int PSEUDO_GLOBALS = -10001;
// The n-th value (from 1) bound to the running native closure.
constexpr int VMUpvalueIndex(int n) { return PSEUDO_GLOBALS - n; }
inline constexpr int ALL_RESULTS = -1;
// Room a native function may use on entry without asking VMCheckStack.
inline constexpr int MIN_NATIVE_FRAME = 20;

// Label jump answers of a command handler.
inline constexpr int32_t LABEL_JUMP_AFTER = -1;   // return after the call
inline constexpr int32_t LABEL_JUMP_BEFORE = -2;  // return to the instruction before it

// ---------------------------------------------------------------------------
// Process-wide words shared by the interpreter, the error path and the player.
namespace detail {
extern volatile int32_t abortFlagWord;
}
// Set: every interpreter run stops at its next instruction. Read it here;
// set and clear it only with VMSetAbortFlag, which also raises the attention
// word that the interpreter reads before each instruction.
inline const volatile int32_t& AbortFlag = detail::abortFlagWord;
void VMSetAbortFlag(int32_t on);
extern int32_t ErrorInProgress;         // set by the first throw of the run
extern int32_t LastErrorCode;           // last code raised through RaiseError; reset per command call
extern int32_t TraceCalls;              // print each command call
extern int32_t ErrorLine;               // line of the last error, -1 none
extern int32_t CallInstructionIndex;    // instruction index after the running call, from the entry pc
extern int32_t LabelJumpOffset;         // set by a handler before it answers -1/-2

// ---------------------------------------------------------------------------
// What the VM needs of the rest of the player. The start-up fills this record;
// the defaults work without the rest of the player (unit tests).
struct VMHostHooks {
  // Records the running function's name and line for the error report.
  void (*updateFunctionName)(VMState* L);
  // Raises a code a command handler answered at the calling script line; may
  // return (the script then goes on) or throw.
  int32_t (*raiseError)(VMState* L, int32_t code);
  // The script's error handler: called with a command's error code when one
  // is registered and may run; answers the replacement result (0 when it
  // handled the error). Null: no handler.
  int32_t (*errorHandler)(VMState* L, int32_t code);
  // Plugin command hooks: answer 1 and store the result when a hook took the call.
  int (*pluginCommandHook)(VMState* L, VMCFunction fn, int32_t* result);
  // Tells an active plugin command hook about an error being thrown.
  int (*forwardErrorToPluginHook)(VMState* L, int32_t code);
  // Error-argument text and number used by the next message.
  void (*setErrorString)(const char* text);
  void (*setErrorNumber)(long number);
  // Lower-cases a NUL-terminated name in place (registration and lookup).
  void (*toLower)(char* text);
  // Case-insensitive comparison (difference of the upper-case values).
  int (*compareNoCase)(const char* a, const char* b);
  // Console output of the call trace.
  void (*print)(const char* text);
  // The handler of the command that reads the last error code (it does not
  // reset that code); null when none.
  VMCFunction lastErrorReader;
};
VMHostHooks& VMHooks();
// Restores every hook to its default.
void VMResetHooks();
// Error-argument text and number as stored by the default hooks.
const char* VMDefaultErrorString();
long VMDefaultErrorNumber();

// ---------------------------------------------------------------------------
// State
VMState* VMOpen();
void VMClose(VMState* L);
VMState* VMNewThread(VMState* L);

// Errors: raise an ERR_ code. VMError records the line and the running
// function's name first. Both unwind with a C++ exception to the innermost
// protected call; without one the process ends with status 1.
[[noreturn]] void VMError(VMState* L, int32_t code);
[[noreturn]] void VMThrow(VMState* L, int32_t code);

// Index resolution and stack
VMValue* VMIndexToValue(VMState* L, int idx);
VMValue* VMIndexAcceptable(VMState* L, int idx);
VMValue* VMNegIndexSlot(VMState* L, int idx);
int VMGetTop(VMState* L);
void VMSetTop(VMState* L, int idx);
void VMPushValue(VMState* L, int idx);
void VMRemove(VMState* L, int idx);
void VMInsert(VMState* L, int idx);
void VMReplace(VMState* L, int idx);
int VMCheckStack(VMState* L, int n);
int VMPushUpvalues(VMState* L);
inline void VMPop(VMState* L, int n) { VMSetTop(L, -n - 1); }

// Inspection and conversion
int VMGetType(VMState* L, int idx);
const char* VMTypeName(VMState* L, int tag);
int VMIsNumber(VMState* L, int idx);
int VMIsString(VMState* L, int idx);
int VMIsCFunction(VMState* L, int idx);
int VMIsUserdata(VMState* L, int idx);
double VMToNumber(VMState* L, int idx);
int VMToBoolean(VMState* L, int idx);
const char* VMToString(VMState* L, int idx);
size_t VMStrLen(VMState* L, int idx);
VMCFunction VMToCFunction(VMState* L, int idx);
void* VMToUserdata(VMState* L, int idx);
VMState* VMToThread(VMState* L, int idx);
const void* VMToPointer(VMState* L, int idx);
int VMEqual(VMState* L, int idx1, int idx2);
int VMRawEqual(VMState* L, int idx1, int idx2);
int VMLessThan(VMState* L, int idx1, int idx2, int caseSensitive);

// Pushing
void VMPushNil(VMState* L);
void VMPushNumber(VMState* L, double n);
void VMPushBoolean(VMState* L, int b);
void VMPushLightUserdata(VMState* L, void* p);
void VMPushLString(VMState* L, const char* s, size_t len);
// The same for a text that may be too large for the memory left: 0 when it
// was pushed, ERR_MEM with nothing pushed when it cannot be held, so that a
// command answers the error (which the script may handle) instead of the run
// ending where the allocation failed.
int32_t VMTryPushLString(VMState* L, const char* s, size_t len);
void VMPushString(VMState* L, const char* s);
void VMPushLiteral(VMState* L, const char* s);
const char* VMPushFString(VMState* L, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* VMPushVFString(VMState* L, const char* fmt, va_list args);
void VMPushCClosure(VMState* L, VMCFunction fn, int n);
inline void VMPushCFunction(VMState* L, VMCFunction fn) { VMPushCClosure(L, fn, 0); }
void VMNewTable(VMState* L);
void VMNewTableNoGC(VMState* L);
void VMCreateTable(VMState* L, int arraySize, int log2HashSize);
void* VMNewUserdata(VMState* L, size_t size);
void VMConcat(VMState* L, int n);

// Tables and metatables
void VMGetTable(VMState* L, int idx);
void VMRawGet(VMState* L, int idx);
void VMRawGetI(VMState* L, int idx, int n);
void VMSetTable(VMState* L, int idx);
void VMRawSet(VMState* L, int idx);
void VMRawSetI(VMState* L, int idx, int n);
int VMNext(VMState* L, int idx);
int VMGetMetatable(VMState* L, int idx);
int VMSetMetatable(VMState* L, int idx);
void VMGetFEnv(VMState* L, int idx);
int VMSetFEnv(VMState* L, int idx);
const char* VMGetUpvalue(VMState* L, int funcIdx, int n);
const char* VMSetUpvalue(VMState* L, int funcIdx, int n);

// Calls and chunks. The reader answers the next block of a chunk (none or
// size 0 at the end); the writer answers 0 when the bytes were written.
using ChunkReaderFn = const char* (*)(VMState* L, void* data, size_t* size);
using ChunkWriterFn = int32_t (*)(VMState* L, const void* bytes, size_t size, void* data);
int32_t VMCall(VMState* L, int nargs, int nresults);
int32_t VMPCall(VMState* L, int nargs, int nresults, int errFunc);
int32_t VMLoad(VMState* L, ChunkReaderFn reader, void* data, const char* chunkName);
int32_t VMDumpFunction(VMState* L, int idx, ChunkWriterFn writer, void* data);

// Memory (kilobytes)
uint32_t VMGetGCThreshold(VMState* L);
uint32_t VMGetGCCount(VMState* L);
void VMSetGCThreshold(VMState* L, uint32_t kb);

// ---------------------------------------------------------------------------
// Command registration, constants and labels

struct CommandEntry {
  const char* name;  // none ends the table
  VMCFunction func;
};
struct ConstantEntry {
  const char* name;  // none ends the table
  const char* str;   // a string constant, or none for a number
  double num;
};

int RegisterCommands(VMState* L, const char* libName, const CommandEntry* commands, int nup);
void RegisterConstants(VMState* L, const ConstantEntry* constants, int userFlag);
int LookupConstantIn(VMState* L, const char* name, const char** outText, double* outNum,
                     const char* tableName);
int LookupConstant(VMState* L, const char* name, const char** outText, double* outNum);
int32_t GetLabelPC(VMState* L, const char* name);

void SetRegistryNumber(VMState* L, const char* key, double value);
void SetRegistryString(VMState* L, const char* key, const char* value);
void SetRegistryPointer(VMState* L, const char* key, void* value);
double GetRegistryNumber(VMState* L, const char* key);
const char* GetRegistryString(VMState* L, const char* key);
void* GetRegistryPointer(VMState* L, const char* key);
void PushRegistryField(VMState* L, const char* key);
int NewMetatable(VMState* L, const char* typeName);
void* CheckUdataType(VMState* L, int idx, const char* typeName);
int GetMetaField(VMState* L, int idx, const char* field);
int CallMeta(VMState* L, int idx, const char* field);
int FindStringInList(const char* text, const char* const* list);
int VMRef(VMState* L, int tableIdx);
void VMUnref(VMState* L, int tableIdx, int ref);
int VMGetN(VMState* L, int tableIdx);
void VMSetN(VMState* L, int tableIdx, int n);

inline constexpr int VM_BUFFER_SIZE = 1024;
struct VMBuffer {
  char* p;     // write position in `buffer`
  int pieces;  // pieces already on the stack
  VMState* L;
  char buffer[VM_BUFFER_SIZE];
};
void BufInit(VMState* L, VMBuffer* b);
char* BufPrepare(VMBuffer* b);
void BufAddLString(VMBuffer* b, const char* s, size_t len);
void BufAddString(VMBuffer* b, const char* s);
void BufAddValue(VMBuffer* b);
void BufPushResult(VMBuffer* b);

// ---------------------------------------------------------------------------
// Argument checks. Each raises its ERR_ code (naming the argument position or
// the option-table field) and never returns with a bad argument.

// Doubles to 32-bit integers without undefined behaviour: truncation toward
// zero saturating at the int32 range, NaN giving -2147483648.
inline int32_t NumberToInt32(double x) {
  if (x >= 2147483647.0) return 2147483647;
  if (x > -2147483648.0) return static_cast<int32_t>(x);
  return -2147483647 - 1;  // below the range, and NaN
}
// Unsigned 32-bit conversion of the bit operations: negative numbers keep
// the bit pattern of their signed conversion, numbers from 2^31 up are
// converted without it, saturating at 0xFFFFFFFF.
inline uint32_t NumberToUInt32(double x) {
  if (x < 2147483648.0) return static_cast<uint32_t>(NumberToInt32(x));
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  if (x == x) return static_cast<uint32_t>(x);
  return 0x80000000u;  // NaN
}
// The argument conversion: values from 2^31 up keep their unsigned bit
// pattern (0xFFFFFFFF arrives as that word).
inline int32_t NumberToArgInt(double x) { return static_cast<int32_t>(NumberToUInt32(x)); }

double CheckArgNumber(VMState* L, int n);
double OptArgNumber(VMState* L, int n, double def);
int32_t CheckArgInteger(VMState* L, int n);
int32_t OptArgInteger(VMState* L, int n, int32_t def);
const char* CheckArgString(VMState* L, int n, size_t* len);
const char* OptArgString(VMState* L, int n, const char* def, size_t* len);
void* CheckArgUserdata(VMState* L, int n);
int CheckArgType(VMState* L, int n, int type);
int CheckArgFunction(VMState* L, int n);
int CheckArgTable(VMState* L, int n);
double CheckTableFieldNumber(VMState* L, int idx, const char* field);
int32_t CheckTableFieldInteger(VMState* L, int idx, const char* field);
const char* CheckTableFieldString(VMState* L, int idx, size_t* len, const char* field);
double ToNumberChecked(VMState* L, int idx, int32_t* code);
const char* ToStringChecked(VMState* L, int idx, size_t* len, int32_t* code);

// ---------------------------------------------------------------------------
// Debug interface

enum HookEvent : int32_t {
  HOOK_EVENT_CALL = 0,
  HOOK_EVENT_RETURN = 1,
  HOOK_EVENT_LINE = 2,
  HOOK_EVENT_COUNT = 3,
  HOOK_EVENT_TAILRETURN = 4,
};
inline constexpr int HOOK_CALL = 1;
inline constexpr int HOOK_RETURN = 2;
inline constexpr int HOOK_LINE = 4;
inline constexpr int HOOK_COUNT = 8;
// With HOOK_LINE: line events only at the lines reached while the attention
// word (runtime/attention.h) holds work; at every other line the hook is not
// called, and the interpreter spends no time on tracing.
inline constexpr int HOOK_ATTENTION = 16;

inline constexpr int CHUNK_ID_SIZE = 60;
struct DebugRecord {
  int32_t event;
  const char* name;          // or none
  const char* nameKind;      // "global", "local", "method", "field" or ""
  const char* functionKind;  // "C", "main", "tail" or "Orvella"
  const char* source;
  int32_t currentLine;
  int32_t upvalueCount;
  int32_t lineDefined;
  char shortSource[CHUNK_ID_SIZE];
  int32_t callLevel;  // private: index of the call record, 0 for a tail-call gap
};

// A hook must always write the code word: 0 to go on, or an ERR_ code that
// is then raised.
using VMHookFn = void (*)(VMState* L, DebugRecord* ar, int32_t* code);
int VMSetHook(VMState* L, VMHookFn hook, int mask, int count);
VMHookFn VMGetHook(VMState* L);
int VMGetHookMask(VMState* L);
int VMGetStack(VMState* L, int level, DebugRecord* ar);
int VMGetInfo(VMState* L, const char* what, DebugRecord* ar);

}  // namespace ov
