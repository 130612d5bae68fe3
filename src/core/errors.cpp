/*
 * Turns error codes into message texts, records where a script failed and decides whether an error
 * ends the command. The virtual machine comes in through the hooks set by InstallErrorHooks:
 * RaiseError stores the code and, when errors are to end the script, has UpdateCurrentFunctionName
 * walk the call stack, then throws. That walk fills g_function_name, g_source_file and ErrorLine,
 * which the location and report functions read later, so it has to run first. GetErrorText chooses
 * a format and FillMessage puts the stored error argument into it.
 */
#include "core/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/applet_tables.h"
#include "core/messages.h"
#include "os/os_paths.h"
#include "runtime/char_table.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Bounded writer into a caller's buffer; keeps room for the terminator.
class BoundedText {
 public:
  BoundedText(char* out, size_t size) : out_(out), size_(size) {}
  void Add(std::string_view s) {
    if (size_ == 0) return;
    size_t room = size_ - 1 - len_;
    size_t n = std::min(room, s.size());
    std::memcpy(out_ + len_, s.data(), n);
    len_ += n;
  }
  size_t Finish() {
    // Add writes no terminator, so the buffer is a C string only after this call.
    if (size_ > 0) out_[len_] = '\0';
    return len_;
  }

 private:
  char* out_;
  size_t size_;
  size_t len_ = 0;
};

// The placeholders a message can have: "%s" for the error-argument text,
// "%d" or "%ld" for the error-argument number. Nothing else in a message
// is a conversion, so a text with stray "%" signs prints as written.
enum class FillKind { kNone, kText, kNumber };

// Length of the placeholder at `i` (0 when there is none) and its kind.
size_t PlaceholderAt(std::string_view f, size_t i, FillKind* kind) {
  // The comma operator stores the kind and then returns the length. *kind is left alone when the
  // answer is 0, so callers test the length first.
  std::string_view rest = f.substr(i);
  if (rest.starts_with("%s")) return *kind = FillKind::kText, 2;
  if (rest.starts_with("%d")) return *kind = FillKind::kNumber, 2;
  if (rest.starts_with("%ld")) return *kind = FillKind::kNumber, 3;
  return 0;
}

FillKind KindOf(std::string_view f) {
  // A "%s" wins over a number wherever it stands, and a doubled "%" is stepped over as a pair, so
  // "%%d" holds no placeholder.
  FillKind found = FillKind::kNone;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    FillKind k;
    size_t n = PlaceholderAt(f, i, &k);
    if (n == 0) continue;
    if (k == FillKind::kText) return k;
    found = k;
    i += n - 1;
  }
  return found;
}

// Codes whose "%s" names a loaded file: the message shows its file part.
constexpr int32_t kFilePartCodes[] = {
    ERR_LOADPICTURE, ERR_READFILE,     ERR_OPENSOUND,  ERR_NOALPHA,   ERR_OPENANIM2,
    ERR_OPENSOUND2,  ERR_LOADPICTURE2, ERR_IMAGEERROR, ERR_LOADVIDEO, ERR_NOTRANSPARENCY,
};

// The value "----" means no name is known; UpdateCurrentFunctionName fills in a name only while it
// stands here.
char g_function_name[kFunctionNameSize] = "----";
ErrorRequesterFn g_requester = nullptr;
char g_source_file[kSourceFileSize] = "?";

void CopyCut(char* dst, size_t size, const char* src) {
  // Covers setting a name to the buffer it already lives in, where memcpy would copy overlapping
  // memory.
  if (src == dst) return;
  BoundedText t(dst, size);
  t.Add(src != nullptr ? src : "");
  t.Finish();
}

}  // namespace

size_t FillMessage(std::string_view format, std::string_view text, int32_t number, char* out,
                   size_t size) {
  BoundedText t(out, size);
  FillKind kind = KindOf(format);
  if (kind == FillKind::kNone) {
    t.Add(format);
    return t.Finish();
  }
  bool filled = false;
  size_t literal = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      t.Add(format.substr(literal, i + 1 - literal));
      literal = i + 2;
      ++i;
      continue;
    }
    FillKind k;
    size_t n = PlaceholderAt(format, i, &k);
    if (n == 0 || k != kind || filled) continue;
    t.Add(format.substr(literal, i - literal));
    if (kind == FillKind::kText) {
      t.Add(text);
    } else {
      char digits[16];
      int len = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
      t.Add(std::string_view(digits, static_cast<size_t>(len)));
    }
    filled = true;
    literal = i + n;
    i += n - 1;
  }
  if (literal < format.size()) t.Add(format.substr(literal));
  return t.Finish();
}

std::string_view MessageArgumentText(int32_t code, const char* text) {
  if (text == nullptr) return {};
  // A chunk name is cut whatever the code; an ordinary path is cut only for the codes listed above
  // and otherwise stays whole.
  bool file_part = IsChunkName(text) != 0 ||
                   std::find(std::begin(kFilePartCodes), std::end(kFilePartCodes), code) !=
                       std::end(kFilePartCodes);
  return file_part ? GetFilePart(text) : text;
}

char* GetErrorText(int32_t code, char* out, size_t size) {
  const char* format = nullptr;
  if (code == ERR_OPENFONT || code == ERR_ERRORCALLED) {
    format = GetErrorArgumentText();
  } else if (code >= ERR_FIRST_BUILTIN && code <= ERR_LAST_BUILTIN) {
    uint32_t id = ErrorMessageId(code);
    if (id != kNoMessageId) format = GetMessageText(id);
  } else if (code >= ERR_FIRST_REGISTERED) {
    format = GetRegisteredErrorString(code);
  }
  // Reached by an unassigned code, a registered code without a text, or a missing argument text.
  if (format == nullptr) format = GetMessageText(MSG_UNKNOWN_ERROR_CODE);
  FillMessage(format != nullptr ? format : "", MessageArgumentText(code, GetErrorArgumentText()),
              GetErrorArgumentNumber(), out, size);
  // The message table's texts are printf formats: a doubled "%" prints as
  // one even where the text has nothing to fill (the pattern errors).
  if (format != nullptr && format != GetErrorArgumentText() && KindOf(format) == FillKind::kNone) {
    // Halves the pairs in place, which works because `to` does not get ahead of `from`. Where a
    // placeholder was filled, FillMessage has halved them already, and a second pass would also
    // change the inserted text.
    char* to = out;
    for (const char* from = out; *from != '\0'; ++from, ++to) {
      *to = *from;
      if (from[0] == '%' && from[1] == '%') ++from;
    }
    *to = '\0';
  }
  return out;
}

const char* CurrentFunctionName() { return g_function_name; }
const char* CurrentSourceFile() { return g_source_file; }
void SetCurrentFunctionName(const char* name) { CopyCut(g_function_name, sizeof g_function_name, name); }
void SetCurrentSourceFile(const char* source) { CopyCut(g_source_file, sizeof g_source_file, source); }

void ResetErrorLocation() {
  SetCurrentFunctionName("----");
  SetCurrentSourceFile("?");
}

SourceLocation FindSourceLocation(const char* source, int32_t chunk_line) {
  // An empty owner is the applet's main chunk, so an unknown source is looked up there.
  const char* owner = (source == nullptr || source[0] == '?') ? "" : source;
  for (const SourceFileEntry* e = LoadedApplet().source_files; e != nullptr; e = e->next) {
    if (e->owner_name != owner || chunk_line < e->first_line || chunk_line > e->last_line) continue;
    int64_t line = int64_t{chunk_line} - e->first_line + e->line_offset + 1;
    return {e->file_name.c_str(), static_cast<int32_t>(std::clamp<int64_t>(line, INT32_MIN, INT32_MAX))};
  }
  return {"---", -1};
}

std::string FormatWarningLine(const char* format, const char* argument, bool continued) {
  char line[kWarningLineSize];
  std::string_view f = format != nullptr ? format : "";
  // A continued line keeps room for its dots.
  size_t room = sizeof line - (continued ? 3 : 0);
  size_t n;
  // Without an argument the format is written as it stands, placeholders included.
  if (argument != nullptr) {
    n = FillMessage(f, GetFilePart(argument), 0, line, room);
  } else {
    BoundedText t(line, room);
    t.Add(f);
    n = t.Finish();
  }
  std::string out(line, n);
  if (continued) out += "...";
  return out;
}

namespace {

std::string MessageOf(uint32_t id) {
  const char* m = GetMessageText(id);
  return m != nullptr ? m : "";
}

bool FunctionKnown(const char* function_name) {
  return function_name != nullptr && std::strcmp(function_name, "----") != 0;
}

// "In function: NAME", the same words in the requester and on the console.
std::string FunctionNote(const char* function_name) {
  return MessageOf(MSG_IN_FUNCTION) + ": " + function_name;
}

}  // namespace

std::string ComposeRequesterText(const char* text, SourceLocation where, const char* function_name) {
  std::string out = text != nullptr ? text : "";
  out += "\n" + MessageOf(MSG_FILE) + ": " + GetFilePart(where.file) + " (" + MessageOf(MSG_CURRENT_LINE) +
         ": " + std::to_string(where.line);
  if (FunctionKnown(function_name)) out += " - " + FunctionNote(function_name);
  out += ")";
  return out;
}

std::string ComposeConsoleReport(const char* text, const SourceLocation* where, const char* function_name) {
  const std::string message = text != nullptr ? text : "";
  // Without a location the function name is left out too, even when one was given.
  if (where == nullptr) return MessageOf(MSG_ERROR) + ": " + message + "\n";
  std::string out = std::string(where->file) + ":" + std::to_string(where->line) + ": " + message + "\n";
  if (FunctionKnown(function_name)) out += FunctionNote(function_name) + "\n";
  return out;
}

void PrintWarning(const char* format, const char* argument, bool continued) {
  if (IsQuiet()) return;
  // Printed through "%s" so that a "%" left in the line is not taken as a conversion.
  PrintF("%s", FormatWarningLine(format, argument, continued).c_str());
}

void PrintDone() {
  if (!IsQuiet()) PrintF("%s\n", GetMessageText(MSG_DONE));
}

void PrintFailed() {
  if (!IsQuiet()) PrintF("%s\n", GetMessageText(MSG_FAILED));
}

namespace {

bool IsNameKind(const char* kind) {
  return kind != nullptr && (std::strcmp(kind, "global") == 0 || std::strcmp(kind, "local") == 0 ||
                             std::strcmp(kind, "method") == 0 || std::strcmp(kind, "field") == 0);
}

// A command's name as its group spells it; the virtual machine knows only
// the lower-cased one.
const char* RegisteredCommandName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const CommandGroupNode* g = FirstCommandGroup(); g != nullptr; g = g->next)
    for (const CommandEntry* e = g->commands; e != nullptr && e->name != nullptr; ++e)
      if (StrCaseCmp(e->name, name) == 0) return e->name;
  return name;
}

}  // namespace

const char* GetCurrentScriptName(VMState* L) { return FindSourceLocation(g_source_file, ErrorLine).file; }
int32_t GetCurrentLine(VMState* L) { return FindSourceLocation(g_source_file, ErrorLine).line; }

char* GetErrorTextAndLocation(VMState* L, int32_t code, char* out, const char** script,
                              int32_t* line) {
  GetErrorText(code, out, kErrorTextSize);
  // With the location flag off the answers are null and 0, which differ from the "---" and -1 of a
  // line that no table entry covers.
  bool located = GetScriptLocationFlag();
  if (script != nullptr) *script = located ? GetCurrentScriptName(L) : nullptr;
  if (line != nullptr) *line = located ? GetCurrentLine(L) : 0;
  return out;
}

void UpdateCurrentFunctionName(VMState* L) {
  DebugRecord ar{};
  bool source_known = false;
  // Level 0 is the innermost frame. The walk goes to the end of the stack because name and source
  // may come from different frames: each is taken from the first frame that offers one.
  for (int level = 0; VMGetStack(L, level, &ar); ++level) {
    VMGetInfo(L, "Sn", &ar);
    if (!source_known && ar.source != nullptr && ar.source[0] != '=' && ar.source[0] != '?') {
      SetCurrentSourceFile(ar.source);
      source_known = true;
    }
    // A name already recorded is kept, whether from an inner frame or from an earlier call.
    if (std::strcmp(g_function_name, "----") != 0 || ar.functionKind == nullptr) continue;
    bool named = IsNameKind(ar.nameKind);
    // A script function without a usable name still ends the search for one, while an unnamed C
    // function is passed over in favour of its caller.
    if (std::strcmp(ar.functionKind, "Orvella") == 0) {
      SetCurrentFunctionName(!named ? "<<unnamed>>" : ar.name != nullptr ? ar.name : "anonymous");
    } else if (std::strcmp(ar.functionKind, "C") == 0 && named && ar.name != nullptr) {
      SetCurrentFunctionName(RegisteredCommandName(ar.name));
    }
  }
  // A line of -1 means none is recorded yet. Level 1 is the frame that called the innermost
  // function.
  if (ErrorLine == -1 && VMGetStack(L, 1, &ar)) {
    VMGetInfo(L, "l", &ar);
    ErrorLine = ar.currentLine;
  }
}

int32_t RaiseError(VMState* L, int32_t code) {
  LastErrorCode = code;
  if (GetExitOnError()) {
    // Has to come before VMThrow, which leaves the frames this walk reads.
    UpdateCurrentFunctionName(L);
    // Inside a callback the error travels back to the command that ran it.
    if (GetCallbackDepth() == 0) VMSetAbortFlag(1);
    VMThrow(L, code);
  }
  // Errors do not stop the script here, so the location is cleared for the next one; inside a
  // callback it is kept.
  if (GetCallbackDepth() == 0) {
    SetCurrentFunctionName("----");
    ErrorLine = -1;
  }
  return 0;
}

VMState* CheckArgs(VMState* L, int min, int max, int major, int minor) {
  int n = VMGetTop(L);
  // Both limits 0 mean no arguments at all; with min above 0, a max of 0 sets no upper limit.
  if (min == 0 && max == 0 && n > 0) VMError(L, ERR_TOOMANYARGS);
  if (n < min) VMError(L, ERR_MISSINGPARAMTR);
  if (max > 0 && n > max) VMError(L, ERR_TOOMANYARGS);
  if (major != 0) {
    auto at_least = LoadedApplet().version_at_least;
    if (at_least != nullptr && !at_least(major, minor)) VMError(L, ERR_OLDAPPLET);
  }
  return L;
}

void SetErrorRequester(ErrorRequesterFn fn) { g_requester = fn; }

int32_t ShowErrorRequester(VMState* L, const char* text, bool plain, int icon) {
  std::string body = text != nullptr ? text : "";
  if (!plain && GetScriptLocationFlag())
    body = ComposeRequesterText(text, {GetCurrentScriptName(L), GetCurrentLine(L)}, g_function_name);
  // Without an installed requester the text goes to the console and the answer is 0.
  if (g_requester == nullptr) {
    PrintF("%s\n", body.c_str());
    return 0;
  }
  return g_requester(L, "OrvellaPlayer", body.c_str(), "OK", icon);
}

void InstallErrorHooks() {
  VMHostHooks& hooks = VMHooks();
  hooks.updateFunctionName = &UpdateCurrentFunctionName;
  hooks.raiseError = &RaiseError;
}

}  // namespace ov
