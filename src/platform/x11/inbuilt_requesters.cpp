// The inbuilt requesters: the hand-over to the GTK requester thread and the
// console form. The console dialogues repeat a question until the answer
// passes; when the input ends they end as cancelled.
#include "platform/x11/inbuilt_requesters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "platform/x11/gtk_requester_thread.h"
#include "runtime/console.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/text_utils.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Asks the user for a colour, list entry, font, button, text, file or path, through a GTK dialog
// where the requester thread runs and otherwise by questions on the console. On the GTK way a
// request resets the shared record, fills its inputs, posts an operation and reads the results
// once the wait returns. On the console way ReadAnswer fetches the lines, and AskChoice and
// ConsolePromptPath hold the loops that several requesters share. There is one record, so requests
// run one after another, and its results must be taken before the next one resets it.
constexpr size_t kLineSize = 1024;

// A fresh request record with the title set.
GtkRequest& NewGtkRequest(const char* title) {
  GtkRequest& r = TheGtkRequest;
  // op is left alone: it is GTKOP_NONE between requests, so the requester thread does not look at
  // the record while these fields are being filled.
  r.status = 0;
  r.title = title;
  r.body = nullptr;
  r.buttons = nullptr;
  r.kind = 0;
  r.icon = 0;
  r.initial_directory = nullptr;
  r.initial_file = nullptr;
  r.pattern = nullptr;
  r.save = 0;
  r.multi_select = 0;
  // Dropped without freeing, because the blocks of an earlier request already belong to its
  // caller.
  r.result_path = nullptr;
  r.result_names = nullptr;
  r.result_count = 0;
  r.default_text = nullptr;
  r.destination = nullptr;
  r.max_length = 0;
  r.password = 0;
  // -1 stands for no colour, since 0 is black; the index fields use -1 likewise because 0 is the
  // first entry.
  r.initial_color = -1;
  r.chosen_color = -1;
  r.choices = nullptr;
  r.default_index = -1;
  r.chosen_index = -1;
  r.initial_font_name = nullptr;
  r.initial_font_size = 0;
  r.font_result = nullptr;
  return r;
}

// One answer line with its newline; false when the input has ended, or
// when the player is to stop (a break), which ends the dialogue the same way.
bool ReadAnswer(char* buffer, size_t size) {
  // Prompts end without a newline, so a buffered stdout could still hold the question while the
  // player waits for its answer.
  std::fflush(stdout);
  if (!AwaitSystemConsoleInput([] { return AbortFlag != 0; })) return false;
  return ReadSystemConsoleLine(buffer, size) > 0;
}

void StripNewline(char* text) {
  // Removes a whole run of line ends: "ab\r\n" becomes "ab", and "\n" becomes the empty string.
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Asks until the answer is a number 1..count; 0 for an empty answer where
// that cancels, -1 when the input ends.
int32_t AskChoice(int32_t count, bool empty_cancels) {
  char line[kLineSize];
  for (;;) {
    PrintF("Your choice: ");
    if (!ReadAnswer(line, sizeof line)) return -1;
    // The line still has its newline here, so an empty answer is one that starts with it.
    if (line[0] == '\n' && empty_cancels) return 0;
    // Text without a leading number gives 0, which the range check rejects because choices start
    // at 1. The comparison is made on the long, before narrowing, so a huge number can't wrap into
    // the valid range.
    const long n = std::strtol(line, nullptr, 10);
    if (n >= 1 && n <= count) return static_cast<int32_t>(n);
    PrintF("Invalid choice. Valid choices between 1 and %d, try again.\n", count);
  }
}

// The shared console prompt of the file and path requesters: false when
// cancelled (an empty answer or the end of the input), else the accepted
// path.
bool ConsolePromptPath(const char* title, int32_t mode, bool want_directory, std::string* out) {
  char line[kLineSize];
  for (;;) {
    PrintF("%s: ", title);
    if (!ReadAnswer(line, sizeof line) || line[0] == '\n') return false;
    StripNewline(line);
    FileInfo info{};
    bool exists = false;
    // A path that can't be locked or examined counts as not existing. The lock is released before
    // the next question, so nothing stays locked while the user types.
    if (LockRecord* lock = LockPath(line, LOCK_SHARED_READ, nullptr)) {
      exists = ExamineLock(lock, &info) == 0;
      UnlockPath(lock);
    }
    if (!exists) {
      // Mode 2 saves, so a new name is a valid answer; the other modes need something that exists.
      if (mode == 2) break;
      PrintF("%s does not exist, try again.\n", line);
      continue;
    }
    const bool is_directory = info.directory != 0;
    if (want_directory && !is_directory) {
      PrintF("%s is not a directory, try again.\n", line);
      continue;
    }
    // Both kind checks come before the overwrite question, so a directory is not offered for
    // overwriting where a file is wanted.
    if (!want_directory && is_directory) {
      PrintF("%s is a directory, try again.\n", line);
      continue;
    }
    if (mode != 2) break;
    PrintF("%s does already exist. Overwrite? (y/n) ", line);
    char answer[128];
    if (!ReadAnswer(answer, sizeof answer)) return false;
    // Another answer than y or Y goes back to asking for the path, while the end of the input
    // cancels the whole request.
    if (answer[0] == 'y' || answer[0] == 'Y') break;
  }
  *out = line;
  return true;
}

// An OSAlloc copy of `length` bytes of `text` and a zero byte.
char* AllocCopy(const char* text, size_t length) {
  char* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// Cancelling is not an error here: the function returns 0 and stores -1 as the colour.
int32_t InbuiltColorRequest(VMState* L, Display*, const char* title, int32_t initial, int32_t* color) {
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.initial_color = initial;
    WaitForGtkRequest(L, GTKOP_COLOR);
    *color = r.status == 1 ? r.chosen_color : -1;
    return 0;
  }
  char line[kLineSize];
  for (;;) {
    PrintF("Enter RGB color in a hexadecimal notation: ");
    if (!ReadAnswer(line, sizeof line) || line[0] == '\n') {
      *color = -1;
      return 0;
    }
    // The 8 characters are '#', six digits and the newline. "#FF8000" gives 0xFF8000, with red in
    // the high byte.
    if (line[0] == '#' && std::strlen(line) == 8 && line[7] == '\n') {
      *color = static_cast<int32_t>(std::strtol(line + 1, nullptr, 16));
      return 0;
    }
    if (line[0] != '#') {
      PrintF("Error. Color must be prefixed with a '#' character.\n");
    } else {
      PrintF("Error. Color must use be 6 characters (two per red, green, blue).\n");
    }
  }
}

// choices is a run of zero-terminated strings closed by an empty one, and the answer is an index
// counted from 0, or -1 for none.
int32_t InbuiltListRequest(VMState* L, Display*, const char* title, const char* body, const char* choices,
                           int32_t default_index, int32_t* index) {
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.body = body;
    r.choices = choices;
    r.default_index = default_index;
    WaitForGtkRequest(L, GTKOP_LIST);
    *index = r.status == 1 ? r.chosen_index : -1;
    return 0;
  }
  PrintF("%s\n", body);
  int32_t count = 0;
  // For "Red", "Blue" and the closing empty string this prints (1) Red and (2) Blue and leaves
  // count at 2.
  for (const char* c = choices; *c; c += std::strlen(c) + 1) PrintF("(%d) %s\n", ++count, c);
  // The printed numbers start at 1 and the index at 0, so answer 2 becomes index 1; an empty
  // answer (0) and the end of the input (-1) both become -1.
  const int32_t n = AskChoice(count, true);
  *index = n > 0 ? n - 1 : -1;
  return 0;
}

int32_t InbuiltFontRequest(VMState* L, Display*, const char* title, const char* font_name, int32_t size,
                           FontRequestResult* result) {
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.initial_font_name = font_name != nullptr ? font_name : "";
    r.initial_font_size = size;
    // The dialog writes straight into the caller's record, so there is nothing to copy after the
    // wait.
    r.font_result = result;
    WaitForGtkRequest(L, GTKOP_FONT);
    return 0;
  }
  PrintF("Enter font name: ");
  if (!ReadAnswer(result->family, sizeof result->family) || result->family[0] == '\n') {
    result->family[0] = '\0';
    return 0;
  }
  char line[kLineSize];
  for (;;) {
    PrintF("Enter font size: ");
    if (!ReadAnswer(line, sizeof line)) {
      // The name was already read into the result, so it has to be emptied for the request to
      // count as cancelled.
      result->family[0] = '\0';
      return 0;
    }
    // One leading digit is enough, as strtol stops at the first other character: "12pt" gives 12,
    // while "-5" and an empty line are asked again.
    if (IsDigit(line[0])) break;
    PrintF("Error. Invalid size specified.\n");
  }
  result->size = static_cast<int32_t>(std::strtol(line, nullptr, 10));
  StripNewline(result->family);
  return 0;
}

int32_t InbuiltSystemRequest(VMState* L, Display*, const char* title, const char* body, const char* buttons,
                             int32_t icon, int32_t* choice) {
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.body = body;
    r.icon = icon;
    const char* labels = buttons;
    int set = GTKBUTTONS_CUSTOM;
    if (labels == nullptr) {
      set = GTKBUTTONS_OK;
    } else {
      // Takes both variables by address, so the record is filled from them after this call and not
      // from the buttons argument.
      OSRequesterButtons(&labels, &set);
    }
    r.buttons = labels;
    r.kind = set;
    WaitForGtkRequest(L, GTKOP_SYSTEM);
    // No dialog could be shown, so the message goes to the console instead of being lost, and the
    // answer is 0.
    if (r.status == -1) {
      PrintF("%s\n", body);
      *choice = 0;
    } else {
      *choice = r.status;
    }
    return 0;
  }
  PrintF("%s\n", body);
  *choice = 0;
  // Without a '|' there is at most one button and so nothing to ask: the message is printed and
  // the answer stays 0.
  if (buttons == nullptr || std::strchr(buttons, '|') == nullptr) return 0;
  std::vector<std::string> labels;
  // An empty label ends the list: "Yes|No|" gives two labels, and "Yes||No" gives just "Yes".
  for (const char* start = buttons;;) {
    const char* bar = std::strchr(start, '|');
    std::string label = bar != nullptr ? std::string(start, bar) : std::string(start);
    if (label.empty()) break;
    labels.push_back(label);
    if (bar == nullptr) break;
    start = bar + 1;
  }
  // A button text that begins with an empty label offers nothing to choose.
  if (labels.empty()) return ERR_USERABORT;
  const auto count = static_cast<int32_t>(labels.size());
  for (int32_t i = 0; i < count; ++i) PrintF("(%d) %s\n", i + 1, labels[i].c_str());
  // The last button answers 0 and the others their number: with "Yes|No|Cancel", 1 gives 1, 2
  // gives 2 and 3 gives 0.
  const int32_t n = AskChoice(count, false);
  if (n < 0) return ERR_USERABORT;
  *choice = n == count ? 0 : n;
  return 0;
}

int32_t InbuiltStringRequest(VMState* L, Display*, const char* title, const char* body, const char* default_text,
                             int32_t type, int32_t max_length, int32_t password, char* destination) {
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.body = body;
    r.default_text = default_text;
    r.destination = destination;
    r.kind = type;
    r.max_length = max_length;
    r.password = password;
    WaitForGtkRequest(L, GTKOP_STRING);
    return r.status == 0 ? ERR_USERABORT : 0;
  }
  char line[kLineSize];
  PrintF("%s: ", body);
  for (;;) {
    if (!ReadAnswer(line, sizeof line)) return ERR_USERABORT;
    StripNewline(line);
    const size_t length = std::strlen(line);
    // A max_length of 0 or less sets no limit; testing it first keeps a negative value from
    // turning into a huge size_t.
    if (max_length > 0 && length > static_cast<size_t>(max_length)) {
      PrintF("String too long, %d characters max. Try again.\n", max_length);
      PrintF("%s: ", body);
      continue;
    }
    // Type 3 accepts digits alone, so a sign or a space is refused, but an empty line passes
    // because both lengths are 0.
    if (type == 3 && std::strspn(line, "0123456789") != length) {
      PrintF("Only numbers accepted, try again.\n");
      PrintF("%s: ", body);
      continue;
    }
    // The line buffer is 1024 bytes including the zero byte, so the copy fits the 1025 bytes of
    // the destination. A cancelled dialogue returns earlier and leaves the destination untouched.
    std::memcpy(destination, line, length + 1);
    return 0;
  }
}

int32_t InbuiltFileRequest(VMState* L, Display*, const char* title, const char* pattern, int32_t mode,
                           const char* directory, const char* file, int32_t, FileRequestResult* result) {
  *result = FileRequestResult{};
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.initial_directory = directory;
    r.initial_file = file;
    // "#?" is the AmigaDOS pattern for everything. A pattern that starts with '*' is also treated
    // as no filter.
    const bool no_filter =
        pattern == nullptr || *pattern == '\0' || *pattern == '*' || std::strcmp(pattern, "#?") == 0;
    r.pattern = no_filter ? nullptr : pattern;
    r.save = mode == 2 ? 1 : 0;
    r.multi_select = mode == 1 ? 1 : 0;
    WaitForGtkRequest(L, GTKOP_FILE);
    if (r.status == 1) {
      // The blocks pass to the caller with these pointers. On a cancel the result keeps its
      // cleared state, and ok tells the two apart because the return value is 0 either way.
      result->directory = r.result_path;
      result->names = r.result_names;
      result->count = r.result_count;
      result->ok = 1;
    }
    return 0;
  }
  std::string path;
  if (!ConsolePromptPath(title, mode, false, &path)) return 0;
  // whole and name point into path, so the two parts are copied into blocks of their own before
  // path goes out of scope.
  const char* whole = path.c_str();
  const char* name = GetFilePart(whole);
  result->directory = AllocCopy(whole, static_cast<size_t>(FindFilePart(whole) - whole));
  result->names = AllocCopy(name, std::strlen(name));
  if (result->directory == nullptr || result->names == nullptr) {
    // One of the two copies may have succeeded, so both are given back, and the reset leaves the
    // caller no pointer to freed memory.
    OSFree(result->directory);
    OSFree(result->names);
    *result = FileRequestResult{};
    return 0;
  }
  result->count = 1;
  result->ok = 1;
  return 0;
}

int32_t InbuiltPathRequest(VMState* L, Display*, const char* title, int32_t mode, const char* path, char** result) {
  *result = nullptr;
  if (StartGtkThread()) {
    GtkRequest& r = NewGtkRequest(title);
    r.initial_directory = path;
    r.save = mode == 2 ? 1 : 0;
    WaitForGtkRequest(L, GTKOP_PATH);
    if (r.status == 1) *result = r.result_path;
    return 0;
  }
  std::string chosen;
  // A cancel returns 0 with a null result, so the caller must test the pointer; running out of
  // memory is reported as ERR_MEM instead.
  if (!ConsolePromptPath(title, mode, true, &chosen)) return 0;
  *result = AllocCopy(chosen.data(), chosen.size());
  return *result != nullptr ? 0 : ERR_MEM;
}

}  // namespace ov
