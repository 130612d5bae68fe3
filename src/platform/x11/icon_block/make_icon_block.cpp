// Writes the words of the player's own window icons (see builtin_icons.h)
// as C++ initialisers: a ring in the player's orange, shaded from top to
// bottom, with soft edges, at each built-in size. The words are emitted so
// that the block holds them in little-endian byte order in memory, as an
// icon block does in the executable.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/x11/builtin_icon_sizes.h"

namespace {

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

size_t written = 0;

void Emit(uint32_t word) {
  if constexpr (std::endian::native == std::endian::big) word = ov::SwapIconWordBytes(word);
  std::printf("0x%08Xu,%c", static_cast<unsigned>(word), ++written % 8 == 0 ? '\n' : ' ');
}

}  // namespace

int main() {
  for (int size : ov::kBuiltinIconSizes) {
    Emit(static_cast<uint32_t>(size));
    Emit(static_cast<uint32_t>(size));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) Emit(IconPixel(size, x, y));
  }
  std::printf("\n");
  return written == ov::kIconBlockWords ? 0 : 1;
}
