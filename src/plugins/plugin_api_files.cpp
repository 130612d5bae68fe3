// The file table of the plugin interface: the file layer as plugins call it,
// with 64-bit sizes and offsets.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/arg_helpers.h"
#include "os/os_dates.h"
#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "plugins/plugin_api_tables.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/text_utils.h"

namespace ov {
namespace {

// Write wins when bits 1 and 2 are both set, so mode 3 opens for writing. Bit 8 works in reverse:
// adapters take part unless it is set. Mode 0 gives FILEMODE_READ with FILEMODE_ADAPTERS, and mode
// 26 (2 + 8 + 16) gives FILEMODE_READWRITE with FILEMODE_EMULATE_SEEK and no adapters.
int OpenModeFor(int32_t mode) {
  int flags = (mode & 1) ? FILEMODE_WRITE : (mode & 2) ? FILEMODE_READWRITE : FILEMODE_READ;
  if (mode & 16) flags |= FILEMODE_EMULATE_SEEK;
  if (!(mode & 8)) flags |= FILEMODE_ADAPTERS;
  return flags;
}

// Read by PluginFOpen and PluginLock. It is one plain global, so while it is set it redirects
// those two entries for whichever plugin calls them.
const char* g_open_override = nullptr;

FileHandle* PluginFOpen(const char* name, int32_t mode) {
  return FileOpen(g_open_override != nullptr ? g_open_override : name, OpenModeFor(mode), nullptr);
}

// Unlike PluginFOpen, this entry does not consult g_open_override: the name passed is the name
// opened.
FileHandle* PluginFOpenTags(const char* name, int32_t mode, const PluginTagItem* tags) {
  const char* adapters = nullptr;
  // The list ends at the first item whose tag is 0, and a null list counts as empty. If tag 1
  // occurs more than once the last one wins; other tags are skipped.
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) adapters = reinterpret_cast<const char*>(t->value);
  }
  return FileOpen(name, OpenModeFor(mode), adapters);
}

// The old 32-bit seek: a 32-bit position; the low word of the previous one.
int32_t PluginFileSeek(FileHandle* file, int32_t position, int32_t mode) {
  // A previous position of 0x100000005 comes back as 5, while a result of -1 survives the cast.
  // The table also offers FileSeek64 itself for positions beyond 32 bits.
  return static_cast<int32_t>(FileSeek64(file, position, mode));
}

// Bit 1 of the mode selects lock kind 1 or 2, and bit 4 leaves the adapters out. Mode 0 becomes 1
// plus LOCK_ADAPTERS; mode 5 becomes plain 2.
LockRecord* PluginLock(const char* name, int32_t mode) {
  int flags = (mode & 1) + 1;
  if (!(mode & 4)) flags += LOCK_ADAPTERS;
  return LockPath(g_open_override != nullptr ? g_open_override : name, flags, nullptr);
}

// Uses the same slots as PluginNextDirEntry: 1 name, 2 directory flag, 3 size, 4 protection. No
// name is supplied here, so slot 1 is set to 0, and slot 0 stays as the caller left it.
int32_t PluginExamineLock(LockRecord* lock, uintptr_t* record) {
  FileInfo info{};
  ExamineLock(lock, &info);
  record[1] = 0;
  record[2] = static_cast<uintptr_t>(info.directory);
  record[3] = static_cast<uintptr_t>(info.size);
  record[4] = info.protection;
  return 1;
}

// A return of 0 leaves the record untouched. On success slot 1 receives the very pointer that
// NextLockedDirEntry supplied, not a copy of the text.
int32_t PluginNextDirEntry(LockRecord* lock, void* reserved, uintptr_t* record) {
  const char* name = nullptr;
  int directory = 0;
  FileInfo info{};
  if (!NextLockedDirEntry(lock, reserved, &name, &directory, &info)) return 0;
  record[1] = reinterpret_cast<uintptr_t>(name);
  record[2] = static_cast<uintptr_t>(directory);
  record[3] = static_cast<uintptr_t>(info.size);
  record[4] = info.protection;
  return 1;
}


// Texts of the last examine without the copy flag.
char g_examined_path[kPathBufferSize];
// PluginExamineName and PluginExamineFile share both buffers, so the next examine without flag 2
// changes the texts an earlier record points at. A comment longer than 255 bytes is cut.
char g_examined_comment[256];

// With flag 2 the texts go into new OSAlloc blocks whose only pointers are in the record, so
// releasing them falls to whoever holds it. Without the flag the record points into the static
// buffers, which must not be freed.
void StoreTexts(PluginFileInfo* record, const char* path, const char* comment, int32_t flags) {
  if (flags & 2) {
    size_t n = std::strlen(path);
    auto* copy = static_cast<char*>(OSAlloc(n + 1, 0));
    // If memory is short the path is stored as null and the examine call still returns 1, so a
    // caller using flag 2 has to test the pointer.
    if (copy != nullptr) std::memcpy(copy, path, n + 1);
    record->path = copy;
    record->comment = nullptr;
    // An absent or empty comment becomes null in this branch, whereas the static branch below
    // gives an empty string.
    if (comment != nullptr && comment[0] != 0) {
      size_t m = std::strlen(comment);
      auto* text = static_cast<char*>(OSAlloc(m + 1, 0));
      if (text != nullptr) std::memcpy(text, comment, m + 1);
      record->comment = text;
    }
    return;
  }
  std::snprintf(g_examined_path, sizeof g_examined_path, "%s", path);
  std::snprintf(g_examined_comment, sizeof g_examined_comment, "%s", comment != nullptr ? comment : "");
  record->path = g_examined_path;
  record->comment = g_examined_comment;
}

// Bit 1 of the flags reaches ExamineFileByName inverted, and bit 2 is left to StoreTexts. The
// record is filled only after the lookup succeeds, so a return of 0 leaves it unchanged.
int32_t PluginExamineName(const char* name, int32_t flags, PluginFileInfo* record) {
  if (name == nullptr || record == nullptr) return 0;
  PathInfo info{};
  if (!ExamineFileByName(name, &info, (flags & 1) ? 0 : 1)) return 0;
  record->directory = static_cast<uint32_t>(info.directory);
  record->size = info.size;
  record->protection = info.protection;
  DateToWords(info.modification_date, record->modification_date);
  DateToWords(info.access_date, record->access_date);
  DateToWords(info.creation_date, record->creation_date);
  StoreTexts(record, info.full_path, info.comment, flags);
  return 1;
}

int32_t PluginExamineFile(FileHandle* file, int32_t flags, PluginFileInfo* record) {
  if (file == nullptr || record == nullptr) return 0;
  FileInfo info{};
  if (!ExamineFileHandle(file, &info)) return 0;
  record->directory = static_cast<uint32_t>(info.directory);
  record->size = info.size;
  record->protection = info.protection;
  // One DateRecord serves both conversions, so the modification date must be written out before
  // the access time replaces it. The creation date is given the same value as the modification
  // date.
  DateRecord date{};
  OSTimeToDate(&info.modification_time, &date, 0);
  DateToWords(date, record->modification_date);
  DateToWords(date, record->creation_date);
  OSTimeToDate(&info.access_time, &date, 0);
  DateToWords(date, record->access_date);
  StoreTexts(record, info.full_path != nullptr ? info.full_path : "", info.comment, flags);
  return 1;
}

// Plugins are called through C, which nothing may unwind into: a name whose
// parts memory cannot hold is no linked-file name for them.
bool ParseChunkNameForPlugin(const char* name, ChunkName* chunk) {
  try {
    return ParseChunkName(name, chunk);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A linked-file name yields the applet path with the chunk's offset and size; any other name is
// copied as it is, with -1 for both numbers. Each output pointer may be null for a linked name,
// but an ordinary name needs a buffer to succeed.
int32_t PluginSplitChunkName(const char* name, char* buffer, int32_t size, int64_t* offset, int64_t* length) {
  ChunkName chunk;
  if (name != nullptr && ParseChunkNameForPlugin(name, &chunk)) {
    if (offset != nullptr) *offset = static_cast<int64_t>(chunk.offset);
    if (length != nullptr) *length = static_cast<int64_t>(chunk.size);
    if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", chunk.applet_path.c_str());
    return 1;
  }
  // Set before the check below, so even a call that returns 0 for a null name or a short buffer
  // reports -1 in both.
  if (offset != nullptr) *offset = -1;
  if (length != nullptr) *length = -1;
  // The comparison keeps room for the terminator: a name of 9 characters needs a size of at least
  // 10. An ordinary name is refused when it does not fit, while an applet path above is shortened.
  if (name == nullptr || buffer == nullptr || std::strlen(name) >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, name, std::strlen(name) + 1);
  return 1;
}

// Record: stored name, extension and applet path buffers, the block address,
// then 64-bit offset and size.
struct PluginChunkInfo {
  char* stored_name;
  char* extension;
  char* applet_path;
  void* address;
  int64_t offset;
  int64_t size;
};

int32_t PluginGetChunkInfo(const char* name, PluginChunkInfo* record) {
  ChunkName chunk;
  // Nothing in the record changes unless the name parses. Its three text pointers are inputs, set
  // by the caller to buffers or to null for texts it does not want; the remaining fields are
  // outputs.
  if (name == nullptr || record == nullptr || !IsChunkName(name) || !ParseChunkNameForPlugin(name, &chunk)) return 0;
  if (record->stored_name != nullptr) std::strcpy(record->stored_name, chunk.stored_name.c_str());
  if (record->applet_path != nullptr) std::strcpy(record->applet_path, chunk.applet_path.c_str());
  if (record->extension != nullptr) std::strcpy(record->extension, chunk.extension.c_str());
  record->address = reinterpret_cast<void*>(chunk.address);
  record->offset = static_cast<int64_t>(chunk.offset);
  record->size = static_cast<int64_t>(chunk.size);
  return 1;
}

int32_t PluginSaveData(const char* name, const void* data, long, int64_t chunk_offset, long, int64_t length,
                       int32_t flags) {
  // Null data is accepted only together with length 0.
  if (name == nullptr || (data == nullptr && length > 0) || length < 0) return ERR_WRONGUSAGE;
  // This flag is tested first, so chunk_offset plays no part in a direct write.
  if (flags & 1) {
    FileHandle* file = FileOpenWhole(name, 0);
    if (file == nullptr) return FileOpenWholeFailure(name);
    // A short write closes the file without FileCommit, so the commit step is reached only with
    // all the data written.
    if (FileWrite(file, data, length) != length) {
      FileClose(file);
      return ERR_WRITE;
    }
    const int32_t error = FileCommit(file);
    return error == ERR_CLOSEFILE ? ERR_WRITE : error;
  }
  // The offset decides what `data` means: with -1 it is the bytes themselves, with another value
  // it is the name of a source file. With offset 100 and length 50, the 50 bytes from position 100
  // of that file are copied to `name`.
  if (chunk_offset != -1) {
    // A window into the file `data` names.
    std::string window;
    try {
      window = MakeChunkName("foobar.dat", chunk_offset, static_cast<uint64_t>(length), 0,
                             static_cast<const char*>(data));
    } catch (const std::bad_alloc&) {
      return ERR_MEM;
    }
    return CopyFileContents(window.c_str(), nullptr, name, nullptr);
  }
  // The data is copied out of the caller's block through the file layer,
  // which serves only blocks registered for the length of the copy.
  if (!OSRegisterMemoryFile(data, static_cast<uint64_t>(length))) return ERR_MEM;
  // Preset so that the empty catch below still answers ERR_MEM. The exception has to end there,
  // since the block must be unregistered on that path too.
  int32_t code = ERR_MEM;
  try {
    const std::string chunk = MakeBlockChunkName("foobar.dat", -1, static_cast<uint64_t>(length),
                                                 reinterpret_cast<uint64_t>(data));
    code = CopyFileContents(chunk.c_str(), nullptr, name, nullptr);
  } catch (const std::bad_alloc&) {
  }
  OSUnregisterMemoryFile(data);
  return code;
}

// Returns the caller's buffer, or null when the path with its terminator does not fit. A null
// buffer is refused here because some systems' getcwd would allocate one.
char* PluginGetCurrentDirPath(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  return getcwd(buffer, static_cast<size_t>(size));
}

const char* FindFilePartEntry(const char* path) { return FindFilePart(path); }

// The scan of a lock ends when the lock is released.
void PluginEndDirScan(LockRecord*) {}

}  // namespace

// Keeps the pointer, not a copy, so the string must stay alive until the next call replaces it or
// passes null.
void SetPluginOpenOverride(const char* name) { g_open_override = name; }

// An entry is found by its position, so the order is part of the interface and an insertion would
// shift those after it. OSTempFileName fills two positions, 19 and 31, and both must stay. A list
// shorter than FILE_COUNT still compiles and leaves null entries at the end.
const PluginFunction kFileTable[FILE_COUNT] = {
    API_FN(PluginFOpen),        API_FN(FileClose),          API_FN(PluginFileSeek),
    API_FN(FileRead),           API_FN(FileWrite),          API_FN(FileReadByte),
    API_FN(FileWriteByte),      API_FN(FileEOF),            API_FN(OSDeleteFile),
    API_FN(PluginLock),         API_FN(UnlockPath),         API_FN(GetLockName),
    API_FN(PluginExamineLock),  API_FN(CheckDirLock),       API_FN(PluginEndDirScan),
    API_FN(PluginNextDirEntry), API_FN(OSMakeDir),          API_FN(OSRename),
    API_FN(PluginGetCurrentDirPath), API_FN(OSTempFileName), API_FN(AddPart),
    API_FN(FindFilePartEntry),  API_FN(GetFilePart),        API_FN(PluginSplitChunkName),
    API_FN(PluginExamineName),  API_FN(FileSeek64),         API_FN(GetFileFlags),
    API_FN(PluginExamineFile),  API_FN(PluginSaveData),     API_FN(PluginGetChunkInfo),
    API_FN(FileFlush),          API_FN(OSTempFileName),     API_FN(PluginFOpenTags)};

}  // namespace ov
