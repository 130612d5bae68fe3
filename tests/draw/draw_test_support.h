// Shared set-up of the draw tests: the draw buffers and degree tables, and
// bitmaps of a known format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "draw/draw_buffers.h"
#include "graphics/plane_access.h"

namespace ov::test {

class DrawBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AllocDrawBuffers(), 0); }
  void TearDown() override { FreeDrawBuffers(); }
};

// Sum of an 8-bit plane in units of full coverage (255).
inline double CoverageSum(const uint8_t* data, int32_t rowBytes, int32_t width, int32_t height) {
  double sum = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) sum += data[static_cast<intptr_t>(y) * rowBytes + x];
  return sum / 255.0;
}

struct Box {
  int32_t minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
  bool empty() const { return maxX < minX; }
  void Add(int32_t x, int32_t y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

// Bounding box of the bytes of an 8-bit plane at or above a threshold.
inline Box CoverageBox(const uint8_t* data, int32_t rowBytes, int32_t width, int32_t height, int32_t threshold = 1) {
  Box b;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (data[static_cast<intptr_t>(y) * rowBytes + x] >= threshold) b.Add(x, y);
  return b;
}

// An 8-bit coverage buffer with rows padded to 4 bytes.
struct Coverage {
  int32_t width, height, rowBytes;
  std::vector<uint8_t> bytes;
  Coverage(int32_t w, int32_t h) : width(w), height(h), rowBytes((w + 3) & ~3), bytes(size_t(rowBytes) * h, 0) {}
  uint8_t at(int32_t x, int32_t y) const { return bytes[size_t(y) * rowBytes + x]; }
  double Sum() const { return CoverageSum(bytes.data(), rowBytes, width, height); }
  Box Bounds(int32_t threshold = 1) const { return CoverageBox(bytes.data(), rowBytes, width, height, threshold); }
};

}  // namespace ov::test
