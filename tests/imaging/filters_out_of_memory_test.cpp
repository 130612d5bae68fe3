// Neighbourhood filters whose memory runs out, in any of their containers,
// answer ERR_MEM with the pixels and the alpha bytes as they were; nothing
// unwinds out of them.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/convolution.h"
#include "picture_fixtures.h"
#include "runtime/error_codes.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

std::vector<uint8_t> AlphaBytes(const BitmapHandle* alpha, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  const uint8_t* data = PlaneBytesOf(alpha);
  for (int32_t y = 0; y < height; ++y)
    out.insert(out.end(), data + intptr_t(y) * PlaneRowBytes(alpha), data + intptr_t(y) * PlaneRowBytes(alpha) + width);
  return out;
}

TEST(FiltersOutOfMemory, APictureIsFilteredWholeOrLeftAsItWas) {
  constexpr int32_t kW = 24, kH = 18;
  Px colours(kW * kH);
  std::vector<int> bytes(kW * kH);
  for (int32_t i = 0; i < kW * kH; ++i) {
    colours[size_t(i)] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    bytes[size_t(i)] = (i * 37) & 255;
  }
  // The edge kernel keeps all of its work in the program's allocator, the
  // others their weights in vectors too.
  struct Case {
    const char* name;
    int32_t kernel;
    double radius, sigma;
    bool vectors;
  };
  const Case cases[] = {{"blur", CONVOLVE_BLUR, 2, 0.7, true},
                        {"edge", CONVOLVE_EDGE, 1, 0, false},
                        {"emboss", CONVOLVE_EMBOSS, 1, 1, true},
                        {"sharpen", CONVOLVE_SHARPEN, 2, 1, true}};
  for (const Case& c : cases) {
    BitmapPtr picture, alpha;
    int32_t code = 0;
    int64_t refused = 0;
    const int64_t failures = test::ForEachFailingAllocation(
        [&] {
          picture = MakePicture(PIXFMT_ARGB32, kW, kH, colours);
          alpha = MakeAlphaOf(kW, kH, bytes);
        },
        [&] { code = ConvolveBitmap(c.kernel, picture.get(), alpha.get(), kW, kH, nullptr, c.radius, c.sigma); },
        [&] {
          ASSERT_TRUE(code == 0 || code == ERR_MEM) << c.name << " " << code;
          if (code == 0) return;  // work that could do without the memory
          ++refused;
          EXPECT_EQ(ReadPicture(picture.get()), colours) << c.name;
          EXPECT_EQ(AlphaBytes(alpha.get(), kW, kH), std::vector<uint8_t>(bytes.begin(), bytes.end())) << c.name;
        });
    EXPECT_EQ(failures > 0, c.vectors) << c.name;
    EXPECT_EQ(refused > 0, c.vectors) << c.name;
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_NE(ReadPicture(picture.get()), colours) << c.name;
  }
}

}  // namespace
}  // namespace ov
