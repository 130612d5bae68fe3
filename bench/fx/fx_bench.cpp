// Plays every effect of the curtains, bars, quarters, reveals, lines,
// diagonal, rectangles, gates, pushes, flows and puzzle on a 1920 x 1080
// area at normal speed and compares the time with plain copies of the
// rectangles each frame changes. Prints a line per effect and the
// slowest effect with its ratio; the target is a ratio of at most 1.5.
//
// fx_bench [effect ...]: only the effects named.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;
using Clock = std::chrono::steady_clock;

struct Locked {
  ov::BitmapLock lock{};
  explicit Locked(const ov::BitmapHandle* bm) { ov::LockBitmapPixels(bm, ov::LOCKBITMAP_READ, &lock); }
  ~Locked() { ov::UnlockBitmapPixels(&lock); }
  const uint32_t* Row(int32_t y) const {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lock.pixels) +
                                             static_cast<intptr_t>(y) * lock.rowLength * 4);
  }
};

void Fill(ov::BitmapHandle* bm, uint32_t tag) {
  ov::BitmapLock lock{};
  if (!ov::LockBitmapPixels(bm, 0, &lock)) return;
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lock.pixels) + static_cast<intptr_t>(y) * lock.rowLength * 4);
    for (int32_t x = 0; x < kW; ++x) row[x] = tag | static_cast<uint32_t>((y * 7 + x) & 0xFFFF);
  }
  ov::UnlockBitmapPixels(&lock);
}

struct Pictures {
  ov::BitmapHandle *newImage, *oldImage, *screen, *copySource;
  Pictures() {
    newImage = ov::CreateBitmap(kW, kH, 0, nullptr);
    oldImage = ov::CreateBitmap(kW, kH, 0, nullptr);
    screen = ov::CreateBitmap(kW, kH, 0, nullptr);
    copySource = ov::CreateBitmap(kW, kH, 0, nullptr);
    Fill(newImage, 0x00800000u);
    Fill(oldImage, 0x00400000u);
    Fill(copySource, 0x00200000u);
  }
};

struct Effect {
  ov::TransitionFxState state{};
  explicit Effect(int32_t effect, const Pictures& p) {
    state.effect = effect;
    state.width = state.targetWidth = kW;
    state.height = state.targetHeight = kH;
    state.step = state.speed = -1;
    state.newImage = p.newImage;
    state.oldImage = p.oldImage;
    state.target = p.screen;
    state.bltFlags = ov::SAFEBLT_NO_SPRITES | ov::SAFEBLT_NO_DISPLAY_OK;
    const ov::FxRenderer r = ov::FxRendererFor(effect);
    state.renderFn = r.render;
    state.cleanupFn = r.cleanup;
    state.phase = ov::FX_PHASE_PREPARE;
    state.renderFn(&state, nullptr);
    state.phase = ov::FX_PHASE_NEXT_FRAME;
  }
  ~Effect() {
    if (state.cleanupFn != nullptr) state.cleanupFn(&state, 1);
    ov::OSFree(state.priv);
  }
  bool Next() {
    int32_t done = 0;
    state.renderFn(&state, &done);
    return done == 0 && state.frame < 100000;
  }
};

struct Rect {
  int32_t x, y, w, h;
};
using Spans = std::vector<std::pair<int32_t, int32_t>>;  // [first, end) of changed runs in a row

// The rectangles each frame changes, found by comparing the screen with its
// copy row by row: runs of changed pixels, merged over the rows that change
// in the same runs.
std::vector<std::vector<Rect>> ChangedRects(int32_t number, Pictures& p) {
  ov::BltBitmap(p.oldImage, 0, 0, p.screen, 0, 0, kW, kH);
  std::vector<uint32_t> shadow(static_cast<size_t>(kW) * kH);
  {
    Locked s(p.screen);
    for (int32_t y = 0; y < kH; ++y) std::memcpy(&shadow[static_cast<size_t>(y) * kW], s.Row(y), kW * 4);
  }
  std::vector<std::vector<Rect>> frames;
  Effect e(number, p);
  bool more = true;
  while (more) {
    more = e.Next();
    Locked s(p.screen);
    std::vector<Rect> rects;
    Spans open;        // the runs of the rows merged so far
    int32_t openY = 0;  // their first row
    auto close = [&](int32_t y) {
      for (const auto& [x0, x1] : open) rects.push_back({x0, openY, x1 - x0, y - openY});
      open.clear();
    };
    for (int32_t y = 0; y < kH; ++y) {
      uint32_t* before = &shadow[static_cast<size_t>(y) * kW];
      const uint32_t* now = s.Row(y);
      Spans spans;
      if (std::memcmp(before, now, kW * 4) != 0) {
        for (int32_t x = 0; x < kW;) {
          if (before[x] == now[x]) {
            ++x;
            continue;
          }
          const int32_t x0 = x;
          while (x < kW && before[x] != now[x]) ++x;
          spans.emplace_back(x0, x);
        }
        std::memcpy(before, now, kW * 4);
      }
      if (spans != open) {
        close(y);
        open = spans;
        openY = y;
      }
    }
    close(kH);
    frames.push_back(std::move(rects));
  }
  return frames;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlaySeconds(int32_t number, Pictures& p) {
  ov::BltBitmap(p.oldImage, 0, 0, p.screen, 0, 0, kW, kH);
  Effect e(number, p);
  const Clock::time_point start = Clock::now();
  while (e.Next()) {
  }
  return SecondsSince(start);
}

// A plain copy of each changed rectangle of each frame.
double CopySeconds(const std::vector<std::vector<Rect>>& frames, Pictures& p) {
  const Clock::time_point start = Clock::now();
  for (const std::vector<Rect>& rects : frames)
    for (const Rect& r : rects) ov::BltBitmap(p.copySource, r.x, r.y, p.screen, r.x, r.y, r.w, r.h);
  return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  ov::InstallOutputServices();
  ov::Display fallback;
  std::memset(static_cast<void*>(&fallback), 0, sizeof(fallback));
  fallback.output_kind = ov::OUTPUT_SELECTION;
  ov::SetFallbackDisplay(&fallback);
  ov::SetConfiguredPixelFormat(ov::PIXFMT_ARGB32);
  Pictures pictures;

  std::vector<int32_t> effects;
  for (int i = 1; i < argc; ++i) effects.push_back(std::atoi(argv[i]));
  if (effects.empty()) {
    for (int32_t n = 24; n <= 46; ++n) effects.push_back(n);
    for (int32_t n = 70; n <= 83; ++n) effects.push_back(n);
    for (int32_t n = 88; n <= 96; ++n) effects.push_back(n);
  }
  int32_t slowest = -1;
  double worst = 0;
  for (int32_t number : effects) {
    if (ov::FxRendererFor(number).render == nullptr) continue;
    const std::vector<std::vector<Rect>> changed = ChangedRects(number, pictures);
    // The best of three runs of each, so that a busy machine does not decide.
    double play = 1e9, copy = 1e9;
    for (int run = 0; run < 3; ++run) {
      play = std::min(play, PlaySeconds(number, pictures));
      copy = std::min(copy, CopySeconds(changed, pictures));
    }
    const double ratio = play / std::max(copy, 1e-9);
    std::printf("effect %3d: %5zu frames, %8.3f ms, copy %8.3f ms, ratio %.2f\n", number, changed.size(), play * 1e3,
                copy * 1e3, ratio);
    if (ratio > worst) worst = ratio, slowest = number;
  }
  std::printf("slowest: effect %d, ratio %.2f (target 1.5)\n", slowest, worst);
  ov::SetFallbackDisplay(nullptr);
  return 0;
}
