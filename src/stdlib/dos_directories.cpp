// Directory objects, directory listings and file information tables.
#include <algorithm>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "stdlib/dos_internal.h"

namespace ov {

namespace {

// Keeps open directories as a linked list of objects, each owning one lock that a scan moves
// along, and builds the tables that describe files. Opening takes a lock, checks it and appends an
// object; each step call moves that lock to its next entry until the end is marked; closing
// unlinks the object and gives the lock back. The one-shot listing and the attribute commands work
// on a lock or handle of their own and release it before they return. This head is the state that
// opening, stepping and closing share.
ObjectHeader* g_directories = nullptr;

DirectoryObject* AsDirectory(ObjectHeader* header) { return reinterpret_cast<DirectoryObject*>(header); }

// The caller must have taken the object off the list first, since its memory is freed here. With a
// null L the object data is skipped, but the lock and the memory still go.
void DestroyDirectory(VMState* L, DirectoryObject* directory) {
  if (directory->lock != nullptr) UnlockPath(directory->lock);
  directory->lock = nullptr;
  if (L != nullptr) FreeObjectData(L, &directory->header);
  OSFree(directory);
}

// Hands back the address of the pointer that leads to the object, so a caller can unlink it
// without looking for its predecessor. In a list A, B, C, finding B yields the address of A's next
// field. On failure link_out is left alone, and only a numbered id sets the error number.
int32_t FindDirectory(ObjectID id, ObjectHeader*** link_out) {
  for (ObjectHeader** link = &g_directories; *link != nullptr; link = &(*link)->next) {
    if ((*link)->HasIdentifier(id)) {
      *link_out = link;
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDDIR;
}

int32_t CloseDirectoryObject(VMState* L, ObjectID id) {
  ObjectHeader** link = nullptr;
  if (int32_t error = FindDirectory(id, &link)) return error;
  DirectoryObject* directory = AsDirectory(*link);
  *link = directory->header.next;
  // Destroyed only after the link was moved past it, because next lies in the memory that is
  // freed.
  DestroyDirectory(L, directory);
  return 0;
}

// The fields of a file information table, into the table on top.
void SetFileInfoFields(VMState* L, const FileInfo& info) {
  SetTableIntField(L, "type", info.directory ? 1 : 0);
  // A directory gets no size field at all, so the field is missing rather than 0.
  if (!info.directory) SetTableNumberField(L, "size", static_cast<double>(info.size));
  SetTableNumberField(L, "flags", info.protection);
  char modification[kDateBufferSize];
  char access[kDateBufferSize];
  FormatFileDates(info, modification, access);
  SetTableStringField(L, "time", modification);
  SetTableStringField(L, "lastaccesstime", access);
}

// Reads the "adapter" field of an option table at `n` when one was passed.
const char* AdapterOption(VMState* L, int n, char* buffer, size_t size) {
  // The result points into the caller's buffer and is valid only as long as that buffer. Null
  // covers both a missing argument and a table without the field.
  if (VMGetTop(L) < n) return nullptr;
  CheckArgTable(L, n);
  int found = 0;
  GetTableStringField(L, n, "adapter", buffer, size, &found);
  return found ? buffer : nullptr;
}

}  // namespace

int32_t GetDirectoryByID(ObjectID id, DirectoryObject** out) {
  ObjectHeader** link = nullptr;
  *out = nullptr;
  if (int32_t error = FindDirectory(id, &link)) return error;
  *out = AsDirectory(*link);
  return 0;
}

ObjectHeader** DirectoryListHead() { return &g_directories; }

void FreeAllDirectoryObjects(VMState* L) {
  while (ObjectHeader* header = g_directories) {
    g_directories = header->next;
    DestroyDirectory(L, AsDirectory(header));
  }
}

int32_t DosOpenDirectory(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const char* path = CheckArgString(L, 2, nullptr);
  char adapter_buffer[256];
  const char* adapter = AdapterOption(L, 3, adapter_buffer, sizeof adapter_buffer);
  // An object that already has this number is closed first, even if the new open then fails.
  // Finding none is no error here, so the result is dropped.
  if (!id.automatic) CloseDirectoryObject(L, ObjectID{id.number, nullptr});
  SetErrorString(path);
  LockRecord* lock = LockPath(path, LOCK_SHARED_READ | LOCK_ADAPTERS, adapter);
  if (lock == nullptr) return ERR_LOCK2;
  int scan = 0;
  if (int32_t error = CheckDirLock(lock, &scan)) {
    // Until the object holds the lock, each way out has to release it by hand.
    UnlockPath(lock);
    return error;
  }
  auto* directory = static_cast<DirectoryObject*>(OSAlloc(sizeof(DirectoryObject), 1));
  if (directory == nullptr) {
    UnlockPath(lock);
    return ERR_MEM;
  }
  directory->lock = lock;
  directory->scan = scan;
  return AppendDosObject(L, &g_directories, &directory->header, OBJ_DIRECTORY, id);
}

int32_t DosNextDirectoryEntry(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  ObjectHeader** link = nullptr;
  if (int32_t error = FindDirectory(id, &link)) return error;
  DirectoryObject* directory = AsDirectory(*link);
  // Once the end was met, later calls return no value without touching the lock again.
  if (directory->at_end) return 0;
  const char* name = nullptr;
  int is_directory = 0;
  FileInfo info{};
  if (!NextLockedDirEntry(directory->lock, nullptr, &name, &is_directory, &info)) {
    directory->at_end = 1;
    return 0;
  }
  info.directory = is_directory;
  VMNewTable(L);
  SetTableStringField(L, "name", name);
  SetFileInfoFields(L, info);
  return 1;
}

int32_t DosCloseDirectory(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return CloseDirectoryObject(L, id);
}

int32_t DosReadDirectory(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const char* path = CheckArgString(L, 1, nullptr);
  CheckArgTable(L, 2);
  CheckArgTable(L, 3);
  const int sort = OptIntArg(L, 4, 1);
  SetErrorString(path);
  LockRecord* lock = LockPath(path, LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  if (lock == nullptr) return ERR_LOCK2;
  int scan = 0;
  if (int32_t error = CheckDirLock(lock, &scan)) {
    UnlockPath(lock);
    return error;
  }
  std::vector<std::string> files;
  std::vector<std::string> directories;
  const char* name = nullptr;
  int is_directory = 0;
  while (NextLockedDirEntry(lock, nullptr, &name, &is_directory, nullptr)) {
    (is_directory ? directories : files).emplace_back(name);
  }
  UnlockPath(lock);
  if (sort) {
    // Compares bytes, so upper case sorts first: Z.txt comes before a.txt.
    std::sort(files.begin(), files.end());
    std::sort(directories.begin(), directories.end());
  }
  // Writes from index 0 and ends with an empty string: two names fill 0 and 1, and the empty
  // string goes to 2. The returned counts leave that end mark out, and older entries beyond it
  // stay in the table.
  auto store = [L](int table, const std::vector<std::string>& names) {
    int index = 0;
    for (const std::string& entry : names) {
      VMPushLString(L, entry.data(), entry.size());
      VMRawSetI(L, table, index++);
    }
    VMPushLiteral(L, "");
    VMRawSetI(L, table, index);
  };
  store(2, files);
  store(3, directories);
  VMPushNumber(L, static_cast<double>(files.size()));
  VMPushNumber(L, static_cast<double>(directories.size()));
  return 2;
}

int32_t DosGetFileAttributes(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  // The name as passed is kept for error texts and for the path of a virtual file; the mapped one
  // is what gets locked or opened.
  const std::string given = CheckArgString(L, 1, nullptr);
  const std::string mapped = GetFileNameArg(L, 1, false, nullptr);
  const char* adapter = VMGetTop(L) >= 2 ? CheckArgString(L, 2, nullptr) : nullptr;
  FileInfo info{};
  char full_name[kPathBufferSize] = "";
  // A lock is tried first; only when none can be had is the name opened as a file and examined
  // through its handle.
  if (LockRecord* lock = LockPath(mapped.c_str(), LOCK_SHARED_READ | LOCK_ADAPTERS, adapter)) {
    const int32_t error = ExamineLock(lock, &info);
    if (error == 0) GetLockName(lock, full_name, sizeof full_name);
    UnlockPath(lock);
    if (error != 0) return error;
  } else {
    FileHandle* handle = FileOpen(mapped.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, adapter);
    if (handle == nullptr) {
      SetErrorString(given.c_str());
      return ERR_READFILE;
    }
    const int examined = ExamineFileHandle(handle, &info);
    // Copied while the handle is still open.
    if (examined && info.full_path != nullptr) AddPart(full_name, info.full_path, sizeof full_name);
    FileClose(handle);
    if (!examined) {
      SetErrorString(given.c_str());
      return ERR_EXAMINE;
    }
  }
  const bool is_chunk = IsChunkName(mapped.c_str()) != 0;
  VMNewTable(L);
  SetFileInfoFields(L, info);
  SetTableStringField(L, "path", is_chunk ? given.c_str() : full_name);
  SetTableIntField(L, "virtual", is_chunk ? 1 : 0);
  return 1;
}

int32_t DosFileAttributes(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  FileInfo info{};
  if (!ExamineFileHandle(file->handle, &info)) return ERR_STAT;
  const uint32_t flags = GetFileFlags(file->handle);
  VMNewTable(L);
  SetFileInfoFields(L, info);
  SetTableStringField(L, "path", info.full_path != nullptr ? info.full_path : "");
  // Bit 0 of the flags gives streaming and bit 1 noseek, so flags of 2 yield 0 and 1.
  SetTableIntField(L, "streaming", (flags & 1) ? 1 : 0);
  SetTableIntField(L, "noseek", (flags & 2) ? 1 : 0);
  return 1;
}

int32_t DosSetFileAttributes(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  CheckArgTable(L, 2);
  if (IsChunkName(name)) return ERR_WRONGUSAGE;
  SetErrorString(name);
  LockRecord* lock = LockPath(name, LOCK_SHARED_READ, nullptr);
  if (lock == nullptr) return ERR_LOCK2;
  FileInfo info{};
  const int32_t examined = ExamineLock(lock, &info);
  UnlockPath(lock);
  if (examined != 0) return examined;
  // Slot 0 is access and slot 1 modification. Both start from the file's present times, so that
  // changing one date writes the other back as it was.
  int64_t times[2] = {info.access_time, info.modification_time};

  double flags = 0;
  int found = 0;
  GetTableNumberField(L, 2, "flags", &flags, &found);
  if (found && !OSSetProtection(name, static_cast<uint32_t>(NumberToUInt32(flags)))) return ERR_SETFILEATTR;

  bool dated = false;
  char text[kDateBufferSize];
  struct DateField {
    const char* key;
    int slot;
  };
  for (const DateField field : {DateField{"time", 1}, DateField{"lastaccesstime", 0}}) {
    found = 0;
    GetTableStringField(L, 2, field.key, text, sizeof text, &found);
    if (!found) continue;
    DateRecord date{};
    if (!ParseDateText(text, &date) || !OSDateToTime(&date, times, field.slot)) return ERR_INVALIDDATE;
    dated = true;
  }
  if (dated && !OSSetFileDate(name, times)) return ERR_SETFILEDATE;
  return 0;
}

}  // namespace ov
