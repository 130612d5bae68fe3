/*
 * Uncovers the new picture tile by tile, following a shuffled list made once. Preparation sizes
 * the grid from the speed and has DrawPuzzleOrder fill the list, which FreePuzzleOrder releases at
 * the end. Each later call draws the entry at the stored index and advances it; frame 0 rewinds
 * the index but keeps the list, so a restart repeats the same order.
 */
#include "fx/renderers/puzzle.h"

#include <bit>
#include <cstdlib>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

struct PuzzlePrivate {
  int32_t next;  // index of the next tile in the order
  int32_t count;
  int32_t columns, rows;
  int32_t* order;  // tile numbers, row-major
};

// The bitmap of used numbers makes every look-up one word; a free number is
// found a word at a time, so drawing the order stays near linear even for
// the tens of thousands of tiles of a full-screen area.
int32_t FreeAtOrBelow(std::span<const uint64_t> used, int32_t r) {
  for (int32_t word = r / 64; word >= 0; --word) {
    uint64_t free = ~used[static_cast<size_t>(word)];
    if (word == r / 64) {
      // For r = 70 this keeps bits 0 .. 6 of word 1. A keep of 64 needs no mask, and shifting by
      // 64 would be undefined.
      const int32_t keep = r % 64 + 1;  // bits 0 .. r % 64
      if (keep < 64) free &= (uint64_t{1} << keep) - 1;
    }
    if (free != 0) return word * 64 + 63 - std::countl_zero(free);
  }
  return -1;
}

int32_t FreeAbove(std::span<const uint64_t> used, int32_t r, int32_t n) {
  const int32_t words = static_cast<int32_t>(used.size());
  for (int32_t word = (r + 1) / 64; word < words; ++word) {
    uint64_t free = ~used[static_cast<size_t>(word)];
    if (word == (r + 1) / 64) free &= ~uint64_t{0} << ((r + 1) % 64);
    if (free != 0) {
      const int32_t found = word * 64 + std::countr_zero(free);
      // Bits past n in the last word look free too, so a hit there means none is left.
      return found < n ? found : -1;
    }
  }
  return -1;
}

}  // namespace

// Each round leaves at least one number free, so one of the two searches succeeds. With n = 4 and
// r = 2 each time, the order is 2, 1, 0, 3.
void DrawPuzzleOrder(std::span<int32_t> order, std::span<uint64_t> used) {
  const int32_t n = static_cast<int32_t>(order.size());
  for (int32_t k = 0; k < n; ++k) {
    int32_t r = static_cast<int32_t>(drand48() * n);
    if (r >= n) r = n - 1;
    int32_t pick = FreeAtOrBelow(used, r);
    if (pick < 0) pick = FreeAbove(used, r, n);
    used[static_cast<size_t>(pick / 64)] |= uint64_t{1} << (pick % 64);
    order[static_cast<size_t>(k)] = pick;
  }
}

int32_t RenderPuzzle(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(PuzzlePrivate))) return err;
    auto* p = static_cast<PuzzlePrivate*>(s->priv);
    s->step = FxSpeedToStep(s->speed, s->width, 20, 10, 30);
    if (s->step < 5) s->step = 5;
    // The extra column takes the remainder: width 100 and step 30 give 4 columns, the last 10
    // pixels wide.
    p->columns = s->width / s->step + 1;
    p->rows = s->height / s->step + 1;
    p->count = p->columns * p->rows;
    const size_t n = static_cast<size_t>(p->count);
    const size_t words = (n + 63) / 64;
    p->order = static_cast<int32_t*>(OSAlloc(n * sizeof(int32_t), 0));
    auto* used = static_cast<uint64_t*>(OSAlloc(words * sizeof(uint64_t), 1));
    if (p->order == nullptr || used == nullptr) {
      // Only the scratch is freed here; p->order stays in the private block for FreePuzzleOrder.
      OSFree(used);
      return ERR_MEM;
    }
    DrawPuzzleOrder({p->order, n}, {used, words});
    OSFree(used);
    s->frameCount = FxStepCount(p->count - 1, 1, 0);
    return 0;
  }
  auto* p = static_cast<PuzzlePrivate*>(s->priv);
  if (s->frame == 0) p->next = 0;
  FxShowLayer(s);
  if (p->next >= p->count - 1) FxSetDone(done);
  if (p->next < p->count) {
    const int32_t tile = p->order[p->next];
    const int32_t t = s->step;
    // With 4 columns and t = 30, tile 7 lands at (90, 30).
    FxDrawNewPiece(s, tile % p->columns * t, tile / p->columns * t, t, t);
  }
  ++p->next;
  FxFinishFrame(s);
  return 0;
}

void FreePuzzleOrder(TransitionFxState* state, int32_t /*final*/) {
  auto* p = static_cast<PuzzlePrivate*>(state->priv);
  if (p == nullptr) return;
  OSFree(p->order);
  p->order = nullptr;
}

}  // namespace ov
