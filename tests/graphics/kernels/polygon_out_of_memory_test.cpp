// A polygon mask whose edge lists memory cannot hold is not begun: the
// lists are made before the first bit is set, so a failure leaves the mask
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "graphics/kernels/polygon_mask.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

TEST(PolygonOutOfMemory, AMaskIsWholeOrUntouched) {
  // A star of 40 points in a 64 x 64 mask.
  std::vector<PolygonPoint> points;
  for (int i = 0; i < 40; ++i) {
    const double r = i % 2 ? 12 : 30, a = i * 3.14159265358979 / 20;
    points.push_back({int32_t(32 + r * std::cos(a)), int32_t(32 + r * std::sin(a))});
  }
  constexpr int32_t kRowBytes = 8, kHeight = 64;
  std::vector<uint8_t> mask(kRowBytes * kHeight);
  std::vector<int32_t> crossings(points.size());
  std::vector<uint8_t> whole(mask.size());
  FillPolygonBits(whole.data(), kRowBytes, kHeight, crossings.data(), points.data(), int32_t(points.size()));
  bool threw = false;
  const int64_t failures = test::ForEachFailingAllocation(
      [&] {
        std::fill(mask.begin(), mask.end(), 0);
        threw = false;
      },
      [&] {
        try {
          FillPolygonBits(mask.data(), kRowBytes, kHeight, crossings.data(), points.data(), int32_t(points.size()));
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      [&] {
        // A sort that gets no buffer sorts without one: the mask is whole.
        if (threw) EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; }));
        else EXPECT_EQ(mask, whole);
      });
  EXPECT_GT(failures, 0);
  EXPECT_FALSE(threw);
  EXPECT_EQ(mask, whole);
}

}  // namespace
}  // namespace ov
