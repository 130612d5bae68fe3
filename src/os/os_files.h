// The inbuilt back end of the file layer: stream files with 64-bit positions
// that may also be windows into an applet file or into a registered block of
// memory, locks on paths with directory scans, file status, and the path
// operations on the file system.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "os/os_paths.h"

namespace ov {

// FILEATTR_ protection bits of the dos group.
enum FileAttr : uint32_t {
  FILEATTR_READ_USR = 1,
  FILEATTR_WRITE_USR = 2,
  FILEATTR_DELETE_USR = 4,
  FILEATTR_EXECUTE_USR = 8,
  FILEATTR_READ_GRP = 512,
  FILEATTR_WRITE_GRP = 1024,
  FILEATTR_EXECUTE_GRP = 2048,
  FILEATTR_READ_OTH = 4096,
  FILEATTR_WRITE_OTH = 8192,
  FILEATTR_EXECUTE_OTH = 16384,
  FILEATTR_NORMAL = 65536,  // when setting: permission bits 0644
};

// What an examination yields (zero-filled before it is filled).
struct FileInfo {
  int32_t directory;
  int64_t size;
  uint32_t protection;
  char comment[256];
  int64_t access_time;  // seconds since 1970
  int64_t modification_time;
  int64_t change_time;
  const char* full_path;
};

// Open flags of OSOpenFile.
enum OSOpenFlags : int {
  OSOPEN_MEASURE = 1,
  OSOPEN_WRITE = 2,       // created or emptied
  OSOPEN_READWRITE = 4,   // existing file, created when missing
};

struct OSFileHandle {
  FILE* stream;       // null for a block in memory
  int window;         // 1 for a file linked inside an applet
  int64_t window_start;
  int64_t size;       // -1 when not measured
  int64_t position;   // relative to window_start
  int last_was_write;
  const unsigned char* memory;
  char full_path[4096];
};

OSFileHandle* OSOpenFile(const char* name, int flags);
int64_t OSRead(OSFileHandle* handle, void* buffer, int64_t count);
int64_t OSReadUnbuffered(OSFileHandle* handle, void* buffer, int64_t count);
int64_t OSWrite(OSFileHandle* handle, const void* buffer, int64_t count);
int64_t OSWriteUnbuffered(OSFileHandle* handle, const void* buffer, int64_t count);
int OSGetC(OSFileHandle* handle);
int OSPutC(OSFileHandle* handle, int byte);
// Seek modes: 0 from the current position, 1 from the beginning, 2 from the
// end. Returns the position before the seek, or -1 when the system refuses it.
int64_t OSSeek(OSFileHandle* handle, int64_t offset, int mode);
int OSFileEOF(OSFileHandle* handle);
int OSFlush(OSFileHandle* handle);
int OSClose(OSFileHandle* handle);
int OSExamineFileHandle(OSFileHandle* handle, FileInfo* info);
// True when `path` names the very file the handle's stream reads.
bool OSIsSameFile(OSFileHandle* handle, const char* path);

// The record reported for files linked inside an applet, which have no
// status of their own: size as given, protection 15, no comment, and all
// three times 4 November 2002 00:00:00 local time.
void LinkedFileInfo(int64_t size, int directory, FileInfo* info);

// Blocks in memory that may be opened as ":::chunkS" files. Only blocks this
// process registered are served, so a script cannot name arbitrary memory.
// False when the record cannot be kept (memory is short).
bool OSRegisterMemoryFile(const void* address, uint64_t size);
void OSUnregisterMemoryFile(const void* address);
bool OSIsRegisteredMemoryFile(uint64_t address, uint64_t size);

// The resolved path of the running program ("PROGDIR:" is its folder). The
// start-up sets it; until then the system's own record of it is used.
void SetProgramPath(const char* path);
char* GetProgramPath(char* buffer);  // 1024 bytes

// Locks and directories.
struct OSLock {
  std::string resolved_path;
  DIR* directory;
  int descriptor;
  std::string entry_path;
  std::string entry_name;
};

// Only mode 1 (shared read) exists.
OSLock* OSLockPath(const char* path, int mode);
void OSUnlockPath(OSLock* lock);
int OSExamineLock(OSLock* lock, FileInfo* info);
int OSGetLockName(OSLock* lock, char* buffer, size_t size);
// 0 with *scan set for a directory, else ERR_NOTADIR (the caller names the
// path in the message).
int32_t OSCheckDirLock(OSLock* lock, int* scan);
// 1 with the next entry ("." and ".." skipped), or 0 at the end. The name
// stays valid until the next call.
int OSNextDirEntry(OSLock* lock, void* reserved, const char** name, int* directory, FileInfo* info);
void OSEndDirScan(OSLock* lock);
uint32_t OSModeToProtection(uint32_t mode);
uint32_t OSProtectionToMode(uint32_t protection);

// Paths.
// The resolved absolute path; an unresolvable relative path is joined to the
// current directory, an absolute one kept. 1, or 0 with an empty buffer when
// the result does not fit `size` bytes.
int OSFullPath(const char* path, char* buffer, size_t size);
// The previous current directory (owned by the caller, OSFree), or null when
// the directory was not changed (missing, not a directory, or memory short).
char* OSChangeDir(const char* path);
int32_t OSMakeDir(const char* path);
int OSDeleteFile(const char* path);
int OSRename(const char* old_path, const char* new_path);
int OSSetProtection(const char* path, uint32_t protection);
// times[0] access, times[1] modification, seconds since 1970.
int OSSetFileDate(const char* path, const int64_t times[2]);
int OSSetComment(const char* path, const char* comment);
int OSGetVolumeName(const char* path, char* buffer);
int OSGetDiskSpace(const char* path, int64_t* free_bytes, int64_t* total_bytes);

}  // namespace ov
