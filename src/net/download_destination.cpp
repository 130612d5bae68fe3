#include "net/download_destination.h"

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {

DownloadDestination::~DownloadDestination() {
  if (file_ != nullptr) FileClose(file_);
}

int32_t DownloadDestination::Failed(int32_t error) {
  SetErrorString(name_.c_str());
  return error;
}

int32_t DownloadDestination::Open(const std::string& name) {
  name_ = name;
  replacement_ = std::make_unique<FileReplacement>(name.c_str());
  // Written in place, the destination is opened at once without being
  // changed, so that one that cannot be written is refused before the
  // transfer starts.
  if (!replacement_->Replaces() && (!replacement_->OpenTarget() || !replacement_->MakeTemporary())) {
    return Failed(ERR_WRITEFILE);
  }
  replacement_->CloseDescriptor();
  file_ = FileOpen(replacement_->TemporaryPath().c_str(), FILEMODE_WRITE, nullptr);
  return file_ != nullptr ? 0 : Failed(ERR_WRITEFILE);
}

int32_t DownloadDestination::Complete() {
  const int closed = FileClose(file_);
  file_ = nullptr;
  if (!closed) return Failed(ERR_CLOSEFILE);
  const int32_t error = replacement_->Commit();
  return error != 0 ? Failed(error) : 0;
}

}  // namespace ov
