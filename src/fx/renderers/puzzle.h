// The area cut into square tiles, uncovered one tile a frame in an order
// drawn at random when the effect is prepared. Effect 82.
#pragma once

#include <cstdint>
#include <span>

namespace ov {

struct TransitionFxState;

int32_t RenderPuzzle(TransitionFxState* state, int32_t* done);
void FreePuzzleOrder(TransitionFxState* state, int32_t final);

// Fills `order` with the numbers 0 .. n - 1 (n = its size): each entry takes
// a random number, or the nearest one still free below it, else above it.
// `used` is scratch of (n + 63) / 64 words, all zero on entry.
void DrawPuzzleOrder(std::span<int32_t> order, std::span<uint64_t> used);

}  // namespace ov
