// The file a download writes. The body goes into a new file and the
// destination changes only once the transfer has completed, so a transfer
// that breaks off leaves it as it was: the new file replaces the destination
// or is copied into it (see os/file_replacement.h), the road chosen and a
// destination that cannot be written refused before anything is sent. Main
// thread only.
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

  std::string name_;
  std::unique_ptr<FileReplacement> replacement_;
  FileHandle* file_ = nullptr;
};

}  // namespace ov
