// Locks on paths, their examination and directory scans.
#include <cstring>
#include <new>

#include "os/os_dates.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/file_layer_internal.h"

namespace ov {

using namespace file_layer_detail;

namespace {

OSLock* InbuiltLock(LockRecord* lock) { return static_cast<OSLock*>(lock->handle); }

// The kind of a lock is not stored but read from three fields: an adapter pointer marks a plugin's
// lock, a handle without one marks an OSLock, and all three null mark a linked file. LockPath
// keeps this unambiguous by deleting the record when the inbuilt layer gives no handle.
bool IsInbuiltLock(const LockRecord* lock) {
  return lock->directory_adapter == nullptr && lock->file_adapter == nullptr && lock->handle != nullptr;
}

bool IsLinkedFileLock(const LockRecord* lock) {
  return lock->directory_adapter == nullptr && lock->file_adapter == nullptr && lock->handle == nullptr;
}

// Directory adapters are asked before file adapters, and the first that accepts ends the search.
// When none does, both adapter pointers stay null, which tells LockPath to go on to the inbuilt
// layer.
void OfferToAdapters(LockRecord* lock, const char* path, const char* loaders) {
  FileLayerPluginServices with = Services();
  with.apply_default_loaders(loaders, kCapsDirAdapter);
  for (const FileAdapterNode* node = with.default_list(kCapsDirAdapter); node != nullptr; node = node->next) {
    if (!Admitted(with, node->plugin, loaders) || node->plugin->OpenDir == nullptr) continue;
    if (void* handle = node->plugin->OpenDir(path, 0, nullptr)) {
      lock->directory_adapter = node;
      lock->handle = handle;
      return;
    }
  }
  PrepareStat(&lock->stat);
  with.apply_default_loaders(loaders, kCapsFileAdapter);
  for (const FileAdapterNode* node = with.default_list(kCapsFileAdapter); node != nullptr; node = node->next) {
    if (!Admitted(with, node->plugin, loaders) || node->plugin->Stat == nullptr) continue;
    if (node->plugin->Stat(path, 0, &lock->stat, nullptr)) {
      lock->file_adapter = node;
      return;
    }
    // A plugin that declined may still have written into the record, so the next one gets a fresh
    // one.
    PrepareStat(&lock->stat);
  }
}

}  // namespace

LockRecord* LockPath(const char* path, int mode, const char* loaders) {
  // The longest path accepted has kPathBufferSize - 1 characters, which leaves room for the
  // terminator in lock->path.
  if (path == nullptr || std::strlen(path) >= kPathBufferSize) return nullptr;
  auto* lock = new (std::nothrow) LockRecord{};
  if (lock == nullptr) return nullptr;
  bool is_chunk = IsChunkName(path) != 0;
  if ((mode & LOCK_ADAPTERS) && !is_chunk) OfferToAdapters(lock, path, loaders);
  if (lock->directory_adapter == nullptr && lock->file_adapter == nullptr && !is_chunk) {
    // The adapter bit means nothing to the OS layer and is masked out: mode 5 arrives there as 1.
    if (Services().is_loader_allowed(loaders, "inbuilt", 1)) lock->handle = OSLockPath(path, mode & ~LOCK_ADAPTERS);
    if (lock->handle == nullptr) {
      delete lock;
      return nullptr;
    }
  }
  CopyText(lock->path, sizeof lock->path, path);
  return lock;
}

void UnlockPath(LockRecord* lock) {
  if (lock == nullptr) return;
  // Only a directory adapter's lock holds a plugin handle. A file adapter's lock is just the stat
  // record taken by LockPath, so there is nothing to close for it.
  if (lock->directory_adapter != nullptr) {
    if (lock->directory_adapter->plugin->CloseDir != nullptr) lock->directory_adapter->plugin->CloseDir(lock->handle);
  } else if (IsInbuiltLock(lock)) {
    OSUnlockPath(InbuiltLock(lock));
  }
  delete lock;
}

int ExamineLock(LockRecord* lock, FileInfo* info) {
  if (lock->file_adapter != nullptr) {
    // These are the values from the time of locking; the plugin is not asked again.
    StatToFileInfo(lock->stat, info);
    return 0;
  }
  if (lock->directory_adapter != nullptr) {
    // A directory adapter is not asked about the directory itself, so it is reported with size 0.
    LinkedFileInfo(0, 1, info);
    return 0;
  }
  if (IsLinkedFileLock(lock)) {
    ChunkName chunk;
    // The size comes out of the chunk name itself, which is why LockPath has to keep the path.
    ParseChunkName(lock->path, &chunk);
    LinkedFileInfo(static_cast<int64_t>(chunk.size), 0, info);
    return 0;
  }
  return OSExamineLock(InbuiltLock(lock), info);
}

int NextLockedDirEntry(LockRecord* lock, void* reserved, const char** name, int* directory, FileInfo* info) {
  if (lock->directory_adapter != nullptr) {
    FileAdapterPlugin* plugin = lock->directory_adapter->plugin;
    if (plugin->NextDirEntry == nullptr) return 0;
    FileAdapterStat stat;
    PrepareStat(&stat);
    if (!plugin->NextDirEntry(lock->handle, &stat, nullptr)) return 0;
    // The caller gets a pointer into the lock, not the plugin's string. It holds until the next
    // entry overwrites it or the lock is freed.
    CopyText(lock->entry_name, sizeof lock->entry_name, stat.name);
    *name = lock->entry_name;
    *directory = stat.type == kStatTypeDirectory ? 1 : 0;
    if (info != nullptr) {
      StatToFileInfo(stat, info);
      info->full_path = lock->entry_name;
    }
    return 1;
  }
  if (IsInbuiltLock(lock)) return OSNextDirEntry(InbuiltLock(lock), reserved, name, directory, info);
  return 0;
}

// A directory adapter's lock passes at once, because OpenDir has already accepted the path. The
// error text is the resolved path for an inbuilt lock, but the path as given for file adapters and
// linked files.
int32_t CheckDirLock(LockRecord* lock, int* scan) {
  *scan = 0;
  if (lock->directory_adapter != nullptr) return 0;
  if (IsInbuiltLock(lock)) {
    int32_t error = OSCheckDirLock(InbuiltLock(lock), scan);
    if (error != 0) SetErrorString(InbuiltLock(lock)->resolved_path.c_str());
    return error;
  }
  SetErrorString(lock->path);
  return ERR_NOTADIR;
}

int GetLockName(LockRecord* lock, char* buffer, size_t size) {
  if (IsInbuiltLock(lock)) return OSGetLockName(InbuiltLock(lock), buffer, size);
  if (IsLinkedFileLock(lock)) {
    // A linked file has no place of its own: it is named as if it lay in the
    // current directory.
    OSFullPath(".", buffer, size);
    // When AddPart reports 0, the directory already in the buffer is overwritten with the bare
    // file name.
    if (!AddPart(buffer, GetFilePart(lock->path), size)) CopyText(buffer, size, GetFilePart(lock->path));
    return 1;
  }
  CopyText(buffer, size, lock->path);
  return 1;
}

const char* GetLockAdapterName(LockRecord* lock) {
  if (lock->directory_adapter != nullptr) return lock->directory_adapter->plugin->module_name;
  if (lock->file_adapter != nullptr) return lock->file_adapter->plugin->module_name;
  return nullptr;
}

int ExamineFileByName(const char* path, PathInfo* info, int adapters_allowed) {
  *info = PathInfo{};
  if (adapters_allowed) {
    FileLayerPluginServices with = Services();
    for (const FileAdapterNode* node = with.default_list(kCapsFileAdapter); node != nullptr; node = node->next) {
      FileAdapterPlugin* plugin = node->plugin;
      // There is no loader string here, so Admitted is not used: a plugin with default_list_mark
      // set is asked too.
      if (plugin->disabled || plugin->call_mode == kPluginCallForeign || plugin->Stat == nullptr) continue;
      FileAdapterStat stat;
      PrepareStat(&stat);
      if (!plugin->Stat(path, 0, &stat, nullptr)) continue;
      info->directory = stat.type == kStatTypeDirectory ? 1 : 0;
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. With size_high 1 and size_low 5 the size is 4294967301.
      info->size = static_cast<int64_t>(static_cast<uint64_t>(stat.size_high) << 32 | stat.size_low);
      info->protection = stat.protection;
      info->modification_date = LoadDate(stat.modification_date);
      info->access_date = LoadDate(stat.access_date);
      info->creation_date = LoadDate(stat.creation_date);
      CopyText(info->full_path, sizeof info->full_path, stat.name);
      CopyText(info->comment, sizeof info->comment, stat.comment);
      return 1;
    }
  }
  // Without LOCK_ADAPTERS the lock comes from the inbuilt layer or a chunk name, so directory
  // adapters are not consulted for this query.
  LockRecord* lock = LockPath(path, LOCK_SHARED_READ, nullptr);
  if (lock == nullptr) return 0;
  FileInfo file_info;
  if (ExamineLock(lock, &file_info) != 0) {
    UnlockPath(lock);
    return 0;
  }
  info->directory = file_info.directory;
  info->size = file_info.size;
  info->protection = file_info.protection;
  GetLockName(lock, info->full_path, sizeof info->full_path);
  CopyText(info->comment, sizeof info->comment, file_info.comment);
  int64_t times[2] = {file_info.modification_time, file_info.access_time};
  OSTimeToDate(times, &info->modification_date, 0);
  OSTimeToDate(times, &info->access_date, 1);
  // On this path the creation date is a copy of the modification date, while a file adapter
  // delivers its own.
  info->creation_date = info->modification_date;
  UnlockPath(lock);
  return 1;
}

}  // namespace ov
