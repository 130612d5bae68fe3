// The one console print function of the player: formatted text to standard
// output, whatever the quiet flag says (the progress printers check it).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace ov {

int PrintF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int VPrintF(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
// The same output for a text as it is, zero bytes and "%" signs included;
// answers the bytes written.
size_t PrintBytes(std::string_view text);

// Reads one line (with its line break) of at most size - 1 bytes from the
// console input into `buffer`; answers its length, 0 at the end of the input.
// The console requesters and DebugPrompt read through it.
size_t ReadSystemConsoleLine(char* buffer, size_t size);
// Waits until the console input has something to read (a line, or its
// end) or `stop` answers true, which it is asked about several times a
// second; answers false when stopped.
bool AwaitSystemConsoleInput(bool (*stop)());
// Where the console input comes from: standard input unless a test points
// it elsewhere (none restores standard input).
void SetSystemConsoleInput(std::FILE* input);

}  // namespace ov
