// The file a download writes. The body goes into a new file and the
// destination changes only once the transfer has completed, so a transfer
// that breaks off leaves it as it was: the new file replaces the destination
// or is copied into it (see os/file_replacement.h), the road chosen and a
// destination that cannot be written refused before anything is sent. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/file_replacement.h"

namespace ov {

// Removes what an incomplete download wrote when destroyed.
class DownloadDestination {
 public:
  DownloadDestination() = default;
  DownloadDestination(const DownloadDestination&) = delete;
  DownloadDestination& operator=(const DownloadDestination&) = delete;

  // Made before anything is sent: 0, ERR_WRITEFILE with the name as the
  // error text, or ERR_USERABORT (the user stopped the run while a FIFO
  // waited for its reader).
  int32_t Open(const std::string& name);
  // Adds received bytes to the body: 0 or ERR_WRITE.
  int32_t Write(const uint8_t* bytes, size_t count);
  // Puts the body in place of the destination: 0, ERR_CLOSEFILE, ERR_WRITE
  // or ERR_WRITEFILE.
  int32_t Complete();

 private:
  int32_t Failed(int32_t error);

  std::string name_;
  std::unique_ptr<FileReplacement> replacement_;
};

}  // namespace ov
