#include "os/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/os_files.h"
#include "os/os_paths.h"

namespace ov {

namespace {

int CreateTemporaryFile(const char* path, int mode) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

TemporaryFileCreator g_create_temporary = CreateTemporaryFile;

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

}  // namespace

void SetTemporaryFileCreator(TemporaryFileCreator creator) {
  g_create_temporary = creator != nullptr ? creator : CreateTemporaryFile;
}

FileReplacement::FileReplacement(const char* name) {
  path_ = SystemPathOf(name);
  if (path_.empty()) return;
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path_.c_str(), nullptr);
    if (resolved == nullptr) return;  // a dangling link: written through
    path_ = resolved;
    std::free(resolved);
  }
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT) return;
  // A file this process may not write is not replaced either; a file under
  // several names is changed under all of them.
  if (exists && (access(path_.c_str(), W_OK) != 0 || st.st_nlink > 1)) return;
  const size_t slash = path_.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  static unsigned counter = 0;
  std::string temporary = path_.substr(0, name_at) + ".~" + std::to_string(getpid()) + "-" +
                          std::to_string(++counter) + "-" + path_.substr(name_at);
  const int fd = g_create_temporary(temporary.c_str(), exists ? 0600 : 0666);
  if (fd < 0) return;
  if (exists) {
    // The owner first: changing it clears set-id bits the mode then restores.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Another owner is kept where the system allows it only.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      // The file system keeps modes of its own.
    }
  }
  fd_ = fd;
  temporary_ = std::move(temporary);
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty() && !committed_) OSDeleteFile(temporary_.c_str());
}

bool FileReplacement::CloseDescriptor() {
  if (fd_ < 0) return true;
  const int closed = close(fd_);
  fd_ = -1;
  return closed == 0;
}

bool FileReplacement::Commit() {
  if (temporary_.empty() || committed_) return committed_;
  CloseDescriptor();
  committed_ = OSRename(temporary_.c_str(), path_.c_str()) != 0;
  return committed_;
}

}  // namespace ov
