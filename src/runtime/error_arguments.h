// The variable parts of the next error message (the text for "%s", the
// number for "%d"/"%ld") and the error texts registered at run time, which
// take the codes from ERR_FIRST_REGISTERED on. Main thread only.
#pragma once

#include <cstdint>

namespace ov {

inline constexpr int ERROR_ARGUMENT_TEXT_SIZE = 1024;  // 1023 characters and a zero

// Copies the text (cut to 1023 characters) into the error-argument buffer
// and returns the buffer. A null text empties it.
char* SetErrorString(const char* text);
void SetErrorNumber(int32_t number);
const char* GetErrorArgumentText();
int32_t GetErrorArgumentNumber();

// Appends a copy of the text; returns its code (1575 for the first, then
// 1576 ...) or ERR_MEM.
int32_t RegisterErrorString(const char* text);
// The text registered under `code`; null for any other code.
const char* GetRegisteredErrorString(int32_t code);
// Shutdown: frees the registered texts; codes start from 1575 again.
void FreeRegisteredErrorStrings();

}  // namespace ov
