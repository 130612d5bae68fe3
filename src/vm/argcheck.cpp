// Argument checks of command handlers. Each converts the argument to the
// wanted kind or raises an error naming the argument position or the
// option-table field; none returns to the handler with a bad argument.
#include "vm/vm_internal.h"

namespace ov {

namespace {

// Stores the argument position in the shared error state before raising, since VMError unwinds and
// nothing after it runs. As the function cannot return, callers need no code after it.
[[noreturn]] void ArgError(VMState* L, int n, int32_t code) {
  VMSetErrorNumber(n);
  VMError(L, code);
}

[[noreturn]] void FieldError(VMState* L, const char* field, int32_t code) {
  VMSetErrorString(field);
  VMError(L, code);
}

// A number argument fails only when it converts to nothing: nil passes as 0.
bool NumberArg(VMState* L, int idx, double* v) {
  *v = VMToNumber(L, idx);
  // Zero is ambiguous: it may be a real 0 or a failed conversion, so only then is the value's kind
  // asked. 7.5 passes at once, while 0 passes only if VMIsNumber agrees.
  return *v != 0 || VMIsNumber(L, idx);
}

// Tests for VT_NONE only. An explicit nil is not absent: the Opt functions then skip their default
// and hand the value to the matching Check function.
bool Absent(VMState* L, int n) { return VMGetType(L, n) == VT_NONE; }

}  // namespace

double CheckArgNumber(VMState* L, int n) {
  double v;
  if (!NumberArg(L, n, &v)) ArgError(L, n, ERR_NUMEXPECTED);
  return v;
}

double OptArgNumber(VMState* L, int n, double def) { return Absent(L, n) ? def : CheckArgNumber(L, n); }

int32_t CheckArgInteger(VMState* L, int n) { return NumberToArgInt(CheckArgNumber(L, n)); }

int32_t OptArgInteger(VMState* L, int n, int32_t def) { return Absent(L, n) ? def : CheckArgInteger(L, n); }

// The length is read after the conversion has succeeded; len may be null when the caller does not
// need it.
const char* CheckArgString(VMState* L, int n, size_t* len) {
  const char* s = VMToString(L, n);
  if (s == nullptr) ArgError(L, n, ERR_STREXPECTED);
  if (len != nullptr) *len = VMStrLen(L, n);
  return s;
}

const char* OptArgString(VMState* L, int n, const char* def, size_t* len) {
  if (Absent(L, n)) {
    // The default is measured with strlen, so it counts up to its first zero byte; a null default
    // has length 0.
    if (len != nullptr) *len = def != nullptr ? std::strlen(def) : 0;
    return def;
  }
  return CheckArgString(L, n, len);
}

void* CheckArgUserdata(VMState* L, int n) {
  int t = VMGetType(L, n);
  if (t != VT_USERDATA && t != VT_LIGHTUSERDATA) ArgError(L, n, ERR_UDEXPECTED);
  return VMToUserdata(L, n);
}

int CheckArgType(VMState* L, int n, int type) {
  // Compares type tags without converting, so unlike CheckArgString this refuses a number where
  // VT_STRING is wanted.
  if (VMGetType(L, n) == type) return type;
  // The cases need no break because ArgError never returns. Any type without its own case is
  // reported as ERR_UDEXPECTED.
  switch (type) {
    case VT_STRING: ArgError(L, n, ERR_STREXPECTED);
    case VT_TABLE: ArgError(L, n, ERR_TABEXPECTED);
    case VT_NUMBER: ArgError(L, n, ERR_NUMEXPECTED);
    case VT_FUNCTION: ArgError(L, n, ERR_FUNCEXPECTED);
    default: ArgError(L, n, ERR_UDEXPECTED);
  }
}

int CheckArgFunction(VMState* L, int n) {
  if (VMGetType(L, n) != VT_FUNCTION) ArgError(L, n, ERR_FUNCEXPECTED);
  return VT_FUNCTION;
}

int CheckArgTable(VMState* L, int n) {
  if (VMGetType(L, n) != VT_TABLE) ArgError(L, n, ERR_TABEXPECTED);
  return VT_TABLE;
}

double CheckTableFieldNumber(VMState* L, int idx, const char* field) {
  double v;
  if (!NumberArg(L, idx, &v)) FieldError(L, field, ERR_NUMTABLEARG);
  return v;
}

int32_t CheckTableFieldInteger(VMState* L, int idx, const char* field) {
  return NumberToArgInt(CheckTableFieldNumber(L, idx, field));
}

const char* CheckTableFieldString(VMState* L, int idx, size_t* len, const char* field) {
  const char* s = VMToString(L, idx);
  if (s == nullptr) FieldError(L, field, ERR_STRTABLEARG);
  if (len != nullptr) *len = VMStrLen(L, idx);
  return s;
}

// Reports through code instead of raising, so the caller has to test it before using the result.
double ToNumberChecked(VMState* L, int idx, int32_t* code) {
  double v;
  *code = NumberArg(L, idx, &v) ? 0 : ERR_NUMCALLBACK;
  return v;
}

const char* ToStringChecked(VMState* L, int idx, size_t* len, int32_t* code) {
  const char* s = VMToString(L, idx);
  *code = s != nullptr ? 0 : ERR_STRCALLBACK;
  if (len != nullptr) *len = s != nullptr ? VMStrLen(L, idx) : 0;
  return s;
}

}  // namespace ov
