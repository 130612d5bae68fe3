#include "os/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_paths.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// As the system resolves them.
constexpr int kMaxLinks = 40;
// The longest extension that a temporary file takes over.
constexpr size_t kMaxExtension = 32;
// How often a write that waits on a reader looks at the user's stop.
constexpr int kStopLookMs = 100;

int CreateTemporaryFile(const char* path, int mode) {
  return open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

TemporaryFileCreator g_create_temporary = CreateTemporaryFile;

std::atomic<HeldOpenCheck> g_held_open{nullptr};

bool HeldOpen(const struct stat& st) {
  const HeldOpenCheck check = g_held_open.load();
  return check != nullptr && check(st.st_dev, st.st_ino);
}

// The path the system sees for a name of the file layer ("PROGDIR:" and
// "\\" resolved); empty for names that are no plain files.
std::string SystemPathOf(const char* name) {
  if (name == nullptr || IsChunkName(name)) return {};
  std::string path = name;
  if (path.rfind("PROGDIR:", 0) == 0) {
    char directory[kPathBufferSize];
    GetProgramPath(directory);
    directory[GetFilePart(directory) - directory] = '\0';
    if (!AddPart(directory, name + 8, sizeof directory)) return {};
    path = directory;
  }
  char normalised[kPathBufferSize];
  return OSNormalizePath(path.c_str(), normalised);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtension) return {};
  return name.substr(dot);
}

bool OnPseudoFileSystem(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

// The descriptor of this process that the link `name` in the /proc folder
// `folder` stands for, when it is open for writing; else -1.
int OwnDescriptor(const std::string& folder, const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return -1;
  const std::string real = resolved;
  std::free(resolved);
  const std::string process = "/proc/" + std::to_string(getpid());
  const bool own = real == process + "/fd" ||
                   (real.rfind(process + "/task/", 0) == 0 && real.size() > 3 && real.ends_with("/fd"));
  if (!own) return -1;
  const int fd = std::atoi(name.c_str());
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
}

// Makes sure that `length` bytes written from `start` fit: false when they
// do not, the file as it was. Where the file system cannot reserve room, a
// named file is lengthened with zeros beyond its end when `may_lengthen`
// (the bytes it has stay) and shortened again when they do not fit.
bool Reserve(int fd, off_t old_size, off_t start, off_t length, bool may_lengthen) {
  if (length <= 0) return true;
  int rc;
  do {
    rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, start, length);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  const off_t end = start + length;
  if (errno != EOPNOTSUPP && errno != ENOSYS) {
    // What was reserved beyond the end before the room ran out goes back.
    if (end > old_size && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, old_size, end - old_size) != 0) {
      // Some file systems keep it until the file is shortened.
    }
    return false;
  }
  if (!may_lengthen) return true;
  static const char kZeros[65536] = {};
  for (off_t at = old_size; at < end;) {
    const ssize_t n = pwrite(fd, kZeros, static_cast<size_t>(std::min<off_t>(sizeof kZeros, end - at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (ftruncate(fd, old_size) != 0) {
        // Nothing more can be done; the earlier bytes are all there.
      }
      return false;
    }
    at += n;
  }
  return true;
}

// The count of `bytes` written: all of them, or fewer when a write failed
// (errno tells why).
size_t WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Hands all that `from` holds to `put` (false when it failed), leaving the
// descriptor's position where it was.
template <typename Put>
bool CopyAll(int from, Put put) {
  uint8_t block[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(from, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!put(std::span<const uint8_t>(block, static_cast<size_t>(n)))) return false;
    at += n;
  }
}

bool CopyAll(int from, int to) {
  return CopyAll(from, [to](std::span<const uint8_t> bytes) { return WriteAll(to, bytes) == bytes.size(); });
}

// Whether renaming a new file over `path` replaces it: not for a file
// mounted over a name of its folder (as containers mount /etc/hosts), nor
// for one that may only be appended to or not changed at all.
bool RenameReplaces(const std::string& path, const struct stat& st) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) == 0) {
    const uint64_t refused = STATX_ATTR_MOUNT_ROOT | STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (sx.stx_attributes & sx.stx_attributes_mask & refused) return false;
  }
  // A mount from another file system, where the kernel tells no mount roots.
  struct stat folder {};
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return stat(parent.c_str(), &folder) == 0 && folder.st_dev == st.st_dev;
}

// The names of the extended attributes of `path` (or of `fd` when `path` is
// null), each ended by a zero; false when they cannot be listed.
bool ListAttributes(const char* path, int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = path != nullptr ? listxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<size_t>(size));
    // Most files have none: one call tells.
    if (size == 0) return true;
    const ssize_t got = path != nullptr ? listxattr(path, names.data(), names.size())
                                        : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

template <typename Each>
void ForEachName(const std::vector<char>& names, Each each) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) each(names.data() + at);
}

bool Listed(const std::vector<char>& names, std::string_view name) {
  bool found = false;
  ForEachName(names, [&](const char* listed) { found = found || name == listed; });
  return found;
}

bool OutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

void SetTemporaryFileCreator(TemporaryFileCreator creator) {
  g_create_temporary = creator != nullptr ? creator : CreateTemporaryFile;
}

void SetHeldOpenCheck(HeldOpenCheck check) { g_held_open.store(check); }

FileReplacement::FileReplacement(const char* name, StopCheck stopped, const GivenProtection* given)
    : stopped_(stopped), has_given_(given != nullptr), given_(given != nullptr ? *given : GivenProtection{}) {
  path_ = SystemPathOf(name);
  if (path_.empty()) return;
  struct stat st {};
  bool exists = lstat(path_.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (!FollowLinks()) return;
    exists = stat(path_.c_str(), &st) == 0;
  }
  if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT) return;
  plain_ = true;
  // A file this process may not write is not replaced either; a file under
  // several names is changed under all of them.
  if (exists &&
      (access(path_.c_str(), W_OK) != 0 || st.st_nlink > 1 || !RenameReplaces(path_, st) || HeldOpen(st))) {
    return;
  }
  // Until its owner, access list and mode are those of the file it
  // replaces, the new file grants no one but its owner anything: whoever
  // opened it meanwhile would keep that access to the file it becomes.
  fd_ = CreateBeside(exists || has_given_ ? 0600 : 0666);
  if (fd_ < 0) return;
  if (exists) {
    // The owner first: changing it clears set-id bits the mode then
    // restores. A file whose owner or group this process cannot give to
    // another is written in place instead, and keeps them; the new file
    // then holds the contents until they are copied in.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) return;
    // Written in place, the new file stays this process's own, granting
    // the owner alone what a list it took in part may have granted.
    if (!CopyAttributes()) {
      if (fchmod(fd_, 0600) != 0) {
        // It was made so.
      }
      return;
    }
    // The mode after the access list keeps its mask, which the group bits
    // stand for; set-id bits come back. A file given its protection with
    // its contents stays its owner's alone until then.
    if (fchmod(fd_, has_given_ ? 0600 : st.st_mode & 07777) != 0) {
      // The file system keeps modes of its own.
    }
  }
  replaces_ = true;
}

// Gives the new file the target's extended attributes, its access list
// among them, and takes from it those the target lacks (an access list the
// folder handed down): false when they cannot all be had, and the target is
// then written in place, keeping its own.
bool FileReplacement::CopyAttributes() {
  std::vector<char> wanted, had, value;
  if (!ListAttributes(path_.c_str(), -1, wanted) || !ListAttributes(nullptr, fd_, had)) return false;
  bool copied = true;
  ForEachName(had, [&](const char* name) {
    // The system labels every new file; a label it keeps is its own.
    if (copied && !Listed(wanted, name) && fremovexattr(fd_, name) != 0 && std::strncmp(name, "security.", 9) != 0) {
      copied = false;
    }
  });
  ForEachName(wanted, [&](const char* name) {
    for (ssize_t size; copied;) {
      if ((size = getxattr(path_.c_str(), name, nullptr, 0)) < 0) {
        copied = false;
        break;
      }
      value.resize(static_cast<size_t>(size));
      size = getxattr(path_.c_str(), name, value.data(), value.size());
      if (size < 0 && errno == ERANGE) continue;
      copied = size >= 0 && fsetxattr(fd_, name, value.data(), static_cast<size_t>(size), 0) == 0;
      break;
    }
  });
  return copied;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty() && !(replaces_ && committed_) && NamesTheFileMade()) OSDeleteFile(temporary_.c_str());
  if (target_fd_ >= 0) {
    if (made_ && !committed_) RemoveMadeTarget();
    close(target_fd_);
  }
}

// Follows the symbolic links that `path_` ends in to the file they name,
// which may not be there yet. False when one of them is served by /proc
// (the file of an open descriptor, as /dev/stdout names).
bool FileReplacement::FollowLinks() {
  std::string at = path_;
  struct stat st {};
  for (int hops = 0; hops < kMaxLinks && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    const std::string folder = FolderOf(at);
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      own_descriptor_ = OwnDescriptor(folder, NameOf(at));
      return false;
    }
    char target[kPathBufferSize];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return true;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : folder + "/" + target;
  }
  if (char* resolved = realpath(at.c_str(), nullptr)) {
    path_ = resolved;
    std::free(resolved);
    return true;
  }
  // A link to a file not there yet: the file is made where it points.
  char* folder = errno == ENOENT ? realpath(FolderOf(at).c_str(), nullptr) : nullptr;
  if (folder == nullptr) return false;  // opened through the link, it fails as the system says
  path_ = std::string(folder) + (folder[1] != '\0' ? "/" : "") + NameOf(at);
  std::free(folder);
  return true;
}

// A new file beside the target, named after it: its descriptor, or -1.
int FileReplacement::CreateBeside(int mode) {
  static unsigned counter = 0;
  const std::string folder = path_.substr(0, path_.size() - NameOf(path_).size());
  const std::string stem = folder + ".~" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  std::string temporary = stem + "-" + NameOf(path_);
  int fd = g_create_temporary(temporary.c_str(), mode);
  if (fd < 0 && errno == ENAMETOOLONG) {
    temporary = stem + ExtensionOf(NameOf(path_));
    fd = g_create_temporary(temporary.c_str(), mode);
  }
  if (fd >= 0) Keep(fd, std::move(temporary), true);
  return fd;
}

void FileReplacement::Keep(int fd, std::string path, bool beside) {
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    made_device_ = st.st_dev;
    made_inode_ = st.st_ino;
  }
  temporary_ = std::move(path);
  beside_ = beside;
}

bool FileReplacement::MakeTemporary() {
  if (!temporary_.empty()) return true;
  if (plain_) {
    const int fd = CreateBeside(0600);
    if (fd >= 0) {
      fd_ = fd;
      return true;
    }
  }
  char path[kPathBufferSize];
  const int fd = OSCreateTempFile(ExtensionOf(NameOf(path_)).c_str(), path);
  if (fd < 0) return false;
  fd_ = fd;
  Keep(fd, path, false);
  return true;
}

const std::string& FileReplacement::TemporaryForWriter() {
  if (!replaces_ && !path_.empty()) MakeTemporary();
  handed_ = !temporary_.empty();
  CloseDescriptor();
  return temporary_;
}

bool FileReplacement::NamesTheFileMade() const {
  struct stat st {};
  return lstat(temporary_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == made_device_ &&
         st.st_ino == made_inode_;
}

bool FileReplacement::Write(std::span<const uint8_t> bytes) {
  const size_t done = WriteAll(fd_, bytes);
  if (done == bytes.size()) return true;
  // Written in place, the room the target holds counts as well once the
  // file leaves the target's file system, as it does when it waits in the
  // temporary folder from the start. A replacement that finds no room
  // beside the target is written in place so: what fits in the room the
  // target holds is still saved.
  struct stat st {};
  if (!OutOfRoom(errno) || !beside_ || fstat(fd_, &st) != 0) return false;
  if (replaces_) {
    if (!OpenTarget()) return false;
    replaces_ = false;
  }
  return MoveToTemporaryFolder(st.st_dev) && WriteAll(fd_, bytes.subspan(done)) == bytes.size() - done;
}

// Moves the temporary file beside the target into the temporary folder,
// where that lies on another file system than `full`; the descriptor goes
// on at its place there. False with the file where it was.
bool FileReplacement::MoveToTemporaryFolder(dev_t full) {
  char path[kPathBufferSize];
  const int fd = OSCreateTempFile(ExtensionOf(NameOf(path_)).c_str(), path);
  if (fd < 0) return false;
  struct stat st {};
  const bool moved = fstat(fd, &st) == 0 && st.st_dev != full && CopyAll(fd_, fd);
  // A writer that went back to fill in a header goes on where it was.
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (!moved || at < 0 || lseek(fd, at, SEEK_SET) != at) {
    close(fd);
    unlink(path);
    return false;
  }
  close(fd_);
  fd_ = fd;
  if (NamesTheFileMade()) OSDeleteFile(temporary_.c_str());
  Keep(fd, path, false);
  return true;
}

bool FileReplacement::CloseDescriptor() {
  // Copied in, the temporary file is read back through the descriptor it
  // was made with: its name leads wherever whoever may write its folder
  // wants.
  if (fd_ < 0 || !replaces_) return true;
  const int closed = close(fd_);
  fd_ = -1;
  return closed == 0;
}

bool FileReplacement::OpenTarget() {
  if (target_fd_ >= 0) return true;
  if (own_descriptor_ >= 0) {
    target_fd_ = fcntl(own_descriptor_, F_DUPFD_CLOEXEC, 0);
    return target_fd_ >= 0;
  }
  if (path_.empty()) return false;
  target_fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  // A FIFO no reader opened yet: it is waited for as long as the user lets
  // the run go on.
  struct stat st {};
  while (target_fd_ < 0 && errno == ENXIO && stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    if (stopped_ != nullptr && stopped_()) {
      user_stopped_ = true;
      return false;
    }
    usleep(kStopLookMs * 1000 / 5);
    target_fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (target_fd_ >= 0) {
    // Devices are written as they are opened ordinarily; writes to them wait
    // on poll, which sees the stop.
    if (fcntl(target_fd_, F_SETFL, fcntl(target_fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      // Writes then answer EAGAIN, which the watched writes wait out.
    }
    return true;
  }
  if (errno == ENOENT) {
    target_fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, has_given_ ? 0600 : 0666);
    made_ = target_fd_ >= 0;
    // Made by another meanwhile.
    if (target_fd_ < 0 && errno == EEXIST) target_fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  }
  return target_fd_ >= 0;
}

void FileReplacement::GiveProtection(int fd) const {
  if (!has_given_) return;
  const timespec times[2] = {given_.access, given_.modification};
  if (fchmod(fd, given_.mode) != 0) {
    // A file system that keeps modes of its own keeps them.
  }
  if (futimens(fd, times) != 0) {
    // And times.
  }
}

void FileReplacement::RemoveMadeTarget() {
  struct stat made {}, now {};
  if (fstat(target_fd_, &made) == 0 && stat(path_.c_str(), &now) == 0 && made.st_dev == now.st_dev &&
      made.st_ino == now.st_ino && now.st_size == 0) {
    unlink(path_.c_str());
  }
}

int32_t FileReplacement::Commit() {
  if (committed_) return 0;
  if (temporary_.empty()) return ERR_WRITEFILE;
  // Whoever may write the folder may have put another file under the
  // temporary name, as may a writer handed the name: only the file made
  // takes the target's place (the rename follows no link). A writer's
  // contents are the file made's, read through its descriptor.
  if (replaces_) {
    GiveProtection(fd_);
    if (!CloseDescriptor()) return ERR_CLOSEFILE;
    if (!NamesTheFileMade()) return ERR_WRITEFILE;
    committed_ = OSRename(temporary_.c_str(), path_.c_str()) != 0;
    return committed_ ? 0 : ERR_WRITEFILE;
  }
  if (handed_ && !NamesTheFileMade()) return ERR_WRITEFILE;
  if (!CloseDescriptor()) return ERR_CLOSEFILE;
  return PutInPlace({}, true);
}

int32_t FileReplacement::WriteInPlace(std::span<const uint8_t> contents) { return PutInPlace(contents, false); }

// Writes the temporary file's contents (`from_temporary`), or else
// `contents`, over the target.
int32_t FileReplacement::PutInPlace(std::span<const uint8_t> contents, bool from_temporary) {
  if (!OpenTarget()) return user_stopped_ ? ERR_USERABORT : ERR_WRITEFILE;
  struct stat st {}, temporary {};
  // What this process's other writer of the file holds back goes first.
  if (fstat(target_fd_, &st) == 0 && S_ISREG(st.st_mode)) HeldOpen(st);
  if (fstat(target_fd_, &st) != 0 || (from_temporary && fstat(fd_, &temporary) != 0)) return ERR_WRITE;
  const off_t size = from_temporary ? temporary.st_size : static_cast<off_t>(contents.size());
  const bool plain = S_ISREG(st.st_mode) && !OnPseudoFileSystem(target_fd_);
  off_t start = 0;
  if (own_descriptor_ >= 0) {
    start = (fcntl(target_fd_, F_GETFL) & O_APPEND) ? st.st_size : lseek(target_fd_, 0, SEEK_CUR);
    if (start < 0) start = 0;
  } else if (lseek(target_fd_, 0, SEEK_SET) != 0 && errno != ESPIPE) {
    return ERR_WRITE;
  }
  const auto reserve = [&] { return Reserve(target_fd_, st.st_size, start, size, own_descriptor_ < 0); };
  // A temporary file beside the target takes room that the target needs;
  // from the temporary folder, on another file system, it leaves it free.
  if (plain && !reserve() &&
      !(from_temporary && beside_ && temporary.st_dev == st.st_dev && MoveToTemporaryFolder(st.st_dev) && reserve())) {
    return ERR_WRITE;
  }
  // A reader of a FIFO, pipe or device may stop reading: the user's stop
  // still ends the write.
  const auto put = [&](std::span<const uint8_t> bytes) {
    return plain ? WriteAll(target_fd_, bytes) == bytes.size() : WriteWatched(bytes);
  };
  bool written = true;
  if (from_temporary) {
    written = CopyAll(fd_, put);
  } else {
    written = put(contents);
  }
  // A longer earlier file loses its tail; the process's own output keeps
  // what follows.
  if (written && plain && own_descriptor_ < 0) written = ftruncate(target_fd_, size) == 0;
  if (!written) {
    // A file made here goes back to the empty file made, which is removed.
    if (made_ && ftruncate(target_fd_, 0) != 0) {
      // Then it stays.
    }
    return user_stopped_ ? ERR_USERABORT : ERR_WRITE;
  }
  if (plain && own_descriptor_ < 0) GiveProtection(target_fd_);
  committed_ = true;
  const int closed = close(target_fd_);
  target_fd_ = -1;
  return closed == 0 ? 0 : ERR_CLOSEFILE;
}


// Writes to a FIFO, a pipe or a device a piece at a time, each once it has
// room for it, looking at the user's stop while it waits.
bool FileReplacement::WriteWatched(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (stopped_ != nullptr && stopped_()) {
      user_stopped_ = true;
      return false;
    }
    pollfd watched{target_fd_, POLLOUT, 0};
    const int ready = poll(&watched, 1, kStopLookMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // No more than a pipe takes whole once it has room.
    const ssize_t n = write(target_fd_, bytes.data() + done, std::min<size_t>(bytes.size() - done, PIPE_BUF));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace ov
