#include "net/download_destination.h"

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "vm/vm.h"

namespace ov {

int32_t DownloadDestination::Failed(int32_t error) {
  SetErrorString(name_.c_str());
  return error;
}

int32_t DownloadDestination::Open(const std::string& name) {
  name_ = name;
  replacement_ = std::make_unique<FileReplacement>(name.c_str(), [] { return AbortFlag != 0; });
  // Written in place, the destination is opened at once without being
  // changed, so that one that cannot be written is refused before the
  // transfer starts; the user's stop while a FIFO waits for its reader ends
  // the transfer as a stop.
  if (!replacement_->Replaces() && (!replacement_->OpenTarget() || !replacement_->MakeTemporary())) {
    return FileOpenWholeFailure(name.c_str());
  }
  return replacement_->descriptor() >= 0 ? 0 : Failed(ERR_WRITEFILE);
}

int32_t DownloadDestination::Write(const uint8_t* bytes, size_t count) {
  return replacement_->Write({bytes, count}) ? 0 : ERR_WRITE;
}

int32_t DownloadDestination::Complete() {
  const int32_t error = replacement_->Commit();
  return error != 0 ? Failed(error) : 0;
}

}  // namespace ov
