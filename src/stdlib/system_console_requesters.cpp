// The requesters' console form: a dialogue on standard output and the
// console input, used when no desktop requester is present. Each question
// is repeated until the answer passes; when the input ends the dialogue ends
// as a cancel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os_files.h"
#include "os/os_paths.h"
#include "runtime/console.h"
#include "runtime/error_codes.h"
#include "runtime/text_utils.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"

namespace ov {
namespace {

// ConsoleStringRequest copies a whole line into an output of 1025 bytes without a further check,
// so this size must not grow past that.
constexpr size_t kLineSize = 1024;

// One answer line with its newline; false when the input has ended.
bool ReadAnswer(char* buffer, size_t size) {
  // The prompts end without a newline, so a buffered output could hold them back while the input
  // waits.
  std::fflush(stdout);
  return ReadSystemConsoleLine(buffer, size) > 0;
}

// Works in place and takes off a whole run of trailing CR and LF characters, so "abc\r\n" becomes
// "abc".
void StripNewline(char* text) {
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
    if (line[0] == '\n' && empty_cancels) return 0;
    // Text without a leading number converts to 0, which is below the valid range and so leads to
    // another question. Trailing text is ignored: "2 x" counts as 2.
    const long n = std::strtol(line, nullptr, 10);
    if (n >= 1 && n <= count) return static_cast<int32_t>(n);
    PrintF("Invalid choice. Valid choices between 1 and %d, try again.\n", count);
  }
}

// The shared prompt of the file and path requesters: false when cancelled
// (an empty answer or the end of the input), else the accepted path.
bool PromptPath(const char* title, int32_t mode, bool want_directory, std::string* out) {
  // With mode 2 a missing path is accepted at once and an existing one needs a confirmation; with
  // other modes the path must exist. The output is written only on acceptance.
  char line[kLineSize];
  for (;;) {
    PrintF("%s: ", title);
    if (!ReadAnswer(line, sizeof line) || line[0] == '\n') return false;
    StripNewline(line);
    FileInfo info{};
    bool exists = false;
    // A path that can't be locked or examined counts as missing. The lock is released before the
    // checks below, so no exit from the loop still holds it.
    if (OSLock* lock = OSLockPath(line, 1)) {
      exists = OSExamineLock(lock, &info) == 0;
      OSUnlockPath(lock);
    }
    if (!exists) {
      if (mode == 2) break;
      PrintF("%s does not exist, try again.\n", line);
      continue;
    }
    const bool is_directory = info.directory != 0;
    if (want_directory && !is_directory) {
      PrintF("%s is not a directory, try again.\n", line);
      continue;
    }
    if (!want_directory && is_directory) {
      PrintF("%s is a directory, try again.\n", line);
      continue;
    }
    if (mode != 2) break;
    PrintF("%s does already exist. Overwrite? (y/n) ", line);
    char answer[128];
    // An answer other than y goes back to the path question, while the end of the input cancels
    // the whole request.
    if (!ReadAnswer(answer, sizeof answer)) return false;
    if (answer[0] == 'y' || answer[0] == 'Y') break;
  }
  *out = line;
  return true;
}

}  // namespace

// A cancel also returns 0 and shows only as -1 in the output.
int32_t ConsoleColorRequest(VMState*, const char*, int32_t, int32_t* out) {
  char line[kLineSize];
  for (;;) {
    PrintF("Enter RGB color in a hexadecimal notation: ");
    if (!ReadAnswer(line, sizeof line) || line[0] == '\n') {
      *out = -1;
      return 0;
    }
    // The length of 8 covers the '#', six digits and the newline: "#FF8000" yields 0xFF8000, red
    // in the highest byte.
    if (line[0] == '#' && std::strlen(line) == 8 && line[7] == '\n') {
      *out = static_cast<int32_t>(std::strtol(line + 1, nullptr, 16));
      return 0;
    }
    if (line[0] != '#') {
      PrintF("Error. Color must be prefixed with a '#' character.\n");
    } else {
      PrintF("Error. Color must use be 6 characters (two per red, green, blue).\n");
    }
  }
}

int32_t ConsoleListRequest(VMState*, const char*, const char* body, const char* choices, int32_t,
                           int32_t* index) {
  PrintF("%s\n", body);
  int32_t count = 0;
  // The choices lie back to back, each with its own terminator, and an empty string ends the list.
  for (const char* c = choices; *c; c += std::strlen(c) + 1) PrintF("(%d) %s\n", ++count, c);
  // The user counts from 1 and the caller from 0, so answer 2 gives index 1. An empty answer and
  // the end of the input both become -1.
  const int32_t n = AskChoice(count, true);
  *index = n > 0 ? n - 1 : -1;
  return 0;
}

// An empty family is the sign of a cancel, as the return value is 0 either way. Only the family
// and the size are written.
int32_t ConsoleFontRequest(VMState*, const char*, const char*, int32_t, FontRequestRecord* out) {
  PrintF("Enter font name: ");
  if (!ReadAnswer(out->family, sizeof out->family) || out->family[0] == '\n') {
    out->family[0] = '\0';
    return 0;
  }
  char line[kLineSize];
  for (;;) {
    PrintF("Enter font size: ");
    if (!ReadAnswer(line, sizeof line)) {
      // The family has already been read here, so it must be cleared for the caller to see a
      // cancel.
      out->family[0] = '\0';
      return 0;
    }
    // Checking the first character rules out signs and empty lines; "12pt" passes as 12.
    if (IsDigit(line[0])) break;
    PrintF("Error. Invalid size specified.\n");
  }
  out->size = static_cast<int32_t>(std::strtol(line, nullptr, 10));
  StripNewline(out->family);
  return 0;
}

int32_t ConsoleSystemRequest(VMState*, const char*, const char* body, const char* buttons, int32_t,
                             int32_t* choice) {
  PrintF("%s\n", body);
  *choice = 0;
  // Without a '|' there is nothing to choose between: the text is printed and the result is 0,
  // with no wait for an answer.
  if (!buttons || !std::strchr(buttons, '|')) return 0;
  std::vector<std::string> labels;
  for (const char* start = buttons;;) {
    const char* bar = std::strchr(start, '|');
    std::string label = bar ? std::string(start, bar) : std::string(start);
    // An empty label ends the list, so "Yes|No|" offers two buttons.
    if (label.empty()) break;
    labels.push_back(label);
    if (!bar) break;
    start = bar + 1;
  }
  // A button text that begins with an empty label offers nothing to choose.
  if (labels.empty()) return ERR_USERABORT;
  const auto count = static_cast<int32_t>(labels.size());
  for (int32_t i = 0; i < count; ++i) PrintF("(%d) %s\n", i + 1, labels[i].c_str());
  // The last button reports 0 and the others their number: with "Yes|No|Cancel", answers 1, 2 and
  // 3 give 1, 2 and 0. An empty line just repeats the question.
  const int32_t n = AskChoice(count, false);
  if (n < 0) return ERR_USERABORT;
  *choice = n == count ? 0 : n;
  return 0;
}

// Unlike in the other requesters, an empty line is a valid answer here, even for type 3; only the
// end of the input aborts. A max_length of 0 or less sets no limit.
int32_t ConsoleStringRequest(VMState*, const char*, const char* body, const char*, int32_t type,
                             int32_t max_length, int32_t, char* out1025) {
  char line[kLineSize];
  PrintF("%s: ", body);
  for (;;) {
    if (!ReadAnswer(line, sizeof line)) return ERR_USERABORT;
    StripNewline(line);
    const size_t length = std::strlen(line);
    if (max_length > 0 && length > static_cast<size_t>(max_length)) {
      PrintF("String too long, %d characters max. Try again.\n", max_length);
      PrintF("%s: ", body);
      continue;
    }
    // The span of leading digits equals the length only if no other character occurs: "12a" gives
    // 2 against 3.
    if (type == 3 && std::strspn(line, "0123456789") != length) {
      PrintF("Only numbers accepted, try again.\n");
      PrintF("%s: ", body);
      continue;
    }
    std::memcpy(out1025, line, length + 1);
    return 0;
  }
}

int32_t ConsoleFileRequest(VMState*, const char* title, const char*, int32_t mode, const char*,
                           const char*, int32_t, FileRequestAnswer* out) {
  *out = FileRequestAnswer{};
  std::string path;
  if (!PromptPath(title, mode, false, &path)) return 0;
  // Both pointers must come from the same string, as their difference is the length of the
  // directory part.
  out->directory.assign(path.c_str(), FindFilePart(path.c_str()) - path.c_str());
  out->names = GetFilePart(path.c_str());
  // This explicit terminator is part of the string's contents; with the one c_str() adds, the
  // single name is followed by two.
  out->names.push_back('\0');
  out->count = 1;
  out->ok = true;
  return 0;
}

// A null output with result 0 means a cancel, with ERR_MEM a failed copy. Otherwise the caller
// owns the string, which comes from strdup and is released with free.
int32_t ConsolePathRequest(VMState*, const char* title, int32_t mode, const char*, char** out) {
  *out = nullptr;
  std::string path;
  if (!PromptPath(title, mode, true, &path)) return 0;
  *out = strdup(path.c_str());
  return *out ? 0 : ERR_MEM;
}

}  // namespace ov
