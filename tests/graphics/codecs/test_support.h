// Helpers shared by the codec tests: temporary folders, byte builders and
// pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/image_stream.h"

namespace ov::test {

using Bytes = std::vector<uint8_t>;

// A temporary folder removed with the fixture.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string
    // rather than a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "codecs-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failures through ec instead of throwing, which a destructor
    // must not do.
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string TestDataDir() {
  // Without the variable the path is relative to the working directory, so the tests then depend
  // on where they are started.
  const char* root = std::getenv("ORVELLA_SOURCE_DIR");
  return std::string(root ? root : ".") + "/../shared/testdata";
}

inline void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first: 0x11223344 is appended as 44 33 22 11.
inline void PutLE32(Bytes& b, uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}
inline void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// High half first: 0x11223344 is appended as 11 22 33 44.
inline void PutBE32(Bytes& b, uint32_t v) {
  PutBE16(b, v >> 16);
  PutBE16(b, v & 0xFFFF);
}
inline void PutText(Bytes& b, const char* s) {
  while (*s) b.push_back(uint8_t(*s++));
}

// Owns a pixel buffer handed out by a decoder.
struct Pixels {
  uint32_t* p = nullptr;
  ~Pixels() { FreeImageBuffer(p); }
  // Releases the previous buffer before handing out the address, so one object can serve several
  // decodes in a row.
  uint32_t** out() {
    FreeImageBuffer(p);
    p = nullptr;
    return &p;
  }
  // Copies the first n pixels, so n must not exceed the buffer's size. A null buffer gives an
  // empty vector.
  std::vector<uint32_t> vec(size_t n) const { return p ? std::vector<uint32_t>(p, p + n) : std::vector<uint32_t>{}; }
};

// A deterministic picture of varied colours.
inline std::vector<uint32_t> TestPattern(int w, int h, uint32_t alpha = 0) {
  // Each channel is cut to its own byte: with alpha 0 the pixel at x 1, y 0 is 0x250503 (37, 5 and
  // 3).
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      px[size_t(y) * w + x] = (alpha << 24) | (uint32_t(x * 37 + y * 11) & 255) << 16 |
                              (uint32_t(x * 5 + y * 71) & 255) << 8 | (uint32_t(x * y + 3) & 255);
  return px;
}

}  // namespace ov::test
