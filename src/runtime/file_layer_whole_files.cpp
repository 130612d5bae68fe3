// Whole-file reading, writing and copying, and temporary names that keep a
// file's extension.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "os/file_replacement.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/file_layer_internal.h"
#include "vm/vm.h"

namespace ov {

// The new contents of a file of FileOpenWhole, written through a stream of
// the OS layer whose writes and seeks go to the replacement's file.
struct WholeFileWrite {
  WholeFileWrite(const char* name, const GivenProtection* given)
      : name(name), replacement(name, [] { return AbortFlag != 0; }, given) {}
  // Kept so that FileCommit can still name the file in its error after the handle has been closed.
  std::string name;
  FileReplacement replacement;
  // A write failed: the contents are not whole.
  bool failed = false;
};

using namespace file_layer_detail;

namespace {

// Closes what was opened here and leaves a caller's handle open.
class OwnedFile {
 public:
  // A given handle wins and stays the caller's. Only when it is null is `opened` taken over, and
  // the destructor then closes it on every return path.
  OwnedFile(FileHandle* given, FileHandle* opened) : file_(given != nullptr ? given : opened), owned_(given == nullptr) {}
  ~OwnedFile() {
    if (owned_ && file_ != nullptr) FileClose(file_);
  }
  // A copy would close the same handle a second time.
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  FileHandle* get() const { return file_; }

 private:
  FileHandle* file_;
  bool owned_;
};

// Reads a file of unknown size, growing the block piece by piece.
int32_t ReadUnsized(FileHandle* file, size_t extra, unsigned char** data, int64_t* size) {
  unsigned char* block = nullptr;
  size_t total = 0;
  for (;;) {
    // Room for one more full piece plus `extra` is made before each read. With a piece of P bytes,
    // a file of 2.5 P grows the block to P, 2P and 3P (each plus `extra`), and the third read
    // comes back short and ends the loop. A file of exactly 2P also needs the third read, which
    // returns 0.
    size_t capacity = total + static_cast<size_t>(kCopyPiece);
    auto* grown = static_cast<unsigned char*>(std::realloc(block, capacity + extra));
    if (grown == nullptr) {
      // A failed realloc leaves the old block allocated, so it has to be freed here.
      OSFree(block);
      return ERR_MEM;
    }
    block = grown;
    int64_t got = FileRead(file, block + total, kCopyPiece);
    total += static_cast<size_t>(std::max<int64_t>(got, 0));
    if (got < kCopyPiece) break;
  }
  // A short read ends the loop both at the end of the file and on a read error (a negative count
  // adds nothing to `total`). Only the end-of-file state tells the two apart.
  if (!FileEOF(file)) {
    OSFree(block);
    return ERR_READ;
  }
  *data = block;
  *size = static_cast<int64_t>(total);
  return 0;
}

// Write callback of the stream. It reports failure as 0, since a cookie stream's writer must not
// return a negative count. The failure also sticks in `failed`: later pieces are refused, and
// FileCommit sees it even if the caller ignored the failed write.
ssize_t WriteWhole(void* cookie, const char* buffer, size_t count) {
  auto* whole = static_cast<WholeFileWrite*>(cookie);
  if (whole->failed || !whole->replacement.Write({reinterpret_cast<const uint8_t*>(buffer), count})) {
    whole->failed = true;
    return 0;
  }
  return static_cast<ssize_t>(count);
}

// Seek callback: moves the replacement's own descriptor and hands the resulting absolute position
// back through `offset`, as the stream expects.
int SeekWhole(void* cookie, off64_t* offset, int whence) {
  const off_t at = lseek(static_cast<WholeFileWrite*>(cookie)->replacement.descriptor(), *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

// Closing the stream leaves the descriptor alone, because FileCommit calls Commit on the
// replacement after the stream is gone.
int CloseWhole(void*) { return 0; }

// The stream over the new contents.
OSFileHandle* OpenWholeStream(WholeFileWrite* whole) {
  auto* handle = new (std::nothrow) OSFileHandle{};
  if (handle == nullptr) return nullptr;
  handle->size = -1;
  handle->stream = fopencookie(whole, "wb", cookie_io_functions_t{nullptr, WriteWhole, SeekWhole, CloseWhole});
  if (handle->stream == nullptr) {
    delete handle;
    return nullptr;
  }
  CopyText(handle->full_path, sizeof handle->full_path, whole->replacement.SystemPath().c_str());
  return handle;
}

}  // namespace

namespace file_layer_detail {

// Drops the new contents without calling Commit. The pointer is cleared so that they cannot be
// deleted twice; a handle without such contents passes through unharmed.
void DiscardWhole(FileHandle* file) {
  delete file->whole;
  file->whole = nullptr;
}

}  // namespace file_layer_detail

// Gives adapters the first chance when `mode` allows them; such a handle has no `whole`, and
// FileCommit then merely closes it. Otherwise the replacement is prepared first and the stream is
// laid over its descriptor. Each failure returns null with everything allocated here released. A
// successful caller finishes with FileCommit.
FileHandle* FileOpenWhole(const char* name, int mode, const GivenProtection* given) {
  if (name == nullptr) return nullptr;
  // Files linked inside the applet are for reading; FileOpen refuses them.
  if (IsChunkName(name)) return FileOpen(name, FILEMODE_WRITE | (mode & FILEMODE_ADAPTERS), nullptr);
  auto* file = new (std::nothrow) FileHandle{};
  if (file == nullptr) return nullptr;
  if ((mode & FILEMODE_ADAPTERS) && OpenThroughAdapter(file, name, FILEMODE_WRITE, nullptr, nullptr)) return file;
  file->mode = FILEMODE_WRITE;
  try {
    file->whole = new WholeFileWrite(name, given);
  } catch (const std::bad_alloc&) {
    delete file;
    return nullptr;
  }
  FileReplacement& replacement = file->whole->replacement;
  // Written in place, the file is opened at once without being changed, so
  // that one that cannot be written is refused before anything is written.
  const bool ready = !replacement.SystemPath().empty() &&
                     (replacement.Replaces() || (replacement.OpenTarget() && replacement.MakeTemporary())) &&
                     replacement.descriptor() >= 0;
  file->handle = ready ? OpenWholeStream(file->whole) : nullptr;
  if (file->handle == nullptr) {
    DiscardWhole(file);
    delete file;
    return nullptr;
  }
  return file;
}

// Meant to be called right after FileOpenWhole returned null. The abort flag is looked at first
// because the replacement polls it too, so an abort may be the cause of the failed open.
int32_t FileOpenWholeFailure(const char* name) {
  if (AbortFlag) return ERR_USERABORT;
  SetErrorString(name);
  return ERR_WRITEFILE;
}

int32_t FileCommit(FileHandle* file) {
  if (file->whole == nullptr) return FileClose(file) != 0 ? 0 : ERR_CLOSEFILE;
  // Taken out of the handle before FileClose so that it outlives the close, whose last flush still
  // goes through WriteWhole. Commit runs only if the close succeeded and no write failed;
  // otherwise the replacement is destroyed uncommitted.
  std::unique_ptr<WholeFileWrite> whole(file->whole);
  file->whole = nullptr;
  // Closing the stream writes what it still buffers.
  const bool stored = FileClose(file) != 0 && !whole->failed;
  const int32_t error = stored ? whole->replacement.Commit() : ERR_WRITE;
  if (error == ERR_WRITEFILE) SetErrorString(whole->name.c_str());
  return error;
}

// An `open` handle takes precedence over `name`; it is rewound and left open. On success the
// caller owns the block, and on failure `*data` stays null and `*size` 0. The `extra` bytes behind
// the contents are not filled by the reads or counted: 10 bytes read with `extra` 1 give an
// 11-byte block and a size of 10.
int32_t ReadFileToMemory(const char* name, const char* loaders, FileHandle* open, void** data, int64_t* size,
                         int adapters_allowed, size_t extra) {
  *data = nullptr;
  *size = 0;
  FileHandle* opened = nullptr;
  if (open != nullptr) {
    FileSeek64(open, 0, SEEK_BEGINNING);
  } else {
    opened = FileOpen(name, adapters_allowed ? FILEMODE_READ | FILEMODE_ADAPTERS : FILEMODE_READ, loaders);
    if (opened == nullptr) {
      SetErrorString(name);
      return ERR_READFILE;
    }
  }
  OwnedFile file(open, opened);
  int64_t length = FileSize64(file.get());
  if (length == -1) {
    unsigned char* block = nullptr;
    int32_t error = ReadUnsized(file.get(), extra, &block, size);
    if (error == 0) *data = block;
    return error;
  }
  // Refuses negative lengths other than -1 and sums that would wrap around in size_t, which would
  // allocate too small a block.
  if (length < 0 || static_cast<uint64_t>(length) > SIZE_MAX - extra - 1) return ERR_MEM;
  auto* block = static_cast<unsigned char*>(OSAlloc(static_cast<size_t>(length) + extra, 0));
  // For an empty file with no `extra`, a null block is a valid result.
  if (block == nullptr && static_cast<size_t>(length) + extra != 0) return ERR_MEM;
  if (FileRead(file.get(), block, length) != length) {
    OSFree(block);
    return ERR_READ;
  }
  *data = block;
  *size = length;
  return 0;
}

int32_t CopyFileContents(const char* source, const char* loaders, const char* destination, FileHandle* open_source) {
  auto* piece = static_cast<unsigned char*>(OSAlloc(static_cast<size_t>(kCopyPiece), 0));
  if (piece == nullptr) return ERR_MEM;
  FileHandle* opened = nullptr;
  if (open_source != nullptr) {
    FileSeek64(open_source, 0, SEEK_BEGINNING);
  } else {
    opened = FileOpen(source, FILEMODE_READ | FILEMODE_ADAPTERS, loaders);
    if (opened == nullptr) {
      OSFree(piece);
      SetErrorString(source);
      return ERR_READFILE;
    }
  }
  OwnedFile from(open_source, opened);
  // A copy onto the source itself has its result in place already.
  if (from.get()->adapter == nullptr && OSIsSameFile(static_cast<OSFileHandle*>(from.get()->handle), destination)) {
    OSFree(piece);
    return 0;
  }
  FileHandle* to = FileOpenWhole(destination, 0);
  if (to == nullptr) {
    OSFree(piece);
    return FileOpenWholeFailure(destination);
  }
  int32_t error = 0;
  int64_t left = FileSize64(from.get());
  bool sized = left != -1;
  while (error == 0 && (!sized || left > 0)) {
    if (AbortFlag) {
      error = ERR_USERABORT;
      break;
    }
    int64_t want = sized ? std::min(left, kCopyPiece) : kCopyPiece;
    int64_t got = FileRead(from.get(), piece, want);
    if (got > 0 && FileWrite(to, piece, got) != got) {
      error = ERR_WRITE;
      break;
    }
    if (got < want) {
      // With a known size, any short read means missing data. With an unknown size it is the
      // normal end, provided the end of the file was really reached.
      if (sized || !FileEOF(from.get())) error = ERR_READ;
      break;
    }
    if (sized) left -= got;
  }
  OSFree(piece);
  if (error != 0) {
    // FileCommit is skipped, so this function never commits a partial copy.
    FileClose(to);
    return error;
  }
  return FileCommit(to);
}

// The extension runs from the last dot: "a.tar.gz" and a temporary name "/tmp/t1" give
// "/tmp/t1.gz". Without a dot the result is null and `buffer` is untouched. `buffer` must hold
// kPathBufferSize bytes.
char* MakeTempNameWithExtension(char* buffer, const char* source) {
  std::string extension;
  ChunkName chunk;
  if (ParseChunkName(source, &chunk)) {
    extension = chunk.extension;
  } else {
    const char* dot = std::strrchr(source, '.');
    if (dot == nullptr) return nullptr;
    extension = dot;
  }
  if (OSTempFileName(buffer) != 0) return nullptr;
  size_t length = std::strlen(buffer);
  // Equality is refused too, because the terminating null needs the last byte.
  if (length + extension.size() >= kPathBufferSize) return nullptr;
  std::memcpy(buffer + length, extension.c_str(), extension.size() + 1);
  return buffer;
}

}  // namespace ov
