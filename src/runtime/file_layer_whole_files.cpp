// Whole-file reading and copying, and temporary names that keep a file's
// extension.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os_host.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/file_layer_internal.h"

namespace ov {

using namespace file_layer_detail;

namespace {

// Closes what was opened here and leaves a caller's handle open.
class OwnedFile {
 public:
  OwnedFile(FileHandle* given, FileHandle* opened) : file_(given != nullptr ? given : opened), owned_(given == nullptr) {}
  ~OwnedFile() {
    if (owned_ && file_ != nullptr) FileClose(file_);
  }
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
    size_t capacity = total + static_cast<size_t>(kCopyPiece);
    auto* grown = static_cast<unsigned char*>(std::realloc(block, capacity + extra));
    if (grown == nullptr) {
      OSFree(block);
      return ERR_MEM;
    }
    block = grown;
    int64_t got = FileRead(file, block + total, kCopyPiece);
    total += static_cast<size_t>(std::max<int64_t>(got, 0));
    if (got < kCopyPiece) break;
  }
  if (!FileEOF(file)) {
    OSFree(block);
    return ERR_READ;
  }
  *data = block;
  *size = static_cast<int64_t>(total);
  return 0;
}

}  // namespace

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
  if (length < 0 || static_cast<uint64_t>(length) > SIZE_MAX - extra - 1) return ERR_MEM;
  auto* block = static_cast<unsigned char*>(OSAlloc(static_cast<size_t>(length) + extra, 0));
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
  // Opening the destination empties it: a copy onto the source itself would
  // destroy what it copies, and its result is already in place.
  if (from.get()->adapter == nullptr && OSIsSameFile(static_cast<OSFileHandle*>(from.get()->handle), destination)) {
    OSFree(piece);
    return 0;
  }
  FileHandle* to = FileOpen(destination, FILEMODE_WRITE, nullptr);
  if (to == nullptr) {
    OSFree(piece);
    SetErrorString(destination);
    return ERR_WRITEFILE;
  }
  int32_t error = 0;
  int64_t left = FileSize64(from.get());
  bool sized = left != -1;
  while (error == 0 && (!sized || left > 0)) {
    int64_t want = sized ? std::min(left, kCopyPiece) : kCopyPiece;
    int64_t got = FileRead(from.get(), piece, want);
    if (got > 0 && FileWrite(to, piece, got) != got) {
      error = ERR_WRITE;
      break;
    }
    if (got < want) {
      if (sized || !FileEOF(from.get())) error = ERR_READ;
      break;
    }
    if (sized) left -= got;
  }
  if (FileClose(to) == 0 && error == 0) error = ERR_WRITE;
  OSFree(piece);
  return error;
}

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
  if (length + extension.size() >= kPathBufferSize) return nullptr;
  std::memcpy(buffer + length, extension.c_str(), extension.size() + 1);
  return buffer;
}

}  // namespace ov
