// Replacing a file whole, so that a write that fails leaves the earlier file
// as it was. The new contents go into a temporary file first.
//
// A plain file (or one not there yet) with a single name, that this process
// may write and can give the same owner, group, access list and extended
// attributes, is replaced: the temporary file is made beside it with them
// and its permissions and renamed over it once complete. A symbolic link is followed, the file it
// names replaced and the link kept. The temporary file's name ends in the
// target's name, or for a name too long for that in its extension, so that
// a writer that goes by the extension sees the target's.
//
// Anything else is written in place, the road chosen before anything is
// written: a file with several names (which must change under all of them),
// one this process holds open for writing elsewhere (SetHeldOpenCheck),
// one of another owner or in a folder that takes no new files, one mounted
// over a name of its folder (a rename cannot replace it), one only to be
// appended to (refused when opened) and what is no plain file of the file
// system's tree (a device, a FIFO, a file that a
// link into /proc names; one of this process's own descriptors is written
// at its position, as its other writes are). The temporary file is then
// kept beside the target where its folder takes one, else in the temporary
// folder, and copied in once complete, only after room for all of it has
// been reserved on the target (the blocks the target holds count): a full
// disk leaves the target as it was. A temporary file beside the target that
// runs out of room, or leaves the target too little, moves to the
// temporary folder where that lies on another file system; a replacement
// whose temporary file runs out of room goes on so, in place. Copying into
// a FIFO, a pipe or a device waits on its reader only as long as the user
// does not stop the run.
//
// The temporary file is read back through the descriptor it was made with,
// never by its name, which whoever may write its folder can give to another
// file; one that a writer of its own wrote by name, or that is renamed over
// the target, must still be the file made. Until the new file has the
// target's access list and mode it grants its owner alone.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <cstdint>
#include <span>
#include <string>

namespace ov {

// The protection and times that a copy gives the plain file it makes or
// replaces (a device, a FIFO or a file of /proc keeps its own). The new file
// grants its owner alone until they are given, through its descriptor, once
// its contents are complete.
struct GivenProtection {
  mode_t mode;
  timespec access;
  timespec modification;
};

class FileReplacement {
 public:
  // Whether the user asked the run to stop.
  using StopCheck = bool (*)();
  // `name`: a name of the file layer ("PROGDIR:" and "\\" are resolved).
  // `given`: what the file gets besides its contents, or null.
  FileReplacement(const char* name, StopCheck stopped, const GivenProtection* given = nullptr);
  // Removes the temporary file, and a target that this replacement made
  // and never wrote while it is still the empty file made.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // True when the target is replaced by renaming the temporary file over
  // it; false when it is written in place.
  bool Replaces() const { return replaces_; }
  // In place: makes the temporary file (the replacing road has one from
  // the start); false when none can be made.
  bool MakeTemporary();
  // Empty while there is no temporary file.
  const std::string& TemporaryPath() const { return temporary_; }
  // The name to hand a writer of its own (a saver plugin) for the new
  // contents: the temporary file, made where needed and closed here, with
  // the target's extension where the name allows; empty where none can be
  // made (the writer then writes the target itself).
  const std::string& TemporaryForWriter();
  // The temporary file open for writing; -1 when there is none or it was
  // closed.
  int descriptor() const { return fd_; }
  // Adds `bytes` to the temporary file; false when they cannot be written.
  // A replacement whose temporary file runs out of room goes on in place.
  bool Write(std::span<const uint8_t> bytes);
  // Ends the writes: closes the temporary file that replaces the target
  // (false when closing it reported an error); one to be copied in stays
  // open to be read back.
  bool CloseDescriptor();
  // In place: opens the target for writing without changing it, making a
  // target that is not there yet; false when it cannot be written or the
  // user stopped the run while a FIFO waited for its reader.
  bool OpenTarget();
  // Puts the temporary file's contents in place of the target: 0,
  // ERR_WRITEFILE (not replaced, or the target cannot be opened), ERR_WRITE
  // (the contents do not fit or cannot be written; the target is as it
  // was), ERR_USERABORT (the user stopped the run while a FIFO, pipe or
  // device took them) or ERR_CLOSEFILE.
  int32_t Commit();
  // In place: writes `contents` over the target as Commit does.
  int32_t WriteInPlace(std::span<const uint8_t> contents);
  // The target as the system names it, its symbolic links resolved where
  // they lead to a file; empty for a name that is no file of the system (a
  // file linked inside the applet).
  const std::string& SystemPath() const { return path_; }

 private:
  int CreateBeside(int mode);
  void Keep(int fd, std::string path, bool beside);
  bool NamesTheFileMade() const;
  bool CopyAttributes();
  bool WriteWatched(std::span<const uint8_t> bytes);
  bool FollowLinks();
  bool MoveToTemporaryFolder(dev_t full);
  int32_t PutInPlace(std::span<const uint8_t> contents, bool from_temporary);
  void RemoveMadeTarget();
  void GiveProtection(int fd) const;

  StopCheck stopped_;
  std::string path_;
  std::string temporary_;
  // The temporary file lies in the target's folder.
  bool beside_ = false;
  // The temporary file as made, which its name must still lead to when it
  // replaces the target or a writer of its own wrote it by that name.
  dev_t made_device_ = 0;
  ino_t made_inode_ = 0;
  bool handed_ = false;
  // Open for reading and writing; on the in-place road until the end.
  int fd_ = -1;
  bool replaces_ = false;
  bool committed_ = false;
  // A plain file of the tree, or a name where one can be made.
  bool plain_ = false;
  // One of this process's descriptors that the name leads to, or -1.
  int own_descriptor_ = -1;
  // In place: the target, open since OpenTarget; made by OpenTarget.
  int target_fd_ = -1;
  bool made_ = false;
  // The user stopped the run while a write waited on a reader.
  bool user_stopped_ = false;
  bool has_given_ = false;
  GivenProtection given_{};
};

// Makes the temporary files of a replacement beside their targets: open(2)
// with O_CREAT | O_EXCL for writing, the descriptor or -1. Tests replace it
// to exercise a folder that takes no new files; null restores the default.
using TemporaryFileCreator = int (*)(const char* path, int mode);
void SetTemporaryFileCreator(TemporaryFileCreator creator);

// Whether this process holds the file (device, inode) open for writing
// elsewhere, having written out first what it keeps buffered for it: such a
// file is written in place, so that its writer goes on writing the file
// that bears the name, after the new contents where it wrote before them.
// The layer that keeps such files open answers it; null: none.
using HeldOpenCheck = bool (*)(dev_t device, ino_t inode);
void SetHeldOpenCheck(HeldOpenCheck check);

}  // namespace ov
