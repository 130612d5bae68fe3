// The files this process holds open for writing through the file layer (a
// script's OpenFile, a plugin's file). A whole-file write over one of them
// goes in place (os/file_replacement.h): replaced, the file would take the
// name from the file its writer goes on writing, whose later writes would
// then be lost without an error.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "os/file_replacement.h"
#include "runtime/file_layer_internal.h"

namespace ov::file_layer_detail {

namespace {

std::mutex writers_lock;
std::vector<FileHandle*> writers;

FILE* StreamOf(const FileHandle* file) {
  return file->adapter == nullptr ? static_cast<OSFileHandle*>(file->handle)->stream : nullptr;
}

// Writes out what the writers of the file still buffer, so that the whole
// file written in place comes after it, as it came in the run.
bool HeldForWriting(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> hold(writers_lock);
  bool held = false;
  for (FileHandle* file : writers) {
    struct stat st {};
    if (fstat(fileno(StreamOf(file)), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
      std::fflush(StreamOf(file));
      held = true;
    }
  }
  return held;
}

}  // namespace

void KeepWriter(FileHandle* file) {
  if (!(file->mode & (FILEMODE_WRITE | FILEMODE_READWRITE)) || StreamOf(file) == nullptr) return;
  static std::once_flag registered;
  std::call_once(registered, [] { SetHeldOpenCheck(HeldForWriting); });
  std::lock_guard<std::mutex> hold(writers_lock);
  writers.push_back(file);
}

void ForgetWriter(FileHandle* file) {
  std::lock_guard<std::mutex> hold(writers_lock);
  writers.erase(std::remove(writers.begin(), writers.end(), file), writers.end());
}

}  // namespace ov::file_layer_detail
