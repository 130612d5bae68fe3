// The window icons the player brings itself: one block of five icons,
// 16x16, 24x24, 32x32, 48x48 and 256x256, each a width word, a height word
// and width x height ARGB pixels in native order, handed as it is to the
// windows' icon property.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

inline constexpr int kBuiltinIconCount = 5;
inline constexpr int kBuiltinIconSizes[kBuiltinIconCount] = {16, 24, 32, 48, 256};
inline constexpr size_t kIconBlockWords = 69706;

// Draws the icons into the block; done once at platform start-up.
void PrepareIconBlock();
// The block; PrepareIconBlock must have run.
uint32_t* IconBlock();

}  // namespace ov
