// The C runtime table and the utility table of the plugin interface: the
// system library's own functions and the small host functions that adapt
// times, file status, character maps and checksums for plugins.
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "plugins/plugin_api_tables.h"
#include "runtime/char_table.h"
#include "stdlib/checksums.h"

namespace ov {
namespace {

// The argument is narrowed to one byte before the lookup, so -1 is treated as character 255 and
// 0x141 as 0x41.
int ToLowerEntry(int c) { return ToLowerChar(static_cast<uint8_t>(c)); }
int ToUpperEntry(int c) { return ToUpperChar(static_cast<uint8_t>(c)); }

// Works in the caller's memory and returns the same pointer, so the text must be writable. The
// cast to uint8_t matters where char is signed: byte 0xC4 would otherwise be -60 instead of 196.
char* MapInPlace(char* text, uint8_t (*map)(uint8_t)) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(map(static_cast<uint8_t>(*p)));
  return text;
}
uint8_t Lower(uint8_t c) { return ToLowerChar(c); }
uint8_t Upper(uint8_t c) { return ToUpperChar(c); }
char* PluginStrToLower(char* text) { return MapInPlace(text, Lower); }
char* PluginStrToUpper(char* text) { return MapInPlace(text, Upper); }
int StrCaseCmpEntry(const char* a, const char* b) { return StrCaseCmp(a, b); }
int StrNCaseCmpEntry(const char* a, const char* b, size_t n) { return StrNCaseCmp(a, b, n); }

// Values keep the conventions of struct tm, so March 2024 is mon 2 and year 124. The zone is
// passed on as a pointer, without copying its text.
void ToPluginTime(const struct tm& t, PluginTime* out) {
  out->size = sizeof(PluginTime);
  out->sec = t.tm_sec;
  out->min = t.tm_min;
  out->hour = t.tm_hour;
  out->mday = t.tm_mday;
  out->mon = t.tm_mon;
  out->year = t.tm_year;
  out->wday = t.tm_wday;
  out->yday = t.tm_yday;
  out->isdst = t.tm_isdst;
  out->gmtoff = t.tm_gmtoff;
  out->zone = t.tm_zone;
}

// The reverse of ToPluginTime, except that the record's size field is not read. Starting from a
// zeroed struct keeps any further members of the platform's struct tm defined.
struct tm FromPluginTime(const PluginTime* in) {
  struct tm t {};
  t.tm_sec = in->sec;
  t.tm_min = in->min;
  t.tm_hour = in->hour;
  t.tm_mday = in->mday;
  t.tm_mon = in->mon;
  t.tm_year = in->year;
  t.tm_wday = in->wday;
  t.tm_yday = in->yday;
  t.tm_isdst = in->isdst;
  t.tm_gmtoff = static_cast<long>(in->gmtoff);
  t.tm_zone = in->zone;
  return t;
}

// The result lives in one static record, so each successful call overwrites what the previous one
// returned. Null comes back for a null argument or a time localtime_r cannot express, and the
// record then keeps its old contents.
PluginTime* PluginLocalTime(const time_t* when) {
  static PluginTime result;
  struct tm t;
  if (when == nullptr || localtime_r(when, &t) == nullptr) return nullptr;
  ToPluginTime(t, &result);
  return &result;
}

PluginTime* PluginGmTime(const time_t* when) {
  // Separate from the record in PluginLocalTime, so a plugin can hold one local and one GMT result
  // at the same time.
  static PluginTime result;
  struct tm t;
  if (when == nullptr || gmtime_r(when, &t) == nullptr) return nullptr;
  ToPluginTime(t, &result);
  return &result;
}

// The text is static and replaced by the next call. As with asctime it ends in a newline; an
// ordinary date takes 26 bytes with its terminator.
char* PluginAscTime(const PluginTime* when) {
  static char text[64];
  if (when == nullptr) return nullptr;
  struct tm t = FromPluginTime(when);
  return asctime_r(&t, text);
}

// mktime brings fields into range, and the copy back lets the plugin see it: mon 0 with mday 32
// returns as mon 1 with mday 1, with wday and yday worked out afresh. The result -1 stands for
// failure or a null record, but is also the valid time one second before the epoch.
time_t PluginMkTime(PluginTime* when) {
  if (when == nullptr) return -1;
  struct tm t = FromPluginTime(when);
  time_t result = mktime(&t);
  ToPluginTime(t, when);
  return result;
}

// The count leaves out the terminator. Zero can mean a missing argument, a text that did not fit
// or an empty result, so the buffer should be read only after a nonzero return.
size_t PluginStrFTime(char* buffer, size_t size, const char* format, const PluginTime* when) {
  if (buffer == nullptr || format == nullptr || when == nullptr) return 0;
  struct tm t = FromPluginTime(when);
  return strftime(buffer, size, format, &t);
}

void PluginDiffTime(time_t t1, time_t t0, double* out) {
  if (out != nullptr) *out = difftime(t1, t0);
}

}  // namespace

// A directory with mode 0755 becomes 0x25A0B: 0x20000 for the directory, 11 for the owner, 2560
// for the group and 20480 for others. Set-id and sticky bits are dropped, and of the file types
// only the directory is marked.
void StatToPluginStat(const struct stat& st, PluginStat* out) {
  // The attribute values do not run in step with the mode bits: owner write is 2 but owner execute
  // is 8. Each pair is therefore listed instead of shifting the mode.
  static constexpr struct {
    mode_t mode;
    uint32_t attribute;
  } kBits[] = {{S_IRUSR, 1},   {S_IWUSR, 2},    {S_IXUSR, 8},    {S_IRGRP, 512},  {S_IWGRP, 1024},
               {S_IXGRP, 2048}, {S_IROTH, 4096}, {S_IWOTH, 8192}, {S_IXOTH, 16384}};
  uint32_t attributes = S_ISDIR(st.st_mode) ? 0x20000 : 0;
  for (const auto& bit : kBits) {
    if (st.st_mode & bit.mode) attributes |= bit.attribute;
  }
  out->attributes = attributes;
  out->size = static_cast<int64_t>(st.st_size);
  out->access_time = st.st_atime;
  out->modification_time = st.st_mtime;
  out->change_time = st.st_ctime;
}

namespace {

// The record is written only when fstat succeeds. A null record gives -1 without touching errno,
// so errno then still describes some earlier call.
int PluginFStat(int descriptor, PluginStat* out) {
  if (out == nullptr) return -1;
  struct stat st;
  int result = fstat(descriptor, &st);
  if (result == 0) StatToPluginStat(st, out);
  return result;
}

// Uses stat, so a symbolic link reports the file it leads to.
int PluginStatPath(const char* path, PluginStat* out) {
  if (out == nullptr || path == nullptr) return -1;
  struct stat st;
  int result = stat(path, &st);
  if (result == 0) StatToPluginStat(st, out);
  return result;
}

// errno is a macro and cannot be a table entry itself, hence these two functions. It belongs to
// the calling thread, and so does the pointer PluginSetErrno returns.
int PluginGetErrno() { return errno; }
int* PluginSetErrno(int value) {
  errno = value;
  return &errno;
}

// --- utility table -----------------------------------------------------

// Plugins are called through C, which nothing may unwind into: these work in
// the caller's memory, or answer their failure when memory is short.
void PluginBase64Encode(const uint8_t* source, int32_t length, char* destination, int32_t* out_length) {
  size_t count = 0;
  if (source != nullptr && length > 0) {
    Base64EncodeEach({source, static_cast<size_t>(length)}, [&](char c) {
      // Characters are counted even without a destination, so a first call with null tells the
      // size needed. Three source bytes give 4 characters; the terminator then goes to index 4, so
      // the buffer needs 5 bytes while the reported length is 4.
      if (destination != nullptr) destination[count] = c;
      ++count;
    });
  }
  if (destination != nullptr) destination[count] = 0;
  if (out_length != nullptr) *out_length = static_cast<int32_t>(count);
}

// Decodes into a temporary string first, so neither output is touched when the input is rejected
// or memory runs out. A null destination still reports the decoded length, which lets a caller
// size its buffer.
int32_t PluginBase64Decode(const char* source, int32_t length, uint8_t* destination, int32_t* out_length) {
  std::string bytes;
  if (source == nullptr || length < 0) return 0;
  try {
    if (Base64DecodeAppend({source, static_cast<size_t>(length)}, &bytes) != 0) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (destination != nullptr) std::memcpy(destination, bytes.data(), bytes.size());
  if (out_length != nullptr) *out_length = static_cast<int32_t>(bytes.size());
  return 1;
}

// Each call starts from 0, so results for separate pieces do not chain. An empty or null buffer
// answers 0xFFFFFFFF without reaching CRC32Update.
uint32_t PluginCRC32(const uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return 0xFFFFFFFFu;
  return CRC32Update(0, {buffer, static_cast<size_t>(length)});
}

// Writes 32 lowercase hex digits and a terminator, so the destination needs 33 bytes. For a length
// of 0 or less nothing is written, not even the digest of empty input.
void PluginMD5Hex(const uint8_t* buffer, int32_t length, char* destination) {
  if (length <= 0 || buffer == nullptr || destination == nullptr) return;
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, buffer, length);
  uint8_t digest[16];
  MD5Final(&context, digest);
  // Each step writes two digits and a terminator that the next step overwrites. The last starts at
  // index 30 and leaves the final terminator at 32.
  for (int i = 0; i < 16; ++i) std::snprintf(destination + 2 * i, 3, "%02x", digest[i]);
}

}  // namespace

// Plugins address entries by position, so the order must stay. The casts on qsort and lrint pick
// one overload, since the C++ headers may declare several. The printf and scanf entries are the
// va_list forms, and the time functions that exchange a broken-down time are the PluginTime
// versions from above.
const PluginFunction kCRuntimeTable[CRT_COUNT] = {
    API_FN(::malloc), API_FN(::calloc), API_FN(::realloc), API_FN(::free), API_FN(::strdup),
    API_FN(::fopen), API_FN(::fclose), API_FN(::fseek), API_FN(::ftell), API_FN(::fread),
    API_FN(::fwrite), API_FN(::fgetc), API_FN(::fputc), API_FN(::ferror), API_FN(::feof),
    API_FN(::vfprintf), API_FN(::vsnprintf), API_FN(::vprintf),
    API_FN(static_cast<void (*)(void*, size_t, size_t, int (*)(const void*, const void*))>(::qsort)),
    API_FN(::vsscanf), API_FN(::strtod), API_FN(::strtol), API_FN(::strtoul), API_FN(StrCaseCmpEntry),
    API_FN(StrNCaseCmpEntry), API_FN(ToLowerEntry), API_FN(ToUpperEntry), API_FN(PluginStrToLower),
    API_FN(PluginStrToUpper), API_FN(::gettimeofday), API_FN(::time),
    API_FN(static_cast<long (*)(double)>(::lrint)), API_FN(PluginLocalTime), API_FN(PluginGmTime),
    API_FN(PluginAscTime), API_FN(::ctime), API_FN(PluginMkTime), API_FN(PluginStrFTime), API_FN(::clock),
    API_FN(PluginDiffTime), API_FN(::clearerr), API_FN(::fileno), API_FN(::fflush), API_FN(PluginFStat),
    API_FN(PluginStatPath), API_FN(::vfscanf), API_FN(::ungetc), API_FN(::rename), API_FN(::remove),
    API_FN(PluginGetErrno), API_FN(PluginSetErrno)};

// Position identifies an entry here too: encode, decode, CRC32, then MD5.
const PluginFunction kUtilityTable[UTIL_COUNT] = {API_FN(PluginBase64Encode), API_FN(PluginBase64Decode),
                                                  API_FN(PluginCRC32), API_FN(PluginMD5Hex)};

}  // namespace ov
