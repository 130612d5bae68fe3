// The file layer: every file the player reads or writes goes through it. One
// handle hides three back ends: a file-adapter plugin, the inbuilt stream
// files of the OS layer, and files linked inside the applet (":::chunk"
// names), which are windows into the applet file or into registered memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "os/os_dates.h"
#include "os/os_files.h"
#include "os/os_paths.h"
#include "runtime/file_layer_adapters.h"

namespace ov {

struct VMState;
struct AppletInfo;
struct PlayerConfig;

// Open mode bits of FileOpen.
enum FileOpenMode : int {
  FILEMODE_READ = 1,
  FILEMODE_WRITE = 2,          // created or emptied
  FILEMODE_READWRITE = 4,      // created when missing
  FILEMODE_ADAPTERS = 8,       // file-adapter plugins may serve the file
  FILEMODE_EMULATE_SEEK = 16,  // forward seeks on adapters that cannot seek
};

// Seek modes; the third is the system's SEEK_END.
enum FileSeekMode : int { SEEK_CURRENT = 0, SEEK_BEGINNING = 1 };
static_assert(SEEK_END == 2);

struct WholeFileWrite;
struct GivenProtection;

struct FileHandle {
  const FileAdapterNode* adapter;  // null for the inbuilt layer
  void* handle;                // the adapter's handle or an OSFileHandle
  int32_t mode;
  uint32_t flags;              // written by the adapter: kFileStreaming, kFileCannotSeek
  WholeFileWrite* whole;       // FileOpenWhole: the file that takes the name at FileCommit
};

// Null when no back end opens the file. `loaders` is a "|" list of loader
// names; null stands for the default order.
FileHandle* FileOpen(const char* name, int mode, const char* loaders);
// The back end's close result; the handle is freed in every case. A file
// of FileOpenWhole is left as it was.
int FileClose(FileHandle* file);

// Opens a file to be written whole: what is written goes into a new file
// that takes the file's place only at FileCommit (os/file_replacement.h), so
// that a write that fails, a full disk, a lack of memory or the user's stop
// leave the file as it was under every name and nothing beside it. With
// FILEMODE_ADAPTERS a file-adapter plugin that serves the name writes it as
// its own. Null when the file cannot be written (nothing was changed), or
// when the user stopped the run while a FIFO waited for its reader.
// `given`: the protection and times that a plain file made or replaced
// gets with its contents, or null.
FileHandle* FileOpenWhole(const char* name, int mode, const GivenProtection* given = nullptr);
// The error of a FileOpenWhole that gave null: ERR_USERABORT once the user
// stopped the run, which ends as the other stops do; else ERR_WRITEFILE,
// with the name as the error text.
int32_t FileOpenWholeFailure(const char* name);
// Puts what was written in place of the file and frees the handle: 0,
// ERR_WRITE (a write failed, or the contents do not fit: the file is as it
// was), ERR_WRITEFILE (with the name as the error text), ERR_CLOSEFILE or
// ERR_USERABORT (stopped while a FIFO or device took them).
int32_t FileCommit(FileHandle* file);

int64_t FileRead(FileHandle* file, void* buffer, int64_t count);
int64_t FileReadUnbuffered(FileHandle* file, void* buffer, int64_t count);
int64_t FileWrite(FileHandle* file, const void* buffer, int64_t count);
int64_t FileWriteUnbuffered(FileHandle* file, const void* buffer, int64_t count);
int64_t FileWriteString(FileHandle* file, const char* text);
// 0 to 255, or -1 at the end.
int FileReadByte(FileHandle* file);
// 1 when written.
int FileWriteByte(FileHandle* file, int byte);

// Byte-order helpers, byte by byte; bytes past the end count as -1, so a
// value read past the end has all bits set.
int16_t FileReadLE16(FileHandle* file);
uint16_t FileReadBE16U(FileHandle* file);
int16_t FileReadBE16(FileHandle* file);
int32_t FileReadLE32(FileHandle* file);
int32_t FileReadBE32(FileHandle* file);
// Return the last byte's write result.
int FileWriteLE16(FileHandle* file, uint32_t value);
int FileWriteBE16(FileHandle* file, uint32_t value);
int FileWriteLE32(FileHandle* file, uint32_t value);
int FileWriteBE32(FileHandle* file, uint32_t value);

int FileFlush(FileHandle* file);
// The position before the seek, or -1.
int64_t FileSeek64(FileHandle* file, int64_t offset, int mode);
// The size, or -1 when the back end has none.
int64_t FileSize64(FileHandle* file);
int FileEOF(FileHandle* file);
// Non-zero on success.
int ExamineFileHandle(FileHandle* file, FileInfo* info);
int FileCannotSeek(FileHandle* file);
uint32_t GetFileFlags(FileHandle* file);
// The serving plugin's module name, or null for the inbuilt layer.
const char* GetFileAdapterName(FileHandle* file);

// Locks on paths.
enum LockMode : int { LOCK_SHARED_READ = 1, LOCK_ADAPTERS = 4 };

struct LockRecord {
  const FileAdapterNode* directory_adapter;
  const FileAdapterNode* file_adapter;
  void* handle;  // directory adapter's handle, OSLock, or null for a linked file
  char path[kPathBufferSize];
  char entry_name[kPathBufferSize];
  FileAdapterStat stat;
};

LockRecord* LockPath(const char* path, int mode, const char* loaders);
void UnlockPath(LockRecord* lock);
// 0 on success.
int ExamineLock(LockRecord* lock, FileInfo* info);
// 1 when an entry was delivered, 0 at the end.
int NextLockedDirEntry(LockRecord* lock, void* reserved, const char** name, int* directory, FileInfo* info);
// 0 for a directory, else ERR_NOTADIR with the path as the error text.
int32_t CheckDirLock(LockRecord* lock, int* scan);
int GetLockName(LockRecord* lock, char* buffer, size_t size);
const char* GetLockAdapterName(LockRecord* lock);

struct PathInfo {
  int32_t directory;
  int64_t size;
  uint32_t protection;
  DateRecord modification_date;
  DateRecord access_date;
  DateRecord creation_date;
  char full_path[kPathBufferSize];
  char comment[256];
};
// 1 or 0.
int ExamineFileByName(const char* path, PathInfo* info, int adapters_allowed);

// The whole file in a new block (OSFree) with `extra` spare bytes behind it.
// 0, ERR_READFILE, ERR_READ or ERR_MEM.
int32_t ReadFileToMemory(const char* name, const char* loaders, FileHandle* open, void** data, int64_t* size,
                         int adapters_allowed, size_t extra);
// 0, ERR_MEM, ERR_READFILE, ERR_WRITEFILE, ERR_READ, ERR_WRITE or
// ERR_USERABORT; the destination is written whole (FileOpenWhole).
int32_t CopyFileContents(const char* source, const char* loaders, const char* destination, FileHandle* open_source);

// A new temporary file name followed by the source's extension, or null
// when a plain source path holds no "." (or no name can be made).
char* MakeTempNameWithExtension(char* buffer, const char* source);

// What the start-up keeps in a VM state's registry under "applet" and
// "clargs". The start-up names its main state once; a null state stands for
// it (null results until then).
void SetFileLayerMainState(VMState* state);
AppletInfo* GetAppletInfo(VMState* state);
PlayerConfig* GetPlayerConfig(VMState* state);

}  // namespace ov
