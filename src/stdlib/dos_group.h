// The dos command group: file objects and their binary primitives, the
// directory objects, the temporary files of the group and the services other
// parts of the player use (current directory, wildcards, date texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/os_dates.h"
#include "os/os_files.h"
#include "runtime/file_layer.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

// Open modes a script passes to OpenFile.
inline constexpr int32_t MODE_READWRITE = 1004;
inline constexpr int32_t MODE_READ = 1005;
inline constexpr int32_t MODE_WRITE = 1006;

// Access kinds of a file object.
enum FileAccess : int32_t { FILE_ACCESS_READ = 1, FILE_ACCESS_WRITE = 2, FILE_ACCESS_UPDATE = 4 };

struct FileObject {
  ObjectHeader header;
  int32_t open_mode;
  int32_t access;
  FileHandle* handle;
  // Registry reference of a virtual string file that was undefined while
  // this object still read it; released when the object goes. -1 for none.
  int32_t kept_string_ref;
};

struct DirectoryObject {
  ObjectHeader header;
  int32_t at_end;
  LockRecord* lock;
  int32_t scan;
};

// 0 buffered (the start value), 1 unbuffered; holds for every file object.
inline constexpr int32_t IO_BUFFERED = 0;
inline constexpr int32_t IO_UNBUFFERED = 1;
int32_t GetIOMode();
void SetIOMode(int32_t mode);

// 0, ERR_FINDARRAY (automatic identifier) or ERR_FINDFILE (number set).
int32_t GetFileByID(ObjectID id, FileObject** out);
int32_t CloseFileObject(VMState* L, ObjectID id);
// 0, ERR_FINDARRAY (automatic identifier) or ERR_FINDDIR (number set).
int32_t GetDirectoryByID(ObjectID id, DirectoryObject** out);

// Multi-byte values are big-endian unless `little_endian` is set and `raw`
// is not; 2-, 4- and 8-byte values are then reversed. 0 or ERR_WRITE.
int32_t WriteFileBytes(FileObject* file, FileHandle* handle, const void* data, int raw, size_t size,
                       int little_endian);
// 0 or ERR_READ.
int32_t ReadFileBytes(FileObject* file, FileHandle* handle, void* destination, int raw, size_t size,
                      int little_endian);

// Base64 text of `bytes` written into the file object in lines of 72
// characters (no line break after the last); *count grows by every
// character written, line breaks included. 0 or ERR_WRITE.
int32_t Base64EncodeToFile(FileObject* file, std::span<const uint8_t> bytes, uint64_t* count);

// The process's current directory: SetCurrentDirPath changes it (a failed
// change is answered with ERR_LOCK2 and the path as error text);
// GetCurrentDirPath fills "" when it cannot be had.
int32_t SetCurrentDirPath(const char* path);
void GetCurrentDirPath(char* buffer, size_t size);

// Wildcards: "*", "?", "#" (a digit) and "[...]" / "[!...]" sets, case
// sensitive. Pattern lists hold patterns separated by ";".
int MatchWildcard(const char* pattern, const char* name);
int MatchPatternList(const char* patterns, const char* name);

// "DD-Mon-YYYY HH:MM:SS" in local time, and back. `date` receives
// {second, minute, hour, day, month 0-11, year}.
inline constexpr size_t kDateBufferSize = 128;
void FormatDateText(int64_t seconds_since_1970, char* buffer, size_t size);
void FormatFileDates(const FileInfo& info, char modification[kDateBufferSize], char access[kDateBufferSize]);
int ParseDateText(const char* text, DateRecord* date);

// Creates a unique empty file under the temporary folder (with the linked
// file's extension when it has one), remembered until shutdown deletes it.
// The path is copied into `out` (1024 bytes). 0 or ERR_MEM.
int32_t AddDosTempFile(const char* linked_name, char* out);

// Shutdown: closes every file object, deletes the temporary files and
// releases every directory object.
void FreeAllDosObjects(VMState* L);

}  // namespace ov
