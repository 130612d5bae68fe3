#include "platform/x11/builtin_icons.h"

#include <cmath>

namespace ov {

namespace {

constexpr size_t BlockWords() {
  size_t words = 0;
  for (int size : kBuiltinIconSizes) words += 2 + static_cast<size_t>(size) * static_cast<size_t>(size);
  return words;
}
static_assert(BlockWords() == kIconBlockWords);

// A marker in front of the block lets tools find it in the executable.
struct IconBlockRecord {
  char marker[20];
  uint32_t words[kIconBlockWords];
};
IconBlockRecord g_icons = {{'_', '_', '_', 'O', 'V', 'S', 'I', 'C', 'O', 'N', 'R', 'E', 'S', 'E', 'R', 'V', 'E', 'D',
                            '_', '_'},
                           {}};

// A ring in the player's orange, shaded from top to bottom, with soft edges.
uint32_t IconPixel(int size, int x, int y) {
  const double centre = size / 2.0;
  const double outer = size * 0.47, inner = size * 0.26;
  constexpr int kSamples = 4;
  int covered = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      const double dx = x + (sx + 0.5) / kSamples - centre;
      const double dy = y + (sy + 0.5) / kSamples - centre;
      const double distance = std::sqrt(dx * dx + dy * dy);
      if (distance <= outer && distance >= inner) ++covered;
    }
  }
  if (covered == 0) return 0;
  const uint32_t alpha = static_cast<uint32_t>(covered * 255 / (kSamples * kSamples));
  const double shade = 1.0 - 0.35 * (y + 0.5) / size;
  const auto channel = [shade](double value) { return static_cast<uint32_t>(value * shade + 0.5); };
  return (alpha << 24) | (channel(255) << 16) | (channel(140) << 8) | channel(20);
}

}  // namespace

void PrepareIconBlock() {
  uint32_t* out = g_icons.words;
  for (int size : kBuiltinIconSizes) {
    *out++ = static_cast<uint32_t>(size);
    *out++ = static_cast<uint32_t>(size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) *out++ = IconPixel(size, x, y);
    }
  }
}

uint32_t* IconBlock() { return g_icons.words; }

}  // namespace ov
