// Paths, the current directory, wildcards, date texts and the environment.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/os_memory.h"
#include "os/os_programs.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/text_utils.h"
#include "stdlib/dos_internal.h"

namespace ov {

namespace {

// Implements the path, wildcard, date text and environment commands, with the helpers they share
// with the rest of the group. A handler checks its arguments, calls a helper or the system layer,
// and returns either the number of values it pushed or an error code. Where an error concerns a
// path, the path is usually set as error text before the code is returned. The month table serves
// both directions of the date conversion, so a formatted date can be parsed again.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One token of a pattern against one byte; *length is the token's length.
bool TokenMatches(const char* p, unsigned char c, size_t* length) {
  *length = 1;
  switch (*p) {
    case '?': return true;
    case '#': return c >= '0' && c <= '9';
    case '[': {
      const char* q = p + 1;
      const bool negated = *q == '!';
      if (negated) ++q;
      bool matched = false;
      // `first` makes a "]" right after "[" or "[!" an ordinary member: "[]a]" matches "]" or "a".
      for (bool first = true;; first = false) {
        if (*q == '\0') return c == '[';  // no closing "]": a plain "["
        if (*q == ']' && !first) break;
        const auto low = static_cast<unsigned char>(q[0]);
        // A range needs a low end below its high end. "[a-c]" takes a, b and c, while "[z-a]" and
        // "[a-]" fall through to the branch below and count each character, the "-" included, as a
        // plain member.
        if (q[1] == '-' && q[2] != '\0' && q[2] != ']' && low < static_cast<unsigned char>(q[2])) {
          if (c >= low && c <= static_cast<unsigned char>(q[2])) matched = true;
          q += 3;
        } else {
          if (c == low) matched = true;
          ++q;
        }
      }
      *length = static_cast<size_t>(q - p) + 1;
      // A negated set inverts the result: "[!0-9]" gives true for "x" and false for "5".
      return matched != negated;
    }
    default: return static_cast<unsigned char>(*p) == c;
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Every token but "*" consumes exactly one byte, so one remembered "*" is
// enough to backtrack: the match takes time proportional to pattern x name.
int MatchWildcard(const char* pattern, const char* name) {
  const char* p = pattern;
  const auto* n = reinterpret_cast<const unsigned char*>(name);
  const char* star_pattern = nullptr;
  const unsigned char* star_name = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      // The text after the star and the place in the name are kept; the star first stands for
      // nothing. With "*ab" on "aab", "a" matches, "b" fails on the second "a", and the retry from
      // there succeeds.
      star_pattern = p;
      star_name = n;
      continue;
    }
    size_t length = 0;
    if (*p != '\0' && TokenMatches(p, *n, &length)) {
      p += length;
      ++n;
      continue;
    }
    // Without an earlier star there is no other way to line up the two texts.
    if (star_pattern == nullptr) return 0;
    p = star_pattern;
    // Lets the star swallow one more byte and starts again behind it.
    n = ++star_name;
  }
  while (*p == '*') ++p;
  // The name is used up, so anything left but stars is a failure: "a?" does not match "a".
  return *p == '\0' ? 1 : 0;
}

// Tries the patterns from left to right and stops at the first match. An empty pattern ends the
// search without a match, so in "*.c;;*.h" the last one is not tried.
int MatchPatternList(const char* patterns, const char* name) {
  std::string_view rest(patterns);
  for (;;) {
    const size_t end = rest.find(';');
    // The copy supplies the terminating zero that MatchWildcard relies on; a view into the list
    // has none at the ";".
    const std::string pattern(rest.substr(0, end));
    if (pattern.empty()) return 0;
    if (MatchWildcard(pattern.c_str(), name)) return 1;
    if (end == std::string_view::npos) return 0;
    rest.remove_prefix(end + 1);
  }
}

void FormatDateText(int64_t seconds_since_1970, char* buffer, size_t size) {
  int64_t times[1] = {seconds_since_1970};
  DateRecord date{};
  OSTimeToDate(times, &date, 0);
  // Keeps the index inside the month table; a month out of range is shown as "Jan".
  const int month = date.month >= 0 && date.month < 12 ? date.month : 0;
  std::snprintf(buffer, size, "%.2d-%s-%d %.2d:%.2d:%.2d", date.day, kMonthNames[month], date.year, date.hours,
                date.minutes, date.seconds);
}

void FormatFileDates(const FileInfo& info, char modification[kDateBufferSize], char access[kDateBufferSize]) {
  FormatDateText(info.modification_time, modification, kDateBufferSize);
  FormatDateText(info.access_time, access, kDateBufferSize);
}

// Reads fixed columns: in "05-Mar-2021 07:08:09" the day is at 0, the month at 3, the year at 7,
// and the time at 12, 15 and 18. Text after the seconds is ignored. `date` is written only on
// success.
int ParseDateText(const char* text, DateRecord* date) {
  const size_t length = std::strlen(text);
  // 19 characters reach the first digit of the seconds, so each fixed index used below lies inside
  // the text.
  if (length < 19 || text[2] != '-' || text[6] != '-' || text[14] != ':' || text[17] != ':') return 0;
  // Reads at most nine digits, which keeps the value within an int, and fails when there is no
  // digit at `at`.
  auto number = [&](size_t at, int* out) {
    int value = 0;
    size_t i = at;
    while (i < length && i < at + 9 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    *out = value;
    return i > at;
  };
  int day, year, hour, minute, second;
  if (!number(0, &day) || day < 1 || day > 31) return 0;
  int month = -1;
  for (int m = 0; m < 12 && month < 0; ++m) {
    // Letter case is ignored, so "MAR" is accepted as well as "Mar".
    if (ToLowerChar(static_cast<uint8_t>(text[3])) == ToLowerChar(static_cast<uint8_t>(kMonthNames[m][0])) &&
        ToLowerChar(static_cast<uint8_t>(text[4])) == ToLowerChar(static_cast<uint8_t>(kMonthNames[m][1])) &&
        ToLowerChar(static_cast<uint8_t>(text[5])) == ToLowerChar(static_cast<uint8_t>(kMonthNames[m][2]))) {
      month = m;
    }
  }
  if (month < 0) return 0;
  if (!number(7, &year)) return 0;
  if (!number(12, &hour) || hour > 23) return 0;
  if (!number(15, &minute) || minute > 59) return 0;
  if (!number(18, &second) || second >= 60) return 0;
  *date = DateRecord{second, minute, hour, day, month, year};
  return 1;
}

int32_t SetCurrentDirPath(const char* path) {
  char* previous = OSChangeDir(path);
  if (previous == nullptr) {
    SetErrorString(path);
    return ERR_DIRLOCK;
  }
  // On success the returned block belongs to this function and must be freed here.
  OSFree(previous);
  return 0;
}

void GetCurrentDirPath(char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  if (LockRecord* lock = LockPath("", LOCK_SHARED_READ, nullptr)) {
    // A failed lookup clears the buffer again, so the caller sees either a full name or "".
    if (!GetLockName(lock, buffer, size)) buffer[0] = '\0';
    UnlockPath(lock);
  }
}

// Works through growing prefixes: "a/b/c" handles "a", "a/b" and "a/b/c" in turn. Directories made
// before a failure are left in place.
int32_t MakeDirectoryPath(const char* path) {
  // Set before the loop so that both failures report the whole path and not the prefix in hand.
  SetErrorString(path);
  const size_t length = std::strlen(path);
  // Starting at 1 keeps a leading separator from producing an empty prefix.
  for (size_t i = 1; i <= length; ++i) {
    if (i < length && !IsSeparator(path[i])) continue;
    const std::string prefix(path, i);
    if (LockRecord* lock = LockPath(prefix.c_str(), LOCK_SHARED_READ, nullptr)) {
      FileInfo info{};
      const bool directory = ExamineLock(lock, &info) == 0 && info.directory;
      UnlockPath(lock);
      if (!directory) return ERR_CREATEDIR;
    } else if (OSMakeDir(prefix.c_str()) != 0) {
      return ERR_CREATEDIR;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

int32_t DosExists(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  PathInfo info{};
  VMPushNumber(L, name[0] != '\0' && ExamineFileByName(name, &info, 1) ? 1 : 0);
  return 1;
}

int32_t DosFileSize(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  PathInfo info{};
  // A missing file, a directory and an empty name all answer -1 instead of raising an error.
  const bool file = name[0] != '\0' && ExamineFileByName(name, &info, 1) && !info.directory;
  VMPushNumber(L, file ? static_cast<double>(info.size) : -1);
  return 1;
}

int32_t DosIsDirectory(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  PathInfo info{};
  // Unlike DosExists and DosFileSize, a name that cannot be examined is an error here.
  if (!ExamineFileByName(name, &info, 1)) {
    SetErrorString(name);
    return ERR_STAT;
  }
  VMPushNumber(L, info.directory ? 1 : 0);
  return 1;
}

int32_t DosFilePart(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VMPushString(L, GetFilePart(CheckArgString(L, 1, nullptr)));
  return 1;
}

int32_t DosPathPart(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* path = CheckArgString(L, 1, nullptr);
  if (IsChunkName(path)) return ERR_WRONGUSAGE;
  const char* end = FindFilePart(path);
  // Keeps the separator in the result when the found position is on one.
  if (IsSeparator(*end)) ++end;
  VMPushLString(L, path, static_cast<size_t>(end - path));
  return 1;
}

int32_t DosFullPath(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* directory = CheckArgString(L, 1, nullptr);
  const char* name = CheckArgString(L, 2, nullptr);
  char buffer[kPathBufferSize];
  // Leaves room for the terminating zero before the unbounded copy.
  if (std::strlen(directory) >= sizeof buffer) return ERR_WRONGUSAGE;
  std::strcpy(buffer, directory);
  if (!AddPart(buffer, name, sizeof buffer)) return ERR_WRONGUSAGE;
  VMPushString(L, buffer);
  return 1;
}

// Only the file part of the new name counts, so the file stays in its directory: "data/a.txt"
// renamed to "other/b.txt" becomes b.txt in "data".
int32_t DosRename(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* old_name = CheckArgString(L, 1, nullptr);
  const char* new_name = CheckArgString(L, 2, nullptr);
  if (old_name[0] == '\0' || new_name[0] == '\0' || IsChunkName(old_name) || IsChunkName(new_name)) {
    return ERR_WRONGUSAGE;
  }
  constexpr size_t kRenameBufferSize = 512;
  char target[kRenameBufferSize];
  const char* new_part = GetFilePart(new_name);
  const char* cut = FindFilePart(old_name);
  // The old name has no directory, so the new file part is the whole target.
  if (cut == old_name) {
    if (std::strlen(new_part) >= sizeof target) return ERR_WRONGUSAGE;
    std::strcpy(target, new_part);
  } else {
    const auto directory_length = static_cast<size_t>(cut - old_name);
    if (directory_length >= sizeof target) return ERR_WRONGUSAGE;
    std::memcpy(target, old_name, directory_length);
    // memcpy adds no terminator, and AddPart needs a finished string to append to.
    target[directory_length] = '\0';
    if (!AddPart(target, new_part, sizeof target)) return ERR_WRONGUSAGE;
  }
  if (!OSRename(old_name, target)) {
    SetErrorString(old_name);
    return ERR_RENAME;
  }
  return 0;
}

int32_t DosMakeDirectory(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* path = CheckArgString(L, 1, nullptr);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  return MakeDirectoryPath(path);
}

int32_t DosChangeDirectory(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return SetCurrentDirPath(CheckArgString(L, 1, nullptr));
}

int32_t DosGetCurrentDirectory(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  char buffer[kPathBufferSize];
  GetCurrentDirPath(buffer, sizeof buffer);
  VMPushString(L, buffer);
  return 1;
}

int32_t DosGetVolumeName(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* path = CheckArgString(L, 1, nullptr);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  char buffer[257] = "";
  if (int error = OSGetVolumeName(path, buffer)) return error;
  // Bounds the text to 256 characters whatever was filled in.
  buffer[256] = '\0';
  VMPushString(L, buffer);
  return 1;
}

int32_t DosGetVolumeInfo(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* path = CheckArgString(L, 1, nullptr);
  const int32_t kind = IntArg(L, 2);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  int64_t free_bytes = 0;
  int64_t total_bytes = 0;
  if (int error = OSGetDiskSpace(path, &free_bytes, &total_bytes)) {
    SetErrorString(path);
    return error;
  }
  // With 100 bytes in total and 30 free, 70 are used; a free count above the total gives 0, not a
  // negative size.
  const int64_t used = total_bytes > free_bytes ? total_bytes - free_bytes : 0;
  VMPushNumber(L, static_cast<double>(kind != 0 ? free_bytes : used));
  return 1;
}

int32_t DosGetEnv(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  char* value = OSGetEnv(CheckArgString(L, 1, nullptr));
  VMPushString(L, value != nullptr ? value : "");
  // The second result tells an unset variable (0) from one set to an empty text (1).
  VMPushNumber(L, value != nullptr ? 1 : 0);
  // Freed last, because both pushes above still read `value`.
  OSFree(value);
  return 2;
}

int32_t DosSetEnv(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return OSSetEnv(CheckArgString(L, 1, nullptr), CheckArgString(L, 2, nullptr));
}

int32_t DosUnsetEnv(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return OSUnsetEnv(CheckArgString(L, 1, nullptr));
}

int32_t DosMatchPattern(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  // Scripts pass the name first and the patterns second, the reverse of MatchPatternList.
  VMPushNumber(L, MatchPatternList(CheckArgString(L, 2, nullptr), name));
  return 1;
}

}  // namespace ov
