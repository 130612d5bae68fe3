// Facts about the host and platform stubs: language, country, temporary file
// names, requester button sets, foreign calls and the console.
#pragma once

#include <cstddef>

namespace ov {

// The LANGUAGE_ and COUNTRY_ numbers of the system group, from "LANG".
inline constexpr int kLanguageUnknown = 18;
inline constexpr int kCountryUnknown = 38;
int OSGetSystemLanguage();
int OSGetSystemCountry();

// The folder of temporary files: "/tmp" unless the configuration names
// another. Paths that do not fit the 1024-byte setting are refused (false).
bool OSSetTempDir(const char* path);
const char* OSGetTempDir();

// 0 with a new, empty, unique file named in `buffer` (1024 bytes), or -1.
int OSTempFileName(char* buffer);
// The same file with `suffix` at the end of its name, left open for writing:
// its descriptor, or -1.
int OSCreateTempFile(const char* suffix, char* buffer);

// "OK", "OK|Cancel", "Yes|No" and "Yes|No|Cancel" (any case) become the
// standard sets 3, 0, 1 and 2 and the text becomes null; any other text stays
// and names the buttons itself (the set is then left alone).
void OSRequesterButtons(const char** buttons, int* set);

// Plugins with a foreign calling convention cannot be called here: nothing
// is called and the result is 0.
long CallForeignFunction(void* function, int argument_count, ...);

int OSOpenConsole();
void OSCloseConsole();
void OSFlushDisplayInput(void* display);

}  // namespace ov
