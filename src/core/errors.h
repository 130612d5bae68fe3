// Errors, messages and console output: turning an ERR_ code into its
// message, the location that accompanies a reported error (script file,
// line, function), raising codes into the virtual machine, the argument
// count check at the head of command handlers, and the console lines of the
// start-up ("Loading ..." completed by "done" or "failed").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/error_codes.h"

namespace ov {

struct VMState;

// Size of the buffers messages are formatted into.
inline constexpr size_t kErrorTextSize = 1024;
inline constexpr size_t kFunctionNameSize = 128;
inline constexpr size_t kSourceFileSize = 1024;

// Fills a message into `out` (always terminated, cut to `size` - 1 bytes)
// and returns the length written. The format is never handed to printf (it
// may come from a script or a catalog): when it holds the placeholder "%s",
// the first one is replaced by `text`; otherwise, when it holds "%d" or
// "%ld", the first one is replaced by `number`; in both cases "%%" becomes
// "%" and every other "%" stays as written. A format without a placeholder
// is copied unchanged.
size_t FillMessage(std::string_view format, std::string_view text, int32_t number, char* out,
                   size_t size);

// The text that fills "%s" in the message of `code`: a linked file's name
// (":::chunk...") becomes the file part of its stored name; the codes that
// name a loaded file show only its file part; all others the whole text.
std::string_view MessageArgumentText(int32_t code, const char* text);

// Writes the message of `code` into `out` (callers pass kErrorTextSize
// bytes) and returns `out`. Built-in codes use their message (the catalog's
// when one is open); ERR_OPENFONT and ERR_ERRORCALLED use the error-argument
// text itself; codes from ERR_FIRST_REGISTERED use the registered texts.
// Every other code, and a built-in code without a message, gives "Unknown
// error code!".
char* GetErrorText(int32_t code, char* out, size_t size);

// The error location: the name of the function that raised the last
// reported error ("----" for none) and the chunk source it ran in ("?" until
// known); the chunk line is the virtual machine's ErrorLine (-1 for none).
const char* CurrentFunctionName();
const char* CurrentSourceFile();
void SetCurrentFunctionName(const char* name);
void SetCurrentSourceFile(const char* source);
// "----" and "?" again.
void ResetErrorLocation();

// The source file and the line within it that hold `chunk_line` of the
// chunk source `source`, through the applet's source-file table: the first
// entry owned by that source (the empty text when the source is unset or
// starts with "?") whose chunk lines enclose the line. "---" and -1 when no
// entry matches.
struct SourceLocation {
  const char* file;
  int32_t line;
};
SourceLocation FindSourceLocation(const char* source, int32_t chunk_line);

// The text of the error requester with its location: the message, then the
// file part of the script file and the line, and the function name unless it
// is "----".
std::string ComposeRequesterText(const char* text, SourceLocation where, const char* function_name);

// The final error report on the console: "FILE:LINE: MESSAGE" and, unless
// the function name is "----", a line "In function: NAME" as the requester
// names it; without a location (none), "Error: MESSAGE". Every line ends in
// a newline.
std::string ComposeConsoleReport(const char* text, const SourceLocation* where, const char* function_name);

// A console message line: with an argument, the format filled with the
// argument's file part; without one, the format itself. `continued` appends
// "..." so that "done" or "failed" completes the line later. Cut to
// kWarningLineSize - 1 bytes.
inline constexpr size_t kWarningLineSize = 1024;
std::string FormatWarningLine(const char* format, const char* argument, bool continued);

// Console message lines, silent while the quiet attribute is set: the line
// of FormatWarningLine, and "done" or "failed" with a newline to complete a
// continued one.
void PrintWarning(const char* format, const char* argument, bool continued);
void PrintDone();
void PrintFailed();

// The script file and the line of the last reported error (ErrorLine in the
// chunk source recorded by UpdateCurrentFunctionName).
const char* GetCurrentScriptName(VMState* L);
int32_t GetCurrentLine(VMState* L);

// GetErrorText into `out` (kErrorTextSize bytes); when asked, the script
// name (none) and line (0) while the script location is not known.
char* GetErrorTextAndLocation(VMState* L, int32_t code, char* out, const char** script,
                              int32_t* line);

// Fills the error location from the call stack: the chunk source of the
// innermost level that has one, the name of the innermost named function or
// command (while the name is still "----"), and ErrorLine from the caller's
// current line (while it is still -1).
void UpdateCurrentFunctionName(VMState* L);

// Called when a command handler answered an error code that no script error
// handler took: records the code in LastErrorCode and, with ExitOnError set,
// throws it into the virtual machine (ending the script unless a callback
// is running). With ExitOnError off it answers 0 and the script goes on.
int32_t RaiseError(VMState* L, int32_t code);

// The check at the head of command handlers: raises ERR_TOOMANYARGS,
// ERR_MISSINGPARAMTR or ERR_OLDAPPLET (in that order of tests) and otherwise
// answers L. max 0 with min > 0 means no upper limit; major 0 means no
// version requirement.
VMState* CheckArgs(VMState* L, int min, int max, int major, int minor);

// The requester that shows an error: the display subsystem installs it.
using ErrorRequesterFn = int32_t (*)(VMState* L, const char* title, const char* body,
                                     const char* buttons, int icon);
void SetErrorRequester(ErrorRequesterFn fn);
inline constexpr int REQICON_ERROR = 2;
// Shows `text` in a requester titled "OrvellaPlayer" with the button "OK",
// with the error location unless `plain` is set or the location is unknown.
// Without a requester the text goes to the console. Answers the requester's
// result.
int32_t ShowErrorRequester(VMState* L, const char* text, bool plain, int icon);

// Points the virtual machine's error path at this module: the function-name
// update of VMError and the raise of codes that command handlers answer.
// The start-up calls it with ConnectRuntimeToVM once the VM exists.
void InstallErrorHooks();

}  // namespace ov
