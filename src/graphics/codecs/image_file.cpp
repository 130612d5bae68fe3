// Picture files through the player's file layer, so linked, adapter-served
// and plain files read and write alike.
#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/codecs/image_stream.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// Reads through a small buffer: decoders take many single bytes, and each
// file-layer call may reach a plugin.
class FileImageStream final : public ImageStream {
 public:
  FileImageStream(FileHandle* f, bool owned) : f_(f), owned_(owned) {
    const int64_t pos = FileSeek64(f_, 0, SEEK_CURRENT);
    file_pos_ = pos < 0 ? 0 : pos;
  }
  ~FileImageStream() override {
    if (owned_) FileClose(f_);
  }
  size_t Read(void* buffer, size_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
      if (next_ == filled_) {
        // Large reads go straight to the file.
        if (count - done >= sizeof buf_) {
          const int64_t n = FileRead(f_, out + done, static_cast<int64_t>(count - done));
          if (n <= 0) break;
          file_pos_ += n;
          done += static_cast<size_t>(n);
          next_ = filled_ = 0;  // the buffer no longer lies just before the position
          continue;
        }
        const int64_t n = FileRead(f_, buf_, sizeof buf_);
        if (n <= 0) break;
        file_pos_ += n;
        next_ = 0;
        filled_ = static_cast<size_t>(n);
      }
      const size_t take = std::min(count - done, filled_ - next_);
      std::memcpy(out + done, buf_ + next_, take);
      next_ += take;
      done += take;
    }
    return done;
  }
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    // Inside the buffer: no call to the file.
    const int64_t buffer_start = file_pos_ - static_cast<int64_t>(filled_);
    if (offset >= buffer_start && offset <= file_pos_) {
      next_ = static_cast<size_t>(offset - buffer_start);
      return true;
    }
    if (FileSeek64(f_, offset, SEEK_BEGINNING) < 0) return false;
    file_pos_ = offset;
    next_ = filled_ = 0;
    return true;
  }
  int64_t Tell() override { return file_pos_ - static_cast<int64_t>(filled_ - next_); }

 private:
  FileHandle* f_;
  bool owned_;
  int64_t file_pos_ = 0;
  size_t next_ = 0, filled_ = 0;
  uint8_t buf_[16384];
};

// A picture file written whole: it takes the file's place at Close; a sink
// dropped before leaves the file as it was.
class FileImageSink final : public ImageSink {
 public:
  explicit FileImageSink(FileHandle* f) : f_(f) {}
  ~FileImageSink() override {
    if (f_) FileClose(f_);
  }
  size_t Write(const void* buffer, size_t count) override {
    const int64_t n = FileWrite(f_, buffer, static_cast<int64_t>(count));
    if (n > 0) pos_ += n;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool Seek(int64_t offset) override {
    if (offset < 0 || FileSeek64(f_, offset, SEEK_BEGINNING) < 0) return false;
    pos_ = offset;
    return true;
  }
  int64_t Tell() override { return pos_; }
  bool Close() override {
    // Storing tells a full disk, a failed write and a file that cannot be
    // replaced.
    const bool stored = FileCommit(f_) == 0;
    f_ = nullptr;
    return stored;
  }

 private:
  FileHandle* f_;
  int64_t pos_ = 0;
};

}  // namespace

// A wrapper that memory cannot hold closes a file it was to own: callers
// know only null.
std::unique_ptr<ImageStream> WrapFileHandle(FileHandle* file, bool take_ownership) {
  if (!file) return nullptr;
  std::unique_ptr<ImageStream> stream(new (std::nothrow) FileImageStream(file, take_ownership));
  if (!stream && take_ownership) FileClose(file);
  return stream;
}

std::unique_ptr<ImageStream> OpenImageFileForReading(const char* name, const char* adapters) {
  // Read, file adapters allowed, forward seeks emulated where an adapter
  // cannot seek.
  FileHandle* f = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS | FILEMODE_EMULATE_SEEK, adapters);
  return WrapFileHandle(f, true);
}

std::unique_ptr<ImageSink> CreateImageFileForWriting(const char* name) {
  FileHandle* f = FileOpenWhole(name, FILEMODE_ADAPTERS);
  if (!f) return nullptr;
  std::unique_ptr<ImageSink> sink(new (std::nothrow) FileImageSink(f));
  if (!sink) FileClose(f);
  return sink;
}

}  // namespace ov
