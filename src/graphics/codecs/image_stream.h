// Byte streams the picture codecs read from and write to. Decoders treat every
// byte as untrusted; the streams only move bytes and never interpret them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ov {

// A readable, seekable source of picture bytes.
class ImageStream {
 public:
  virtual ~ImageStream() = default;
  // Reads up to count bytes; returns how many arrived (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Moves to an absolute offset; false when the source cannot go there.
  virtual bool Seek(int64_t offset) = 0;
  virtual int64_t Tell() = 0;

  // One byte, or -1 at the end.
  int ReadByte() {
    uint8_t b;
    return Read(&b, 1) == 1 ? b : -1;
  }
  bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
  bool Skip(int64_t count) { return Seek(Tell() + count); }
};

// Picture bytes already in memory; the span must outlive the stream.
class MemoryImageStream final : public ImageStream {
 public:
  explicit MemoryImageStream(std::span<const uint8_t> data) : data_(data) {}
  size_t Read(void* buffer, size_t count) override;
  bool Seek(int64_t offset) override;
  int64_t Tell() override { return static_cast<int64_t>(pos_); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// A destination for written pictures.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // Writes count bytes; returns how many were taken.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual bool Seek(int64_t offset) = 0;
  virtual int64_t Tell() = 0;
  // Finishes the destination; false when buffered bytes could not be stored.
  // A file is changed only by its Close: a writer that failed drops the sink
  // without it.
  virtual bool Close() { return true; }

  bool WriteAll(const void* buffer, size_t count) { return Write(buffer, count) == count; }
  bool WriteByte(uint8_t b) { return Write(&b, 1) == 1; }
  bool WriteLE16(uint32_t v);
  bool WriteLE32(uint32_t v);
  bool WriteBE16(uint32_t v);
  bool WriteBE32(uint32_t v);
};

// Collects written bytes in memory (tests, encoders that hand out blocks).
class MemoryImageSink final : public ImageSink {
 public:
  size_t Write(const void* buffer, size_t count) override;
  bool Seek(int64_t offset) override;
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Little- and big-endian numbers from untrusted bytes. Reading past the end
// yields false so callers can refuse the file instead of using garbage.
bool ReadLE16(ImageStream& s, uint32_t& out);
bool ReadLE32(ImageStream& s, uint32_t& out);
bool ReadBE16(ImageStream& s, uint32_t& out);
bool ReadBE32(ImageStream& s, uint32_t& out);

inline uint32_t LoadLE16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t LoadBE16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

struct FileHandle;

// Reads an open file of the file layer from its current position; closes it
// with the stream when take_ownership is set.
std::unique_ptr<ImageStream> WrapFileHandle(FileHandle* file, bool take_ownership);

// Opens picture files for the codecs. Reading goes through the player's file
// layer so linked and adapter-served files work like plain ones.
std::unique_ptr<ImageStream> OpenImageFileForReading(const char* name, const char* adapters);
// Writing makes the file whole (FileOpenWhole); null when it cannot be
// written, FileOpenWholeFailure telling the error.
std::unique_ptr<ImageSink> CreateImageFileForWriting(const char* name);

}  // namespace ov
