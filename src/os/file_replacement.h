// Replacing a file whole. The new contents go into a temporary file beside
// the target (its name ends in the target's name, so it keeps the
// extension), made with the target's owner and permissions and renamed over
// it once complete: a write that fails leaves the earlier file as it was. A
// symbolic link is followed, the file it names replaced and the link kept.
// Where no file can be made beside the target (a folder that takes no new
// files, a name too long for another beside it), for a file with several
// names (which must change under all of them) or one this process may not
// write, and for anything that is no plain file, there is no temporary file
// and the caller writes the target in place.
#pragma once

#include <string>

namespace ov {

class FileReplacement {
 public:
  // `name`: a name of the file layer ("PROGDIR:" and "\\" are resolved).
  explicit FileReplacement(const char* name);
  // Removes the temporary file unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // True when there is a temporary file to write.
  bool Beside() const { return !temporary_.empty(); }
  const std::string& TemporaryPath() const { return temporary_; }
  // The temporary file open for writing; -1 when there is none or it was
  // closed.
  int descriptor() const { return fd_; }
  // False when closing the temporary file reported an error.
  bool CloseDescriptor();
  // Renames the temporary file over the target; false when it could not.
  bool Commit();
  // The target as the system names it, its symbolic links resolved where
  // they lead to a file; empty for a name that is no file of the system (a
  // file linked inside the applet).
  const std::string& SystemPath() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Makes the temporary file of a replacement: open(2) with O_CREAT | O_EXCL
// for writing, the descriptor or -1. Tests replace it to exercise a folder
// that takes no new files; null restores the default.
using TemporaryFileCreator = int (*)(const char* path, int mode);
void SetTemporaryFileCreator(TemporaryFileCreator creator);

}  // namespace ov
