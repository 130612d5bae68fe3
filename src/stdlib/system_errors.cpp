// Error control and debugging commands of the system group, and the call of
// the script's own error handler.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/player_records.h"
#include "runtime/char_table.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {

int32_t LineBasedShapesFlag = 0;
// Zero only until the group opens: OpenSystemLib sets it to 1, and a script can change it later
// through SysLegacyControl.
int32_t SingleMusicFlag = 0;
int32_t DebugOutputFlag = 0;

namespace {

// Means that no handler is installed. Any other value in ErrorHandlerRef is a registry reference
// that SetHandler has to release.
constexpr int kNoHandler = -1;
int ErrorHandlerRef = kNoHandler;
// True while the script's handler runs, so that an error inside it does not call the handler
// again.
bool handler_running = false;

// What the virtual machine calls with a command's error code. An error
// raised by the handler itself is raised normally.
int32_t ErrorHandlerHook(VMState* L, int32_t code) {
  // Returning the code unchanged leaves the error as it was. A handler that fails with a second
  // error therefore ends there instead of recursing.
  if (handler_running || ErrorHandlerRef == kNoHandler) return code;
  handler_running = true;
  // The handler's outcome replaces the original code: 0 when it returned normally, otherwise the
  // error that it raised.
  int32_t result = CallErrorHandler(L, code);
  handler_running = false;
  return result;
}

void SetHandler(VMState* L, int ref) {
  // The old function is released before its reference is overwritten, otherwise the registry would
  // hold it for good. SysRaiseOnError creates the new reference before it calls this.
  if (ErrorHandlerRef != kNoHandler) VMUnref(L, PSEUDO_REGISTRY, ErrorHandlerRef);
  ErrorHandlerRef = ref;
  // The hook is present only while a handler exists, so the reference and the hook always change
  // together here.
  VMHooks().errorHandler = ref == kNoHandler ? nullptr : ErrorHandlerHook;
}

// Text of a value through the global "tostring" (the string group's
// ToString); the value's own text or its type name before that group is open.
std::string ValueText(VMState* L, int idx) {
  // `idx` has to be counted from the bottom of the stack, because the pushes below would shift an
  // index relative to the top.
  VMPushString(L, "tostring");
  VMRawGet(L, PSEUDO_GLOBALS);
  if (VMGetType(L, -1) == VT_FUNCTION) {
    VMPushValue(L, idx);
    if (VMCall(L, 1, 1) == 0 && VMToString(L, -1)) {
      // Built with the explicit length so that zero bytes inside the text survive, and copied
      // before the pop removes the value that owns the characters.
      std::string text(VMToString(L, -1), VMStrLen(L, -1));
      VMPop(L, 1);
      return text;
    }
  }
  // Reached when the global is no function or gave no usable text; what it left is dropped before
  // the fallback.
  VMPop(L, 1);
  const int type = VMGetType(L, idx);
  if (type == VT_NIL) return "Nil";
  if (type == VT_NUMBER || type == VT_STRING) {
    // The conversion works on a pushed copy, so the caller's own value keeps its type.
    VMPushValue(L, idx);
    std::string text(VMToString(L, -1), VMStrLen(L, -1));
    VMPop(L, 1);
    return text;
  }
  return VMTypeName(L, type);
}

}  // namespace

int32_t CallErrorHandler(VMState* L, int32_t code) {
  // Has to come before the name is replaced below, since the handler is to be told which command
  // failed.
  UpdateCurrentFunctionName(L);
  char message[kErrorTextSize];
  GetErrorText(code, message, sizeof message);
  // Five slots: the handler itself and its four arguments.
  if (!VMCheckStack(L, 5)) return ERR_STACK;
  VMRawGetI(L, PSEUDO_REGISTRY, ErrorHandlerRef);
  VMPushNumber(L, code);
  VMPushString(L, message);
  VMPushString(L, CurrentFunctionName());
  VMPushNumber(L, GetCurrentLine(L));
  // Changed only after the real name and line are on the stack. While the handler runs, the failed
  // command is no longer the current function.
  SetCurrentFunctionName("----");
  ErrorLine = -1;
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  // Protected call with four arguments and no results. An error in the handler comes back as a
  // code, so the callback depth is reset on that path too.
  const int32_t result = VMPCall(L, 4, 0, 0);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  return result;
}

void ReleaseErrorHandler(VMState* L) { SetHandler(L, kNoHandler); }

int32_t SysError(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // The script's text is stored first, because the returned code alone does not carry it.
  SetErrorString(CheckArgString(L, 1, nullptr));
  return ERR_ERRORCALLED;
}

int32_t SysAssert(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int type = VMGetType(L, 1);
  // Only nil and the number zero fail. Assert(0) raises the error, while the string "0" or an
  // empty string passes because its type is not a number.
  if (type == VT_NIL || (type == VT_NUMBER && VMToNumber(L, 1) == 0)) return ERR_ASSERTFAILED;
  // The checked value stays as the single result, so a script can wrap Assert around an expression
  // and go on using it.
  VMSetTop(L, 1);
  return 1;
}

int32_t SysGetLastError(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, LastErrorCode);
  return 1;
}

int32_t SysGetErrorName(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  char message[kErrorTextSize];
  VMPushString(L, GetErrorText(CheckArgInteger(L, 1), message, sizeof message));
  return 1;
}

int32_t SysRaiseOnError(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // A handler is refused while exit-on-error is off. SysExitOnError holds the other half of this
  // rule and refuses to switch it off while a handler is installed.
  if (!GetExitOnError()) return ERR_WRONGUSAGE;
  int ref = kNoHandler;
  // Anything other than a function, nil for example, leaves `ref` at kNoHandler and so removes the
  // current handler.
  if (VMGetType(L, 1) == VT_FUNCTION) {
    VMPushValue(L, 1);
    ref = VMRef(L, PSEUDO_REGISTRY);
  }
  SetHandler(L, ref);
  return 0;
}

int32_t SysExitOnError(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t flag = CheckArgInteger(L, 1);
  if (flag == 0 && ErrorHandlerRef != kNoHandler) return ERR_WRONGUSAGE;
  SetRuntimeAttrs(L, RTATTR_EXIT_ON_ERROR, flag, RTATTR_END);
  return 0;
}

int32_t SysEnd(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMSetAbortFlag(1);
  return ERR_USERABORT;
}

int32_t SysDebugPrint(VMState* L) {
  CheckArgs(L, 1, 0, 0, 0);
  // Counted before ValueText pushes anything, so its temporary values are not printed as
  // arguments.
  const int n = VMGetTop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) line += ' ';
    line += ValueText(L, i);
  }
  // Printed as it is, never as a format: "%" in the texts stays "%", and a
  // zero byte ends neither its text nor the line.
  line += '\n';
  PrintBytes(line);
  return 0;
}

int32_t SysDebugPrompt(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* prompt = CheckArgString(L, 1, nullptr);
  if (*prompt) PrintF("%s", prompt);
  // The prompt usually has no line end, so a buffered stdout could hold it back while the program
  // already waits for input.
  std::fflush(stdout);
  constexpr size_t kLineSize = 16384;
  std::vector<char> buffer;
  try {
    // A failed allocation is turned into an error code here, so no C++ exception travels through
    // the virtual machine.
    buffer.assign(kLineSize + 1, 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  // At the end of the input nothing is read and the answer is empty.
  size_t length = ReadSystemConsoleLine(buffer.data(), buffer.size());
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
  // Line-end characters are already cut off: "yes\r\n" has five bytes read and three pushed. The
  // explicit length also keeps zero bytes inside the input.
  VMPushLString(L, buffer.data(), length);
  return 1;
}

int32_t SysDebugOutput(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Keeps the number as given, while the trace switch is reduced to 0 or 1: an argument of 5
  // stores 5 here and 1 there.
  DebugOutputFlag = CheckArgInteger(L, 1);
  // The same call trace the DEBUGOUTPUT option turns on.
  TraceCalls = DebugOutputFlag != 0 ? 1 : 0;
  return 0;
}

int32_t SysEnableLineHook(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // The switch says "disabled", so 0 turns the line hook on and 1 turns it off.
  SetLineHookDisabled(0);
  return 0;
}

int32_t SysDisableLineHook(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  SetLineHookDisabled(1);
  return 0;
}

int32_t SysLegacyControl(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  const int32_t value = CheckArgInteger(L, 2);
  if (StrCaseEqual(name, "linebasedshapes")) {
    LineBasedShapesFlag = value;
  } else if (StrCaseEqual(name, "singlemusic")) {
    SingleMusicFlag = value;
  } else {
    // The unknown name goes into the error text so that the message can show it.
    SetErrorString(name);
    return ERR_UNKNOWNTAG;
  }
  return 0;
}

int32_t SysGetConstant(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  int consumed = 0;
  const char* text = nullptr;
  double number = 0;
  // A nonzero code is passed on as the command's error. On success `text` decides the result's
  // type: null means that the constant is a number.
  if (int32_t code = ParseConstantName(L, name, &consumed, &text, &number)) return code;
  if (text) {
    VMPushString(L, text);
  } else {
    VMPushNumber(L, number);
  }
  return 1;
}

}  // namespace ov
