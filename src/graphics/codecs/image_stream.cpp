/*
 * Implements the in-memory source and sink, and builds the 16- and 32-bit reads and writes on the
 * virtual Read and Write, so they work for any stream. Both memory classes keep a position that
 * never passes the end of their data.
 */
#include "graphics/codecs/image_stream.h"

#include <algorithm>
#include <cstring>

namespace ov {

size_t MemoryImageStream::Read(void* buffer, size_t count) {
  // The subtraction cannot wrap, since Seek refuses offsets past the end and Read stops there.
  size_t n = std::min(count, data_.size() - pos_);
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

bool MemoryImageStream::Seek(int64_t offset) {
  if (offset < 0 || static_cast<uint64_t>(offset) > data_.size()) return false;
  pos_ = static_cast<size_t>(offset);
  return true;
}

size_t MemoryImageSink::Write(const void* buffer, size_t count) {
  // After a seek backwards, bytes are overwritten in place and the block grows only for what
  // passes its end.
  if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
  if (count) std::memcpy(bytes_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

bool MemoryImageSink::Seek(int64_t offset) {
  if (offset < 0) return false;
  // Unlike the source, the sink can go past its end: with 10 bytes stored, Seek(16) appends six
  // zero bytes.
  if (static_cast<uint64_t>(offset) > bytes_.size()) bytes_.resize(static_cast<size_t>(offset));
  pos_ = static_cast<size_t>(offset);
  return true;
}

bool ImageSink::WriteLE16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return WriteAll(b, 2);
}
bool ImageSink::WriteLE32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return WriteAll(b, 4);
}
bool ImageSink::WriteBE16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return WriteAll(b, 2);
}
bool ImageSink::WriteBE32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return WriteAll(b, 4);
}

bool ReadLE16(ImageStream& s, uint32_t& out) {
  uint8_t b[2];
  // On failure out is untouched, but the position may have moved.
  if (!s.ReadExact(b, 2)) return false;
  out = LoadLE16(b);
  return true;
}
bool ReadLE32(ImageStream& s, uint32_t& out) {
  uint8_t b[4];
  if (!s.ReadExact(b, 4)) return false;
  out = LoadLE32(b);
  return true;
}
bool ReadBE16(ImageStream& s, uint32_t& out) {
  uint8_t b[2];
  if (!s.ReadExact(b, 2)) return false;
  out = LoadBE16(b);
  return true;
}
bool ReadBE32(ImageStream& s, uint32_t& out) {
  uint8_t b[4];
  if (!s.ReadExact(b, 4)) return false;
  out = LoadBE32(b);
  return true;
}

}  // namespace ov
