// The glyph strip of the built-in 8x8 face.
#pragma once

#include <cstdint>

namespace ov {

inline constexpr int32_t kTopazRows = 8;
inline constexpr int32_t kTopazModulo = 188;
inline constexpr int32_t kTopazLoChar = 32;
inline constexpr int32_t kTopazHiChar = 255;
inline constexpr int32_t kTopazGlyphs = kTopazHiChar - kTopazLoChar + 2;

extern const uint8_t kTopazStrip[kTopazRows][kTopazModulo];
extern const uint8_t kTopazCells[kTopazGlyphs];

}  // namespace ov
