// The fuzz input read as numbers: bytes and 32-bit words (zero once the
// input runs out), small integers, doubles that are mostly ordinary and
// sometimes any bit pattern (NaN, infinities, 1e300), and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // A length byte (at most `limit`), then that many bytes.
  std::string_view Take(size_t limit) {
    size_t wanted = Byte() % (limit + 1);
    if (wanted > size) wanted = size;
    std::string_view piece(reinterpret_cast<const char*>(data), wanted);
    data += wanted;
    size -= wanted;
    return piece;
  }
  std::string_view Rest() const { return {reinterpret_cast<const char*>(data), size}; }
  uint32_t Bits() {
    uint32_t v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
  int32_t Int() {
    const uint32_t v = Bits();
    return (v & 3) == 0 ? int32_t(v) : int32_t(v >> 2) % 64 - 8;
  }
  // Mostly small numbers, sometimes any double: NaN, infinities, 1e300.
  double Number() {
    const uint32_t kind = Bits() & 7;
    if (kind == 0) {
      uint64_t raw = uint64_t(Bits()) << 32 | Bits();
      double v;
      std::memcpy(&v, &raw, sizeof v);
      return v;
    }
    return double(int32_t(Bits()) % 4000) / 40.0;
  }
};

}  // namespace
