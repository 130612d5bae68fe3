// The file a download writes. The body goes into a new file and the
// destination changes only once the transfer has completed, so a transfer
// that breaks off leaves it as it was. The new file is made beside the
// destination and replaces it (see os/file_replacement.h: its permissions
// are kept, a symbolic link is followed and stays a link). Where that cannot
// be, the destination is opened at once without being changed, the body is
// kept in a file of the system's temporary folder, and it is copied in place
// once complete. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/file_replacement.h"

namespace ov {

struct FileHandle;

class DownloadDestination {
 public:
  DownloadDestination() = default;
  // Removes what an incomplete download wrote.
  ~DownloadDestination();
  DownloadDestination(const DownloadDestination&) = delete;
  DownloadDestination& operator=(const DownloadDestination&) = delete;

  // Made before anything is sent: 0, or ERR_WRITEFILE with the name as the
  // error text.
  int32_t Open(const std::string& name);
  // Where the body goes until it is complete; null before Open.
  FileHandle* file() const { return file_; }
  // Puts the body in place of the destination: 0, ERR_CLOSEFILE, ERR_WRITE
  // or ERR_WRITEFILE.
  int32_t Complete();

 private:
  int32_t Failed(int32_t error);
  int32_t CopyInPlace();

  std::string name_;
  std::unique_ptr<FileReplacement> replacement_;
  FileHandle* file_ = nullptr;
  // Without a file beside it: the destination held open since Open, the
  // path of the file Open created (to remove again), and the body's file.
  int destination_fd_ = -1;
  std::string created_path_;
  std::string body_path_;
  bool completed_ = false;
};

}  // namespace ov
