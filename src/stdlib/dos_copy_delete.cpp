// Recursive copying and deleting with script callbacks, wildcards and
// write-protection handling. Trees are walked by absolute paths, and symbolic
// links inside a tree are never followed: a link is copied as a link and
// deleted as a link, so nothing outside the tree is read, changed or removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/file_replacement.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "stdlib/dos_internal.h"

namespace ov {

namespace {

constexpr size_t kCopyBlock = 16384;

// The script side of a copy or delete: callback and user value stack
// indices (0 when absent), the patterns (null when none) and the
// directory-pattern flag.
struct WalkOptions {
  VMState* L;
  int callback;
  int user_value;
  const char* patterns;
  int directory_patterns;
};

enum class EntryKind { kFile, kDirectory, kLink, kOther };

struct DirEntry {
  std::string name;
  EntryKind kind;
};

EntryKind KindOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return EntryKind::kOther;
  if (S_ISLNK(status.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(status.st_mode)) return EntryKind::kDirectory;
  if (S_ISREG(status.st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

// The entries of a locked directory. Directories of the inbuilt layer are
// read here with lstat, so links are seen as links; adapters answer for theirs.
int32_t ListEntries(LockRecord* lock, const std::string& path, std::vector<DirEntry>* out) {
  int scan = 0;
  if (CheckDirLock(lock, &scan) != 0) return ERR_EXAMINE;
  if (GetLockAdapterName(lock) != nullptr) {
    const char* name = nullptr;
    int directory = 0;
    while (NextLockedDirEntry(lock, nullptr, &name, &directory, nullptr)) {
      out->push_back({name, directory ? EntryKind::kDirectory : EntryKind::kFile});
    }
    return 0;
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return ERR_EXAMINE;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    out->push_back({entry->d_name, KindOf(Join(path, entry->d_name))});
  }
  closedir(dir);
  return 0;
}

// Closes the descriptor it holds, -1 for none.
struct Descriptor {
  explicit Descriptor(int held) : fd(held) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  const int fd;
};

// Makes the write-protected file at `path` writable (FILEATTR_NORMAL) when
// the user let a copy or delete go on over it: only the plain file or folder
// `examined` before the question, never what took its name since or a
// device. A final link is followed where `follow`.
void Unprotect(const std::string& path, bool follow, const struct stat& examined) {
  char normalised[kPathBufferSize];
  const Descriptor named{open(OSNormalizePath(path.c_str(), normalised), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW))};
  struct stat status {};
  if (named.fd < 0 || fstat(named.fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) ||
      status.st_dev != examined.st_dev || status.st_ino != examined.st_ino) {
    return;
  }
  // fchmod takes no descriptor of O_PATH; its link in /proc names the file.
  if (chmod(("/proc/self/fd/" + std::to_string(named.fd)).c_str(), OSProtectionToMode(FILEATTR_NORMAL)) != 0) {
    // It stays protected, and the write or delete fails as it would.
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The locked path's full name; false when it cannot be locked.
bool FullNameOf(const char* path, std::string* out, FileInfo* info) {
  LockRecord* lock = LockPath(path, LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  if (lock == nullptr) return false;
  char buffer[kPathBufferSize] = "";
  const bool ok = GetLockName(lock, buffer, sizeof buffer) && (info == nullptr || ExamineLock(lock, info) == 0);
  UnlockPath(lock);
  *out = buffer;
  return ok;
}

// Calls the callback with a table {action, fields..., userdata}. 0 and the
// result on top of the stack, or the callback's error.
struct Field {
  const char* key;
  const char* text;
  double number;
};
int32_t Callback(const WalkOptions& with, int action, std::initializer_list<Field> fields, double* result,
                 bool* numeric = nullptr) {
  VMState* L = with.L;
  VMNewTable(L);
  SetTableIntField(L, "action", action);
  for (const Field& f : fields) {
    if (f.text != nullptr) SetTableStringField(L, f.key, f.text);
    else SetTableNumberField(L, f.key, f.number);
  }
  if (with.user_value != 0) {
    VMPushString(L, "userdata");
    VMPushValue(L, with.user_value);
    VMSetTable(L, -3);
  }
  if (int32_t error = CallDosCallback(L, with.callback)) return error;
  if (numeric != nullptr) *numeric = VMGetType(L, -1) == VT_NUMBER;
  *result = VMToNumber(L, -1);
  VMPop(L, 1);
  return 0;
}

// Answers of the overwrite and unprotect questions: go on, skip or abort.
enum class Answer { kGoOn, kSkip, kAbort };
Answer Judge(double result) {
  if (result == -1 || AbortFlag) return Answer::kAbort;
  return result == 0 ? Answer::kSkip : Answer::kGoOn;
}

bool MatchesPatterns(const WalkOptions& with, const char* name) {
  return with.patterns == nullptr || MatchPatternList(with.patterns, name);
}

// ---------------------------------------------------------------------------
// Copying

int32_t CopyOneFile(FileHandle* source_handle, const std::string& source, const std::string& destination_directory,
                    const char* new_name, const WalkOptions& with) {
  if (with.patterns != nullptr && !MatchesPatterns(with, GetFilePart(source.c_str()))) return 0;
  const std::string destination =
      Join(destination_directory, new_name != nullptr ? new_name : GetFilePart(source.c_str()));

  // Writing a file onto itself would empty it before it is read.
  if (SameFile(source, destination)) {
    SetErrorString(destination.c_str());
    return ERR_WRONGUSAGE;
  }
  std::string source_full = source;
  FileInfo source_info{};
  bool have_info = false;
  if (source_handle != nullptr) {
    have_info = ExamineFileHandle(source_handle, &source_info) != 0;
    if (have_info && source_info.full_path != nullptr) source_full = source_info.full_path;
  } else {
    have_info = FullNameOf(source.c_str(), &source_full, &source_info);
  }

  if (LockRecord* lock = LockPath(destination.c_str(), LOCK_SHARED_READ, nullptr)) {
    FileInfo existing{};
    const int32_t examined = ExamineLock(lock, &existing);
    // The file examined, which alone is unprotected once the user answers.
    struct stat identity {};
    char normalised[kPathBufferSize];
    const bool identified = stat(OSNormalizePath(destination.c_str(), normalised), &identity) == 0;
    UnlockPath(lock);
    if (examined != 0) return examined;
    double result = 0;
    if (with.callback != 0) {
      if (int32_t error = Callback(with, 1, {{"source", source_full.c_str(), 0}, {"destination", destination.c_str(), 0}},
                                   &result)) {
        return error;
      }
      const Answer answer = Judge(result);
      if (answer == Answer::kAbort) return ERR_USERABORT;
      if (answer == Answer::kSkip) return 0;
    }
    if (!(existing.protection & FILEATTR_WRITE_USR)) {
      if (with.callback == 0) return 0;
      if (int32_t error = Callback(with, 2, {{"destination", destination.c_str(), 0}}, &result)) return error;
      const Answer answer = Judge(result);
      if (answer == Answer::kAbort) return ERR_USERABORT;
      if (answer == Answer::kSkip) return 0;
      if (identified) Unprotect(destination, true, identity);
    }
  }

  FileHandle* opened = nullptr;
  if (source_handle == nullptr) {
    opened = FileOpen(source.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
    if (opened == nullptr) {
      SetErrorString(source.c_str());
      return ERR_READFILE;
    }
    source_handle = opened;
  }
  const int64_t size = FileSize64(source_handle);
  // The destination changes only once the copy is complete: a copy that
  // fails or is stopped leaves it as it was. A link there is kept and the
  // file it names replaced, as opening it for writing does. The plain file
  // made or replaced gets the source's protection and dates with its
  // contents; a device or a FIFO keeps its own.
  const GivenProtection given{static_cast<mode_t>(OSProtectionToMode(source_info.protection)),
                              {static_cast<time_t>(source_info.access_time), 0},
                              {static_cast<time_t>(source_info.modification_time), 0}};
  FileHandle* output = FileOpenWhole(destination.c_str(), 0, have_info ? &given : nullptr);
  if (output == nullptr) {
    if (opened != nullptr) FileClose(opened);
    return FileOpenWholeFailure(destination.c_str());
  }
  std::vector<char> block(kCopyBlock);
  int64_t copied = 0;
  int32_t error = 0;
  while (error == 0) {
    if (AbortFlag) {
      error = ERR_USERABORT;
      break;
    }
    const int64_t got = FileReadUnbuffered(source_handle, block.data(), static_cast<int64_t>(block.size()));
    if (got <= 0) {
      const bool complete = got == 0 && ((size == -1 && FileEOF(source_handle)) || copied == size);
      if (!complete) error = ERR_READ;
      break;
    }
    if (FileWriteUnbuffered(output, block.data(), got) != got) {
      error = ERR_WRITE;
      break;
    }
    copied += got;
    if (with.callback != 0) {
      double result = 0;
      bool numeric = false;
      error = Callback(with, 0,
                       {{"source", source_full.c_str(), 0},
                        {"destination", destination.c_str(), 0},
                        {"copied", nullptr, static_cast<double>(copied)},
                        {"filesize", nullptr, static_cast<double>(size)}},
                       &result, &numeric);
      if (error == 0 && !numeric) error = ERR_NUMCALLBACK;
      if (error == 0 && (result == 1 || AbortFlag)) error = ERR_USERABORT;
    }
  }
  if (error != 0) {
    FileClose(output);
  } else if ((error = FileCommit(output)) == ERR_CLOSEFILE) {
    error = ERR_WRITE;
  }
  if (opened != nullptr) FileClose(opened);
  return error;
}

// A link inside a copied tree becomes the same link in the copy.
int32_t CopyLink(const std::string& source, const std::string& destination_directory, const WalkOptions& with) {
  const char* name = GetFilePart(source.c_str());
  if (!MatchesPatterns(with, name)) return 0;
  const std::string destination = Join(destination_directory, name);
  std::vector<char> target(kPathBufferSize * 4);
  const ssize_t length = readlink(source.c_str(), target.data(), target.size() - 1);
  if (length < 0) {
    SetErrorString(source.c_str());
    return ERR_READFILE;
  }
  target[static_cast<size_t>(length)] = '\0';
  if (KindOf(destination) != EntryKind::kOther) return 0;  // something already stands there
  if (symlink(target.data(), destination.c_str()) != 0) {
    SetErrorString(destination.c_str());
    return ERR_WRITEFILE;
  }
  return 0;
}

int32_t CopyDirectory(const std::string& source, std::string destination, bool top, const WalkOptions& with) {
  SetErrorString(source.c_str());
  LockRecord* lock = LockPath(source.c_str(), LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  if (lock == nullptr) return ERR_LOCK2;
  if (!top) destination = Join(destination, GetFilePart(source.c_str()));
  FileInfo info{};
  int32_t error = MakeDirectoryPath(destination.c_str());
  // The folder made gets the source's dates and protection at the end
  // through this descriptor, whatever took its name meanwhile.
  char normalised[kPathBufferSize];
  const Descriptor made{error == 0 ? open(OSNormalizePath(destination.c_str(), normalised),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : -1};
  if (error == 0) error = ExamineLock(lock, &info);
  std::vector<DirEntry> entries;
  if (error == 0) {
    error = ListEntries(lock, source, &entries);
    if (error != 0) SetErrorString(source.c_str());
  }
  UnlockPath(lock);
  if (error != 0) return error;
  OSSetComment(destination.c_str(), info.comment);
  for (const DirEntry& entry : entries) {
    const std::string path = Join(source, entry.name);
    switch (entry.kind) {
      case EntryKind::kFile: error = CopyOneFile(nullptr, path, destination, nullptr, with); break;
      case EntryKind::kLink: error = CopyLink(path, destination, with); break;
      case EntryKind::kDirectory:
        if (with.patterns != nullptr && with.directory_patterns && !MatchPatternList(with.patterns, entry.name.c_str())) {
          break;
        }
        error = CopyDirectory(path, destination, false, with);
        break;
      case EntryKind::kOther: break;  // devices, pipes and sockets are not copied
    }
    if (error != 0) return error;
  }
  const timespec times[2] = {{static_cast<time_t>(info.access_time), 0},
                             {static_cast<time_t>(info.modification_time), 0}};
  if (made.fd >= 0 && futimens(made.fd, times) != 0) {
    // A file system that keeps dates of its own keeps them.
  }
  if (made.fd >= 0 && fchmod(made.fd, OSProtectionToMode(info.protection)) != 0) {
    // And modes.
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Deleting

int32_t DeleteOneFile(const std::string& path, const WalkOptions& with) {
  if (with.patterns != nullptr && !MatchesPatterns(with, GetFilePart(path.c_str()))) return 0;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    SetErrorString(path.c_str());
    return ERR_DELETEFILE;
  }
  const bool link = S_ISLNK(status.st_mode);
  const uint32_t protection = OSModeToProtection(status.st_mode);
  double result = 0;
  if (!link && !(protection & FILEATTR_WRITE_USR)) {
    if (with.callback == 0) return 0;
    if (int32_t error = Callback(with, 1, {{"file", path.c_str(), 0}}, &result)) return error;
    const Answer answer = Judge(result);
    if (answer == Answer::kAbort) return ERR_USERABORT;
    if (answer == Answer::kSkip) return 0;
    Unprotect(path, false, status);
  }
  if (with.callback != 0) {
    if (int32_t error = Callback(with, 0, {{"file", path.c_str(), 0}}, &result)) return error;
    if (result == 1 || AbortFlag) return ERR_USERABORT;
  }
  if (!OSDeleteFile(path.c_str())) {
    SetErrorString(path.c_str());
    return ERR_DELETEFILE;
  }
  return 0;
}

int32_t DeleteDirectory(const std::string& directory, bool keep, const WalkOptions& with) {
  SetErrorString(directory.c_str());
  LockRecord* lock = LockPath(directory.c_str(), LOCK_SHARED_READ, nullptr);
  if (lock == nullptr) return ERR_LOCK2;
  std::vector<DirEntry> entries;
  int32_t error = ListEntries(lock, directory, &entries);
  UnlockPath(lock);
  if (error != 0) {
    SetErrorString(directory.c_str());
    return error;
  }
  for (const DirEntry& entry : entries) {
    const std::string path = Join(directory, entry.name);
    if (entry.kind == EntryKind::kDirectory) {
      if (with.patterns != nullptr && with.directory_patterns && !MatchPatternList(with.patterns, entry.name.c_str())) {
        continue;
      }
      error = DeleteDirectory(path, false, with);
    } else {
      error = DeleteOneFile(path, with);
    }
    if (error != 0) break;
  }
  if (error == 0 && !keep) DeleteOneFile(directory, with);
  return error;
}

// Callback and user value from argument `n` on.
void ReadCallbackArgs(VMState* L, int n, WalkOptions* with) {
  const int top = VMGetTop(L);
  if (top >= n && VMGetType(L, n) != VT_NIL) {
    CheckArgFunction(L, n);
    with->callback = n;
    if (top > n) with->user_value = n + 1;
  }
}

bool StripSeparator(std::string* path) {
  if (path->size() > 1 && (path->back() == '/' || path->back() == '\\')) {
    path->pop_back();
    return true;
  }
  return false;
}

bool Inside(const std::string& path, const std::string& directory) {
  return path == directory || (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
                               (path[directory.size()] == '/' || directory.back() == '/'));
}

}  // namespace

int32_t DosCopyFile(VMState* L) {
  CheckArgs(L, 2, 7, 0, 0);
  std::string source = GetFileNameArg(L, 1, false, nullptr);
  const std::string destination = CheckArgString(L, 2, nullptr);
  const char* new_name = OptArgString(L, 3, nullptr, nullptr);
  if (new_name != nullptr && new_name[0] == '\0') new_name = nullptr;
  WalkOptions with{L, 0, 0, OptArgString(L, 6, nullptr, nullptr), OptIntArg(L, 7, 1)};
  if (source.empty() && destination.empty()) return ERR_WRONGUSAGE;
  ReadCallbackArgs(L, 4, &with);
  const std::string new_name_copy = new_name != nullptr ? new_name : "";
  if (with.patterns != nullptr) StripSeparator(&source);

  if (LockRecord* lock = LockPath(destination.c_str(), LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr)) {
    UnlockPath(lock);
  } else if (int32_t error = MakeDirectoryPath(destination.c_str())) {
    return error;
  }
  FileInfo source_info{};
  std::string source_full;
  FileHandle* source_handle = nullptr;
  if (LockRecord* lock = LockPath(source.c_str(), LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr)) {
    const int32_t examined = ExamineLock(lock, &source_info);
    char buffer[kPathBufferSize] = "";
    GetLockName(lock, buffer, sizeof buffer);
    source_full = buffer;
    UnlockPath(lock);
    if (examined != 0) return examined;
  } else {
    source_handle = FileOpen(source.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
    if (source_handle == nullptr) {
      SetErrorString(source.c_str());
      return ERR_READFILE;
    }
    source_full = source;
  }
  int32_t error = 0;
  if (source_info.directory && new_name != nullptr) error = ERR_WRONGUSAGE;
  else if (!source_info.directory && with.patterns != nullptr) error = ERR_NODIRPATTERN;
  std::string destination_full;
  if (error == 0 && !FullNameOf(destination.c_str(), &destination_full, nullptr)) {
    SetErrorString(destination.c_str());
    error = ERR_LOCK2;
  }
  if (error == 0 && source_info.directory && Inside(destination_full, source_full)) {
    // A tree copied into itself would grow for ever.
    SetErrorString(destination.c_str());
    error = ERR_WRONGUSAGE;
  }
  if (error == 0) {
    error = source_info.directory
                ? CopyDirectory(source_full, destination_full, true, with)
                : CopyOneFile(source_handle, source_full, destination_full,
                              new_name != nullptr ? new_name_copy.c_str() : nullptr, with);
  }
  if (source_handle != nullptr) FileClose(source_handle);
  return error == ERR_USERABORT ? 0 : error;
}

int32_t DosDeleteFile(VMState* L) {
  CheckArgs(L, 1, 5, 0, 0);
  std::string path = CheckArgString(L, 1, nullptr);
  if (path.empty() || IsChunkName(path.c_str())) return ERR_WRONGUSAGE;
  WalkOptions with{L, 0, 0, OptArgString(L, 4, nullptr, nullptr), OptIntArg(L, 5, 1)};
  ReadCallbackArgs(L, 2, &with);
  const bool stripped = StripSeparator(&path);
  const bool keep = stripped || with.patterns != nullptr;

  int32_t error = 0;
  if (!stripped && KindOf(path) == EntryKind::kLink) {
    // A link names itself: it goes, what it points to stays.
    error = with.patterns != nullptr ? ERR_NODIRPATTERN : DeleteOneFile(path, with);
    return error == ERR_USERABORT ? 0 : error;
  }
  std::string full;
  FileInfo info{};
  LockRecord* lock = LockPath(path.c_str(), LOCK_SHARED_READ, nullptr);
  if (lock == nullptr) return 0;
  char buffer[kPathBufferSize] = "";
  GetLockName(lock, buffer, sizeof buffer);
  full = buffer;
  error = ExamineLock(lock, &info);
  UnlockPath(lock);
  if (error != 0) return error;
  if (!info.directory) error = with.patterns != nullptr ? ERR_NODIRPATTERN : DeleteOneFile(full, with);
  else error = DeleteDirectory(full, keep, with);
  return error == ERR_USERABORT ? 0 : error;
}

}  // namespace ov
