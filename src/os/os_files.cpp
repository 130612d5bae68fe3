/*
 * Puts plain files, windows into applet files and blocks of memory behind one handle, and wraps
 * the system's path, directory, protection and disk space calls. Opening sorts a name into a
 * linked chunk or a plain path; after that the handle's position counts from 0, and window_start
 * says where a window begins in its stream. Reads, writes and seeks keep position, size and
 * last_was_write in step with the stream, so code that moves the stream has to update them too.
 * The registered memory blocks and the program path are shared by the whole process, each behind
 * its own mutex.
 */
#include "os/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "os/os_dates.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// A block of the process's memory that linked file names may refer to. OpenChunk accepts a memory
// range only when it lies inside one of these.
struct MemoryFile {
  uint64_t address;
  uint64_t size;
};

std::mutex memory_files_lock;
std::vector<MemoryFile> memory_files;

std::mutex program_path_lock;
// Set by SetProgramPath, or filled on the first GetProgramPath that finds it empty; guarded by
// program_path_lock.
std::string program_path;

// Copies as much text as fits and always ends it with a zero when size is not 0: a size of 4 keeps
// three characters of a longer text.
void CopyText(char* buffer, size_t size, const char* text) {
  if (size == 0) return;
  size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// OSOPEN_WRITE wins over OSOPEN_READWRITE and empties the file; "r+b" keeps the contents but needs
// the file to exist, which OpenPlain takes care of.
const char* StreamMode(int flags) {
  if (flags & OSOPEN_WRITE) return "wb";
  if (flags & OSOPEN_READWRITE) return "r+b";
  return "rb";
}

// fopen accepts directories on this system; a file handle on one is useless.
FILE* OpenRegular(const char* path, const char* mode) {
  FILE* stream = std::fopen(path, mode);
  if (stream == nullptr) return nullptr;
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    // Set after fclose, which may change errno itself. OpenPlain creates a file only on ENOENT, so
    // a directory must not be mistaken for a missing file.
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

// Opens a linked file as a window: bytes offset to offset + size of an applet file, or a block of
// registered memory. On failure it may leave a stream in the handle, which OpenFileInto closes.
bool OpenChunk(OSFileHandle* handle, const char* name, int flags) {
  ChunkName chunk;
  ParseChunkName(name, &chunk);
  // Linked files are for reading: a write mode would empty the applet file.
  if (flags & (OSOPEN_WRITE | OSOPEN_READWRITE)) return false;
  // Keeps offset + size within int64_t, so that the end of the window can be computed in signed
  // arithmetic. The size is compared with what the offset leaves over, as adding the two first
  // could wrap around.
  if (chunk.offset > static_cast<uint64_t>(INT64_MAX) || chunk.size > static_cast<uint64_t>(INT64_MAX) - chunk.offset) {
    return false;
  }
  CopyText(handle->full_path, sizeof handle->full_path, name);
  handle->window = 1;
  // With an offset of 4096, position 10 of the handle is byte 4106 of the stream.
  handle->window_start = static_cast<int64_t>(chunk.offset);
  handle->size = static_cast<int64_t>(chunk.size);
  if (chunk.in_memory) {
    // The range comes from the name, so it is checked against the registered blocks before it
    // becomes a pointer. Reads do not check again: the block must stay in place until the handle
    // is closed.
    if (!OSIsRegisteredMemoryFile(chunk.address, chunk.size)) return false;
    handle->memory = reinterpret_cast<const unsigned char*>(chunk.address);
    return true;
  }
  if (chunk.applet_path.empty()) return false;
  handle->stream = OpenRegular(chunk.applet_path.c_str(), "rb");
  if (handle->stream == nullptr) return false;
  // OSRead and OSGetC read from wherever the stream stands, so it has to stand at the start of the
  // window from the outset.
  return fseeko(handle->stream, handle->window_start, SEEK_SET) == 0;
}

// Opens a file by path. Without OSOPEN_MEASURE the size stays at the -1 that OSOpenFile set, which
// means unknown.
bool OpenPlain(OSFileHandle* handle, const char* name, int flags) {
  char normalised[kPathBufferSize];
  const char* path = OSNormalizePath(name, normalised);
  handle->stream = OpenRegular(path, StreamMode(flags));
  // "r+b" fails for a missing file, so it is made empty with "wb" and opened again. Only ENOENT
  // leads here: after another error "wb" could empty a file that exists.
  if (handle->stream == nullptr && (flags & OSOPEN_READWRITE) && !(flags & OSOPEN_WRITE) && errno == ENOENT) {
    if (FILE* created = OpenRegular(path, "wb")) {
      std::fclose(created);
      handle->stream = OpenRegular(path, "r+b");
    }
  }
  if (handle->stream == nullptr) return false;
  OSFullPath(path, handle->full_path, sizeof handle->full_path);
  if (flags & OSOPEN_MEASURE) {
    if (fseeko(handle->stream, 0, SEEK_END) != 0) return false;
    handle->size = ftello(handle->stream);
    if (fseeko(handle->stream, 0, SEEK_SET) != 0) return false;
  }
  return true;
}

// A stream switching between reading and writing must be re-positioned.
void SwitchDirection(OSFileHandle* handle, bool writing) {
  if (handle->stream != nullptr && (handle->last_was_write != 0) != writing) {
    fseeko(handle->stream, 0, SEEK_CUR);
  }
  handle->last_was_write = writing ? 1 : 0;
}

// Bytes left in a window, 0 at its end or past it; needs a known size.
int64_t WindowRemaining(const OSFileHandle* handle) {
  return handle->position >= handle->size ? 0 : handle->size - handle->position;
}

void NoteWritten(OSFileHandle* handle, int64_t count) {
  handle->position += count;
  // Writing past the end lets a measured size grow: with size 100, 20 bytes written at position 90
  // make it 110. An unknown size stays -1.
  if (handle->size >= 0 && handle->position > handle->size) handle->size = handle->position;
}

}  // namespace

namespace {

// Takes over the handle: on failure it closes the stream, deletes the handle and returns null.
// When an exception passes through, the handle is still alive and OSOpenFile frees it, so it is
// freed once either way.
OSFileHandle* OpenFileInto(OSFileHandle* handle, const char* name, int flags) {
  std::string expanded;
  if (std::strncmp(name, "PROGDIR:", 8) == 0) {
    char directory[kPathBufferSize];
    GetProgramPath(directory);
    const char* file_part = GetFilePart(directory);
    // Cuts the program's own file name off, leaving its folder, to which the text after "PROGDIR:"
    // is added.
    directory[file_part - directory] = '\0';
    if (!AddPart(directory, name + 8, sizeof directory)) {
      delete handle;
      return nullptr;
    }
    // Copied into a string that outlives this block, because name is still used after directory
    // has gone out of scope.
    expanded = directory;
    name = expanded.c_str();
  }
  bool opened = IsChunkName(name) ? OpenChunk(handle, name, flags) : OpenPlain(handle, name, flags);
  if (!opened) {
    if (handle->stream != nullptr) std::fclose(handle->stream);
    delete handle;
    return nullptr;
  }
  return handle;
}

}  // namespace

OSFileHandle* OSOpenFile(const char* name, int flags) {
  if (name == nullptr) return nullptr;
  auto* handle = new (std::nothrow) OSFileHandle{};
  if (handle == nullptr) return nullptr;
  handle->size = -1;
  // Callers know only null for a file that cannot be had: names that memory
  // cannot hold are one, and nothing opened stays behind.
  try {
    return OpenFileInto(handle, name, flags);
  } catch (const std::bad_alloc&) {
    if (handle->stream != nullptr) std::fclose(handle->stream);
    delete handle;
    return nullptr;
  }
}

int64_t OSRead(OSFileHandle* handle, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  SwitchDirection(handle, false);
  // Without this limit a read could run on into the applet bytes after the window, or past the end
  // of the memory block.
  if (handle->window) count = std::min(count, WindowRemaining(handle));
  int64_t got = 0;
  if (handle->memory != nullptr) {
    std::memcpy(buffer, handle->memory + handle->position, static_cast<size_t>(count));
    got = count;
  } else if (handle->stream != nullptr) {
    got = static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), handle->stream));
  }
  // Advances by what was really read, so that a short read leaves position matching the stream.
  handle->position += got;
  return got;
}

int64_t OSReadUnbuffered(OSFileHandle* handle, void* buffer, int64_t count) {
  return OSRead(handle, buffer, count);
}

// Returns the number of bytes taken by the stream, 0 for windows and memory, which are read-only.
// The bytes may still be in the stream's buffer, so a full disk may show only when OSClose reports
// a failure.
int64_t OSWrite(OSFileHandle* handle, const void* buffer, int64_t count) {
  if (count <= 0 || handle->stream == nullptr || handle->window) return 0;
  SwitchDirection(handle, true);
  auto written = static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), handle->stream));
  NoteWritten(handle, written);
  return written;
}

int64_t OSWriteUnbuffered(OSFileHandle* handle, const void* buffer, int64_t count) {
  return OSWrite(handle, buffer, count);
}

// Reads one byte as 0 to 255, or -1 at the end or on an error; position moves only when a byte was
// read.
int OSGetC(OSFileHandle* handle) {
  SwitchDirection(handle, false);
  if (handle->window && handle->position >= handle->size) return -1;
  int byte = -1;
  if (handle->memory != nullptr) {
    byte = handle->memory[handle->position];
  } else if (handle->stream != nullptr) {
    byte = std::fgetc(handle->stream);
    if (byte == EOF) byte = -1;
  }
  if (byte >= 0) handle->position += 1;
  return byte;
}

int OSPutC(OSFileHandle* handle, int byte) {
  if (handle->stream == nullptr || handle->window) return 0;
  SwitchDirection(handle, true);
  if (std::fputc(byte & 0xFF, handle->stream) == EOF) return 0;
  NoteWritten(handle, 1);
  return 1;
}

// Moves to an offset from the start (mode 1), the current position (0) or the end (2) and returns
// the position before the move, or -1 on failure. The target is worked out in stream coordinates
// and turned back into a position at the end. For a window at 4096 of size 100, mode 2 with -10
// gives 4096 + 100 - 10 = 4186, thus position 90.
int64_t OSSeek(OSFileHandle* handle, int64_t offset, int mode) {
  int64_t before = handle->position;
  int64_t target;
  switch (mode) {
    case 1:
      target = handle->window_start + offset;
      break;
    case 0:
      target = handle->window_start + handle->position + offset;
      break;
    case 2:
      // The end of an unmeasured file is not known here, so the stream finds it and position is
      // read back from there.
      if (handle->size == -1 && handle->stream != nullptr) {
        if (fseeko(handle->stream, offset, SEEK_END) != 0) return -1;
        handle->last_was_write = 0;
        handle->position = ftello(handle->stream);
        return before;
      }
      target = handle->window_start + handle->size + offset;
      break;
    default:
      target = offset;
      break;
  }
  if (handle->window) {
    // A window never shows bytes outside itself: not those of the rest of
    // the applet file, nor memory around a block.
    target = std::clamp(target, handle->window_start, handle->window_start + handle->size);
  }
  if (target < 0) return -1;
  if (handle->stream != nullptr && fseeko(handle->stream, target, SEEK_SET) != 0) return -1;
  // A seek lets the stream go on in either direction, so the flag can go back to reading.
  handle->last_was_write = 0;
  handle->position = target - handle->window_start;
  return before;
}

// Compares position with a known size; a handle whose size is unknown (-1) answers 1 whatever its
// position.
int OSFileEOF(OSFileHandle* handle) {
  if (handle->size == -1) return 1;
  return handle->position >= handle->size ? 1 : 0;
}

int OSFlush(OSFileHandle* handle) {
  if (handle->stream != nullptr) std::fflush(handle->stream);
  return 1;
}

// Frees the handle even when it returns 0, so it must not be used or closed again. 0 also means
// that the last buffered bytes could not be written out.
int OSClose(OSFileHandle* handle) {
  if (handle == nullptr) return 0;
  int result = 1;
  if (handle->stream != nullptr && std::fclose(handle->stream) != 0) result = 0;
  delete handle;
  return result;
}

namespace {

void StatToFileInfo(const struct stat& status, FileInfo* info) {
  info->directory = S_ISDIR(status.st_mode) ? 1 : 0;
  info->size = static_cast<int64_t>(status.st_size);
  info->protection = OSModeToProtection(status.st_mode);
  info->comment[0] = '\0';
  info->access_time = status.st_atime;
  info->modification_time = status.st_mtime;
  info->change_time = status.st_ctime;
}

}  // namespace

int OSExamineFileHandle(OSFileHandle* handle, FileInfo* info) {
  *info = FileInfo{};
  // Points into the handle, so the path is valid only until OSClose.
  info->full_path = handle->full_path;
  if (handle->stream == nullptr) {
    // A block in memory has no status of its own: report it as the
    // made-up record of a linked file.
    LinkedFileInfo(handle->size, 0, info);
    // LinkedFileInfo resets the whole record, the path included, so it is set again.
    info->full_path = handle->full_path;
    return 1;
  }
  struct stat status {};
  if (fstat(fileno(handle->stream), &status) != 0) return 0;
  StatToFileInfo(status, info);
  // A window into an applet file reports the applet's status but its own
  // size: the rest of the applet is not part of the linked file.
  if (handle->window) info->size = handle->size;
  return 1;
}

// Compares device and inode rather than names, so a hard link or a symbolic link to the open file
// counts as the same file. Handles on memory never match.
bool OSIsSameFile(OSFileHandle* handle, const char* path) {
  if (handle == nullptr || handle->stream == nullptr) return false;
  char normalised[kPathBufferSize];
  struct stat open_status {};
  struct stat path_status {};
  return fstat(fileno(handle->stream), &open_status) == 0 &&
         stat(OSNormalizePath(path, normalised), &path_status) == 0 && open_status.st_dev == path_status.st_dev &&
         open_status.st_ino == path_status.st_ino;
}

void LinkedFileInfo(int64_t size, int directory, FileInfo* info) {
  *info = FileInfo{};
  info->directory = directory;
  info->size = size;
  info->protection = 15;
  // Months count from 0, so this is midnight of 4 November 2002, local time.
  DateRecord date{0, 0, 0, 4, 10, 2002};
  int64_t seconds[1] = {0};
  OSDateToTime(&date, seconds, 0);
  info->access_time = info->modification_time = info->change_time = seconds[0];
}

// Adds a block without looking for an earlier entry: one address may be registered more than once,
// and OSUnregisterMemoryFile removes all its entries together.
bool OSRegisterMemoryFile(const void* address, uint64_t size) {
  std::lock_guard<std::mutex> hold(memory_files_lock);
  try {
    memory_files.push_back({reinterpret_cast<uint64_t>(address), size});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void OSUnregisterMemoryFile(const void* address) {
  std::lock_guard<std::mutex> hold(memory_files_lock);
  auto match = [&](const MemoryFile& file) { return file.address == reinterpret_cast<uint64_t>(address); };
  memory_files.erase(std::remove_if(memory_files.begin(), memory_files.end(), match), memory_files.end());
}

bool OSIsRegisteredMemoryFile(uint64_t address, uint64_t size) {
  std::lock_guard<std::mutex> hold(memory_files_lock);
  for (const MemoryFile& file : memory_files) {
    // Tests that the range lies inside one block without adding address and size, which could wrap
    // around. In a block at 1000 of size 100, address 1040 leaves 60 bytes: size 60 passes, 61
    // does not.
    if (address >= file.address && address - file.address <= file.size &&
        size <= file.size - (address - file.address)) {
      return true;
    }
  }
  return false;
}

void SetProgramPath(const char* path) {
  std::lock_guard<std::mutex> hold(program_path_lock);
  program_path = path;
}

// Writes the path into buffer, which must hold kPathBufferSize bytes. If nothing was set, the
// executable's link in /proc is read and remembered; if that fails the text is empty and the next
// call tries again.
char* GetProgramPath(char* buffer) {
  std::lock_guard<std::mutex> hold(program_path_lock);
  if (program_path.empty()) {
    char resolved[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    // readlink writes no closing zero, so the length it returns marks the end.
    if (length > 0) program_path.assign(resolved, static_cast<size_t>(length));
  }
  CopyText(buffer, kPathBufferSize, program_path.c_str());
  return buffer;
}

// Locks and directories.

uint32_t OSModeToProtection(uint32_t mode) {
  static constexpr struct {
    uint32_t mode;
    uint32_t attr;
  } kBits[] = {
      {S_IRUSR, FILEATTR_READ_USR}, {S_IWUSR, FILEATTR_WRITE_USR}, {S_IXUSR, FILEATTR_EXECUTE_USR},
      {S_IRGRP, FILEATTR_READ_GRP}, {S_IWGRP, FILEATTR_WRITE_GRP}, {S_IXGRP, FILEATTR_EXECUTE_GRP},
      {S_IROTH, FILEATTR_READ_OTH}, {S_IWOTH, FILEATTR_WRITE_OTH}, {S_IXOTH, FILEATTR_EXECUTE_OTH},
  };
  uint32_t protection = 0;
  for (const auto& bit : kBits) {
    if (mode & bit.mode) protection |= bit.attr;
  }
  return protection;
}

// Reverses OSModeToProtection by putting each of the nine permission bits through it, so kBits
// stays the only table. FILEATTR_NORMAL overrides the other bits and gives 0644.
uint32_t OSProtectionToMode(uint32_t protection) {
  if (protection & FILEATTR_NORMAL) return 0644;
  uint32_t mode = 0;
  for (uint32_t bit = 0; bit < 9; ++bit) {
    if (OSModeToProtection(1u << bit) & protection) mode |= 1u << bit;
  }
  return mode;
}

// Opens a directory or plain file for examining or scanning; OSUnlockPath must release the result.
// It holds a directory stream or a descriptor and does not keep others from changing the file. An
// empty path means the current directory.
OSLock* OSLockPath(const char* path, int mode) {
  if (mode != 1) {
    std::fputs("OVOS_LOCK_WRITE unsupported.\n", stdout);
    return nullptr;
  }
  char normalised[kPathBufferSize];
  const char* name = OSNormalizePath(path, normalised);
  if (*name == '\0') name = ".";
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return nullptr;
  struct stat status {};
  if (stat(resolved, &status) != 0) return nullptr;
  auto* lock = new (std::nothrow) OSLock{};
  if (lock == nullptr) return nullptr;
  try {
    lock->resolved_path = resolved;
  } catch (const std::bad_alloc&) {
    delete lock;
    return nullptr;
  }
  lock->descriptor = -1;
  if (S_ISDIR(status.st_mode)) {
    lock->directory = opendir(resolved);
  } else if (S_ISREG(status.st_mode)) {
    lock->descriptor = open(resolved, O_RDONLY | O_CLOEXEC);
  }
  // A device or a FIFO is opened by neither branch, so it ends here just like a file that could
  // not be opened.
  if (lock->directory == nullptr && lock->descriptor == -1) {
    delete lock;
    return nullptr;
  }
  return lock;
}

void OSUnlockPath(OSLock* lock) {
  if (lock == nullptr) return;
  if (lock->directory != nullptr) closedir(lock->directory);
  if (lock->descriptor != -1) close(lock->descriptor);
  delete lock;
}

int OSExamineLock(OSLock* lock, FileInfo* info) {
  *info = FileInfo{};
  struct stat status {};
  // A file is examined through its descriptor and is still found after a rename; a directory is
  // looked up again by its path.
  int result = lock->directory != nullptr ? stat(lock->resolved_path.c_str(), &status)
                                          : fstat(lock->descriptor, &status);
  if (result != 0) return ERR_EXAMINE;
  StatToFileInfo(status, info);
  info->full_path = lock->resolved_path.c_str();
  return 0;
}

int OSGetLockName(OSLock* lock, char* buffer, size_t size) {
  CopyText(buffer, size, lock->resolved_path.c_str());
  return 1;
}

int32_t OSCheckDirLock(OSLock* lock, int* scan) {
  if (lock->directory == nullptr) return ERR_NOTADIR;
  *scan = 1;
  return 0;
}

// Returns 1 with the next entry, or 0 when there are no more. The name and info->full_path point
// into the lock, and the next call overwrites them.
int OSNextDirEntry(OSLock* lock, void*, const char** name, int* directory, FileInfo* info) {
  if (lock->directory == nullptr) return 0;
  while (dirent* entry = readdir(lock->directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    lock->entry_path = lock->resolved_path;
    // The root already ends in a slash; "/" and "etc" make "/etc", not "//etc".
    if (!lock->entry_path.empty() && lock->entry_path.back() != '/') lock->entry_path += '/';
    lock->entry_path += entry->d_name;
    struct stat status {};
    // stat follows symbolic links, so a link to a directory counts as a directory, and one that
    // leads nowhere is passed over.
    if (stat(lock->entry_path.c_str(), &status) != 0) continue;
    lock->entry_name = entry->d_name;
    *name = lock->entry_name.c_str();
    *directory = S_ISDIR(status.st_mode) ? 1 : 0;
    if (info != nullptr) {
      *info = FileInfo{};
      StatToFileInfo(status, info);
      info->full_path = lock->entry_path.c_str();
    }
    return 1;
  }
  return 0;
}

// Nothing to end: the directory stream belongs to the lock and is closed by OSUnlockPath.
void OSEndDirScan(OSLock*) {}

// Paths.

int OSFullPath(const char* path, char* buffer, size_t size) {
  char normalised[kPathBufferSize];
  const char* name = OSNormalizePath(path, normalised);
  std::string full;
  char resolved[PATH_MAX];
  // realpath works only for what exists. A relative name of a file not there yet is joined to the
  // current directory as it stands, "new.txt" in /tmp giving /tmp/new.txt, with links and ".."
  // left unresolved.
  if (realpath(name, resolved) != nullptr) {
    full = resolved;
  } else if (name[0] != '/' && getcwd(resolved, sizeof resolved) != nullptr) {
    full = resolved;
    if (full.back() != '/') full += '/';
    full += name;
  } else {
    full = name;
  }
  // A path cut to fit would name another file: an empty text says it failed.
  if (size == 0 || full.size() >= size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return 1;
}

// Returns the directory that was current before, in memory from OSAlloc that the caller frees with
// OSFree, or null when the directory was not changed.
char* OSChangeDir(const char* path) {
  auto* previous = static_cast<char*>(OSAlloc(PATH_MAX + 1, 1));
  if (previous == nullptr) return nullptr;
  char normalised[kPathBufferSize];
  if (getcwd(previous, PATH_MAX + 1) == nullptr || chdir(OSNormalizePath(path, normalised)) != 0) {
    OSFree(previous);
    return nullptr;
  }
  return previous;
}

int32_t OSMakeDir(const char* path) {
  char normalised[kPathBufferSize];
  return mkdir(OSNormalizePath(path, normalised), 0755) == 0 ? 0 : ERR_CREATEDIR;
}

// remove also deletes a directory if it is empty.
int OSDeleteFile(const char* path) {
  char normalised[kPathBufferSize];
  return std::remove(OSNormalizePath(path, normalised)) == 0 ? 1 : 0;
}

// An existing file at the new path is replaced; a move to another file system fails and returns 0.
int OSRename(const char* old_path, const char* new_path) {
  char old_normalised[kPathBufferSize];
  char new_normalised[kPathBufferSize];
  return std::rename(OSNormalizePath(old_path, old_normalised), OSNormalizePath(new_path, new_normalised)) == 0
             ? 1
             : 0;
}

int OSSetProtection(const char* path, uint32_t protection) {
  char normalised[kPathBufferSize];
  return chmod(OSNormalizePath(path, normalised), OSProtectionToMode(protection)) == 0 ? 1 : 0;
}

int OSSetFileDate(const char* path, const int64_t times[2]) {
  char normalised[kPathBufferSize];
  // times[0] is the access time and times[1] the modification time, both in whole seconds.
  timeval values[2] = {{static_cast<time_t>(times[0]), 0}, {static_cast<time_t>(times[1]), 0}};
  return utimes(OSNormalizePath(path, normalised), values) == 0 ? 1 : 0;
}

int OSSetComment(const char*, const char*) { return 0; }

// The buffer needs room for 14 bytes, and the 0 returned tells the caller that there is no real
// name.
int OSGetVolumeName(const char*, char* buffer) {
  std::strcpy(buffer, "unimplemented");
  return 0;
}

// The space of the file system that holds the path as an ordinary user
// sees it (as df does): what may still be written, and the size, which is
// that plus what is in use (blocks kept for the superuser count in
// neither). ERR_STAT when the path cannot be examined.
int OSGetDiskSpace(const char* path, int64_t* free_bytes, int64_t* total_bytes) {
  *free_bytes = 0;
  *total_bytes = 0;
  char normalised[kPathBufferSize];
  struct statvfs info {};
  if (statvfs(OSNormalizePath(path, normalised), &info) != 0) return ERR_STAT;
  const auto bytes = [&](uint64_t blocks) {
    // The product is taken in 128 bits, as blocks times block size may exceed 64, and is then
    // capped at INT64_MAX.
    const unsigned __int128 product = static_cast<unsigned __int128>(blocks) * info.f_frsize;
    return product > INT64_MAX ? INT64_MAX : static_cast<int64_t>(product);
  };
  *free_bytes = bytes(info.f_bavail);
  // With 1000 blocks, 300 free and 250 of them open to users, 700 are in use and the total is 950.
  // The comparison keeps the unsigned difference from wrapping around.
  const uint64_t used = info.f_blocks > info.f_bfree ? info.f_blocks - info.f_bfree : 0;
  *total_bytes = bytes(used + info.f_bavail);
  return 0;
}

}  // namespace ov
