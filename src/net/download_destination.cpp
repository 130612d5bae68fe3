#include "net/download_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/os_host.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {

namespace {

bool WriteAllTo(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DownloadDestination::~DownloadDestination() {
  if (file_ != nullptr) FileClose(file_);
  if (destination_fd_ >= 0) close(destination_fd_);
  if (!completed_ && !created_path_.empty()) unlink(created_path_.c_str());
  if (!body_path_.empty()) unlink(body_path_.c_str());
}

int32_t DownloadDestination::Failed(int32_t error) {
  SetErrorString(name_.c_str());
  return error;
}

int32_t DownloadDestination::Open(const std::string& name) {
  name_ = name;
  replacement_ = std::make_unique<FileReplacement>(name.c_str());
  if (replacement_->Beside()) {
    replacement_->CloseDescriptor();
    file_ = FileOpen(replacement_->TemporaryPath().c_str(), FILEMODE_WRITE, nullptr);
    return file_ != nullptr ? 0 : Failed(ERR_WRITEFILE);
  }
  // Opened without being emptied, so that a destination that cannot be
  // written is refused before the transfer starts and one that can is
  // changed only by a complete body.
  const std::string& path = replacement_->SystemPath();
  if (path.empty()) return Failed(ERR_WRITEFILE);
  struct stat st {};
  const bool existed = stat(path.c_str(), &st) == 0;
  destination_fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (destination_fd_ < 0) return Failed(ERR_WRITEFILE);
  if (!existed) {
    char* resolved = realpath(path.c_str(), nullptr);
    created_path_ = resolved != nullptr ? resolved : path;
    std::free(resolved);
  }
  char body[kPathBufferSize];
  if (OSTempFileName(body) != 0) return Failed(ERR_WRITEFILE);
  body_path_ = body;
  file_ = FileOpen(body, FILEMODE_WRITE, nullptr);
  return file_ != nullptr ? 0 : Failed(ERR_WRITEFILE);
}

int32_t DownloadDestination::CopyInPlace() {
  const int body = open(body_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (body < 0) return Failed(ERR_WRITE);
  char block[65536];
  off_t total = 0;
  bool written = lseek(destination_fd_, 0, SEEK_SET) == 0 || errno == ESPIPE;
  while (written) {
    const ssize_t n = read(body, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = n == 0;
      break;
    }
    written = WriteAllTo(destination_fd_, block, static_cast<size_t>(n));
    total += n;
  }
  close(body);
  // A longer earlier file loses its tail; devices and pipes have none.
  struct stat st {};
  if (written && fstat(destination_fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    written = ftruncate(destination_fd_, total) == 0;
  }
  const int closed = close(destination_fd_);
  destination_fd_ = -1;
  if (!written) return Failed(ERR_WRITE);
  return closed == 0 ? 0 : Failed(ERR_CLOSEFILE);
}

int32_t DownloadDestination::Complete() {
  const int closed = FileClose(file_);
  file_ = nullptr;
  if (!closed) return Failed(ERR_CLOSEFILE);
  const int32_t error = replacement_->Beside() ? (replacement_->Commit() ? 0 : Failed(ERR_WRITEFILE)) : CopyInPlace();
  completed_ = error == 0;
  return error;
}

}  // namespace ov
