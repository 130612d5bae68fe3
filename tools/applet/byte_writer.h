// Big-endian byte output shared by the applet writer and the compiler tools.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ov {

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void BE16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void BE32(uint32_t v) {
    BE16(static_cast<uint16_t>(v >> 16));
    BE16(static_cast<uint16_t>(v));
  }
  void Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    BE32(static_cast<uint32_t>(bits >> 32));
    BE32(static_cast<uint32_t>(bits));
  }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Bytes(std::string_view s) { Bytes(s.data(), s.size()); }
  // Text ended by a zero byte.
  void ZText(std::string_view s) {
    Bytes(s);
    U8(0);
  }
  // Text preceded by a 16-bit length, no terminator.
  void Text16(std::string_view s) {
    BE16(static_cast<uint16_t>(s.size()));
    Bytes(s);
  }
  void PatchBE32(size_t at, uint32_t v) {
    bytes_[at] = static_cast<uint8_t>(v >> 24);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 16);
    bytes_[at + 2] = static_cast<uint8_t>(v >> 8);
    bytes_[at + 3] = static_cast<uint8_t>(v);
  }
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ov
