// The process-wide words of the VM and the hooks through which it reaches
// the rest of the player, with defaults that need nothing else.
#include <cstdio>
#include <string>

#include "runtime/attention.h"
#include "runtime/char_table.h"
#include "vm/vm_internal.h"

namespace ov {

namespace detail {
volatile int32_t abortFlagWord = 0;
}

void VMSetAbortFlag(int32_t on) {
  if (on) {
    detail::abortFlagWord = 1;
    RaiseAttention(ATTENTION_ABORT);
  } else {
    detail::abortFlagWord = 0;
    TakeAttention(ATTENTION_ABORT);
  }
}
int32_t ErrorInProgress = 0;
int32_t LastErrorCode = 0;
int32_t TraceCalls = 0;
int32_t ErrorLine = -1;
int32_t CallInstructionIndex = 0;
int32_t LabelJumpOffset = 0;

namespace {

std::string defaultErrorString;
long defaultErrorNumber = 0;

void DefaultUpdateFunctionName(VMState*) {}

int32_t DefaultRaiseError(VMState* L, int32_t code) {
  LastErrorCode = code;
  VMThrow(L, code);
}

int DefaultPluginCommandHook(VMState*, VMCFunction, int32_t*) { return 0; }
int DefaultForwardError(VMState*, int32_t) { return 0; }
void DefaultSetErrorString(const char* text) { defaultErrorString = text ? text : ""; }
void DefaultSetErrorNumber(long n) { defaultErrorNumber = n; }

// The character table's planes are constant data of a header, so the
// defaults fold names exactly like the rest of the player.
void DefaultToLower(char* text) {
  for (; *text; ++text) *text = static_cast<char>(ToLowerChar(static_cast<uint8_t>(*text)));
}

int Upper(unsigned char c) { return ToUpperChar(c); }

int DefaultCompareNoCase(const char* a, const char* b) {
  if (a == b) return 0;
  for (;; ++a, ++b) {
    int d = Upper(static_cast<unsigned char>(*a)) - Upper(static_cast<unsigned char>(*b));
    if (d != 0 || *a == 0) return d;
  }
}

void DefaultPrint(const char* text) { std::fputs(text, stdout); }

VMHostHooks MakeDefaults() {
  VMHostHooks h{};
  h.updateFunctionName = DefaultUpdateFunctionName;
  h.raiseError = DefaultRaiseError;
  h.errorHandler = nullptr;
  h.pluginCommandHook = DefaultPluginCommandHook;
  h.forwardErrorToPluginHook = DefaultForwardError;
  h.setErrorString = DefaultSetErrorString;
  h.setErrorNumber = DefaultSetErrorNumber;
  h.toLower = DefaultToLower;
  h.compareNoCase = DefaultCompareNoCase;
  h.print = DefaultPrint;
  h.lastErrorReader = nullptr;
  return h;
}

VMHostHooks hooks = MakeDefaults();

}  // namespace

VMHostHooks& VMHooks() { return hooks; }
void VMResetHooks() { hooks = MakeDefaults(); }
const char* VMDefaultErrorString() { return defaultErrorString.c_str(); }
long VMDefaultErrorNumber() { return defaultErrorNumber; }

void VMSetErrorString(const char* text) { hooks.setErrorString(text); }
void VMSetErrorNumber(long n) { hooks.setErrorNumber(n); }

}  // namespace ov
