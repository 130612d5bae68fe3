// What the source files of the dos group share: the command handlers each
// file contributes to the group's table, and small helpers of the handlers.
#pragma once

#include <cstdint>

#include "core/arg_helpers.h"
#include "stdlib/dos_group.h"
#include "vm/vm.h"

namespace ov {

// Integer arguments: truncated toward zero to 32 bits, NaN -2147483648.
inline int32_t IntArg(VMState* L, int n) { return NumberToInt32(CheckArgNumber(L, n)); }
inline int32_t OptIntArg(VMState* L, int n, int32_t def) { return NumberToInt32(OptArgNumber(L, n, def)); }

// Looks the file object of argument `n` up and checks its direction:
// `need` FILE_ACCESS_READ refuses write-only files (ERR_WRITEONLY), the write
// direction refuses read-only files (ERR_READONLY), 0 checks nothing.
int32_t FileArg(VMState* L, int n, int32_t need, FileObject** out);

// The file object list, in opening order, and the list heads the opener
// registers.
FileObject* FirstFileObject();
ObjectHeader** FileListHead();
ObjectHeader** DirectoryListHead();
void FreeAllFileObjects(VMState* L);
void FreeAllDirectoryObjects(VMState* L);
void FreeAllTempFiles();

// Fills the header of a new record of `type`, appends it to `list` and
// answers the creating command's result: the automatic identifier pushed (1)
// or nothing (0).
int32_t AppendDosObject(VMState* L, ObjectHeader** list, ObjectHeader* header, int32_t type, const NewObjectID& id);

// Calls the script callback at stack index `function` with the table on top
// of the stack (popped) in protected mode, the callback depth raised; the
// single result is left on the stack. 0 or the callback's error.
int32_t CallDosCallback(VMState* L, int function);

// Handlers, one per command.
#define OV_DOS_COMMANDS(X)                                                                        \
  X(OpenFile) X(CloseFile) X(FlushFile) X(Eof) X(FilePos) X(FileLength) X(Seek) X(ReadChr)       \
  X(ReadShort) X(ReadInt) X(ReadFloat) X(ReadString) X(ReadLine) X(WriteChr) X(WriteShort)        \
  X(WriteInt) X(WriteFloat) X(WriteString) X(WriteLine) X(SetIOMode) X(FileLines) X(FileToString) \
  X(StringToFile) X(DefineVirtualFile) X(DefineVirtualFileFromString)                             \
  X(UndefineVirtualStringFile) X(WriteTable) X(ReadTable) X(WriteFunction) X(ReadFunction)       \
  X(CRC32) X(MD5) X(Exists) X(FileSize) X(IsDirectory) X(FilePart) X(PathPart) X(FullPath)       \
  X(Rename) X(MakeDirectory) X(ChangeDirectory) X(GetCurrentDirectory) X(GetVolumeName)           \
  X(GetVolumeInfo) X(OpenDirectory) X(NextDirectoryEntry) X(CloseDirectory) X(ReadDirectory)     \
  X(GetFileAttributes) X(FileAttributes) X(SetFileAttributes) X(GetTempFileName) X(CopyFile)     \
  X(DeleteFile) X(Run) X(Execute) X(ApplyPatch) X(GetEnv) X(SetEnv) X(UnsetEnv) X(MatchPattern)

#define OV_DECLARE_DOS_COMMAND(name) int32_t Dos##name(VMState* L);
OV_DOS_COMMANDS(OV_DECLARE_DOS_COMMAND)
#undef OV_DECLARE_DOS_COMMAND

// 0 or ERR_CREATEDIR (error text the path): creates the path and every
// missing parent; existing parts must be directories.
int32_t MakeDirectoryPath(const char* path);

}  // namespace ov
