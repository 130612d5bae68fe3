// Plays effects on a 1920 x 1080 area at normal speed and compares the time
// with the kernel the effect stands on, run over the pixels each frame
// changes: plain copies of the changed rectangles for the stripes, blinds,
// curtains, bars, quarters, reveals, lines, diagonal, rectangles, gates,
// pushes, flows and puzzle (target: at most 1.5 times the copies); for the
// second half of the effects the scale and pixelate kernels for the
// stretching, zooming, turning and pixel zooming effects (the very calls the
// effect makes, recorded frame by frame as it plays: each scale of the part
// of the picture it reads to the size it draws, over the window of that
// size left on screen, and each pixelation with its block over its area),
// the blend kernel over the
// changed rectangles for fade, blend and crossfade, the ripple and the
// swirl over the whole area for the water and the strudel, and copies for
// the rest (target: at most 2 times). Each effect is timed RUNS times
// (default 7); a line per effect gives the best and the median of both and
// their ratios, then the slowest effect of each half by its median ratio.
//
// fx_bench [--second] [--runs N] [--cpu] [effect ...]: the first half (with
// the stripes and blinds) or the second half, or only the effects named;
// wall time, or the thread's processor time with --cpu.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "fx/fx_kernel_observer.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/geometric.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "imaging/bitmap_filters.h"
#include "imaging/ripple_swirl.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;
// Wall time, or with --cpu the processor time of this thread, which other
// work on a busy machine disturbs far less.
bool g_cpuTime = false;
struct Clock {
  using time_point = double;
  static double now() {
    if (g_cpuTime) {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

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
    // Every play starts from the screen showing the old picture, as the
    // driver leaves it and says.
    state.targetShowsOld = 1;
    const ov::FxRenderer r = ov::FxRendererFor(effect);
    state.renderFn = r.render;
    state.cleanupFn = r.cleanup;
    state.phase = ov::FX_PHASE_PREPARE;
    // The same random draws (the stripes' thickness) in every run.
    std::srand(1);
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

// What each frame changes and the scale and pixelate calls it makes.
struct Frame {
  std::vector<Rect> rects;
  std::vector<ov::FxKernelCall> calls;
};

std::vector<ov::FxKernelCall>* g_calls = nullptr;
void RecordCall(const ov::FxKernelCall& call) {
  g_calls->push_back(call);
}

// The rectangles each frame changes, found by comparing the screen with its
// copy row by row: runs of changed pixels, merged over the rows that change
// in the same runs.
std::vector<Frame> ChangedRects(int32_t number, Pictures& p) {
  ov::BltBitmap(p.oldImage, 0, 0, p.screen, 0, 0, kW, kH);
  std::vector<uint32_t> shadow(static_cast<size_t>(kW) * kH);
  {
    Locked s(p.screen);
    for (int32_t y = 0; y < kH; ++y) std::memcpy(&shadow[static_cast<size_t>(y) * kW], s.Row(y), kW * 4);
  }
  std::vector<Frame> frames;
  std::vector<ov::FxKernelCall> calls;
  g_calls = &calls;
  ov::g_fxKernelObserver = RecordCall;
  Effect e(number, p);
  bool more = true;
  while (more) {
    calls.clear();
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
    frames.push_back({std::move(rects), calls});
  }
  ov::g_fxKernelObserver = nullptr;
  return frames;
}

// The effects of each half (the scrolls, 47-54, and the random effect, 113,
// in none).
using Ranges = std::vector<std::array<int32_t, 2>>;
const Ranges kFirstHalf = {{0, 46}, {70, 83}, {88, 96}};
const Ranges kSecondHalf = {{55, 69}, {84, 87}, {97, 112}, {114, 139}};

bool InSecondHalf(int32_t effect) {
  return std::any_of(kSecondHalf.begin(), kSecondHalf.end(),
                     [&](const std::array<int32_t, 2>& r) { return effect >= r[0] && effect <= r[1]; });
}

// The kernel each effect is measured against.
enum class Kernel { Copy, Scale, Blend, Ripple, Swirl };

Kernel KernelOf(int32_t effect) {
  if ((effect >= 55 && effect <= 69) || (effect >= 118 && effect <= 133)) return Kernel::Scale;
  if (effect >= 115 && effect <= 117) return Kernel::Blend;
  if (effect >= 134 && effect <= 137) return Kernel::Ripple;
  if (effect == 138) return Kernel::Swirl;
  return Kernel::Copy;
}

const char* KernelName(Kernel k) {
  switch (k) {
    case Kernel::Scale: return "scale";
    case Kernel::Blend: return "blend";
    case Kernel::Ripple: return "ripple";
    case Kernel::Swirl: return "swirl";
    default: return "copy";
  }
}

double SecondsSince(Clock::time_point start) {
  return Clock::now() - start;
}

double PlaySeconds(int32_t number, Pictures& p) {
  ov::BltBitmap(p.oldImage, 0, 0, p.screen, 0, 0, kW, kH);
  Effect e(number, p);
  const Clock::time_point start = Clock::now();
  while (e.Next()) {
  }
  return SecondsSince(start);
}

// The water and strudel distort the whole area each frame, cross-fading
// from the old picture: the ripple (or swirl) of every frame but the last,
// whose tables are made before the clock starts.
double DistortSeconds(Kernel kernel, int32_t effect, size_t frames, Pictures& p) {
  const Locked source(p.copySource), old(p.oldImage);
  ov::BitmapLock dest{};
  if (!ov::LockBitmapPixels(p.screen, 0, &dest)) return 0;
  ov::DisplacePlanes planes{};
  planes.source = source.lock.pixels;
  planes.sourceRowLength = source.lock.rowLength;
  planes.blend = old.lock.pixels;
  planes.blendRowLength = old.lock.rowLength;
  planes.dest = dest.pixels;
  planes.destRowLength = dest.rowLength;
  planes.width = kW;
  planes.height = kH;
  planes.format = source.lock.format;
  std::vector<double> sine(ov::kWaveTableEntries), cosine(ov::kWaveTableEntries);
  std::vector<int32_t> distances(static_cast<size_t>(kW) * kH);
  const auto drawn = static_cast<int32_t>(frames > 1 ? frames - 1 : 1);
  Clock::time_point start;
  if (kernel == Kernel::Ripple) {
    static constexpr double kWavelengths[] = {32.0, 64.0, 16.0, 8.0};
    ov::RippleRequest r{};
    r.planes = planes;
    r.distances = distances.data();
    r.sineTable = sine.data();
    r.wavelength = kWavelengths[std::clamp(effect - 134, 0, 3)];
    r.amplitudeStep = 0.05;
    r.halfFrames = std::max(drawn / 2, 1);
    r.centreX = kW / 2;
    r.centreY = kH / 2;
    r.dampingRadius = std::max(kW, kH) / 2;
    ov::InitRippleTables(r);
    start = Clock::now();
    for (int32_t m = 1; m <= drawn; ++m) ov::RipplePixels32(r, m);
  } else {
    ov::SwirlRequest r{};
    r.planes = planes;
    r.sineTable = sine.data();
    r.cosineTable = cosine.data();
    ov::InitSwirlTables(r);
    start = Clock::now();
    for (int32_t m = 1; m <= drawn; ++m) ov::SwirlPixels32(r, m * 720 / (drawn + 1));
  }
  const double seconds = SecondsSince(start);
  ov::UnlockBitmapPixels(&dest);
  return seconds;
}

// The effect's own scale and pixelate calls replayed from one picture into
// another: the window of each scale that stayed on screen, each pixelation
// with its block over its area.
double ReplaySeconds(const std::vector<Frame>& frames, Pictures& p) {
  const Locked source(p.copySource);
  ov::BitmapLock dest{};
  if (!ov::LockBitmapPixels(p.screen, 0, &dest)) return 0;
  const Clock::time_point start = Clock::now();
  for (const Frame& frame : frames)
    for (const ov::FxKernelCall& c : frame.calls) {
      if (c.kind == ov::FxKernelCall::Kind::Scale) {
        ov::ScaleLockedWindow(source.lock, c.sourceX, c.sourceY, c.sourceWidth, c.sourceHeight, dest, 0, 0,
                              c.destWidth, c.destHeight, c.column, c.row, c.columns, c.rows);
        continue;
      }
      ov::PixelateParams params{};
      params.src_pixels = source.lock.pixels;
      params.dst_pixels = dest.pixels;
      params.src_row_length = source.lock.rowLength;
      params.dst_row_length = dest.rowLength;
      params.width = c.columns;
      params.height = c.rows;
      params.block_size = c.block;
      ov::PixelatePixels32(params);
    }
  const double seconds = SecondsSince(start);
  ov::UnlockBitmapPixels(&dest);
  return seconds;
}

// The kernel over what each frame changes: a copy or a blend of each
// changed rectangle, the effect's own scale and pixelate calls, or the
// distortion of the whole area.
double KernelSeconds(Kernel kernel, int32_t effect, const std::vector<Frame>& frames, Pictures& p) {
  if (kernel == Kernel::Ripple || kernel == Kernel::Swirl) return DistortSeconds(kernel, effect, frames.size(), p);
  if (kernel == Kernel::Scale) return ReplaySeconds(frames, p);
  const Clock::time_point start = Clock::now();
  for (const Frame& frame : frames) {
    for (const Rect& r : frame.rects) {
      if (kernel == Kernel::Blend)
        ov::MixBitmaps(p.screen, p.copySource, nullptr, r.x, r.y, r.x, r.y, r.w, r.h, 128, nullptr, 0, 0);
      else
        ov::BltBitmap(p.copySource, r.x, r.y, p.screen, r.x, r.y, r.w, r.h);
    }
  }
  return SecondsSince(start);
}

struct Timing {
  double best, median;
};

Timing Summary(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return {runs.front(), runs[runs.size() / 2]};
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
  std::printf("scale reference: the scale and pixelate calls each stretching, zooming, turning and pixel zooming "
              "effect makes, replayed over the part of each that stays on screen\n");

  std::vector<int32_t> effects;
  bool second = false;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--second") == 0) second = true;
    else if (std::strcmp(argv[i], "--cpu") == 0) g_cpuTime = true;
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else effects.push_back(std::atoi(argv[i]));
  }
  if (effects.empty()) {
    // Scrolls (47-54) only step the motion engine and are left out.
    for (const auto& range : second ? kSecondHalf : kFirstHalf)
      for (int32_t n = range[0]; n <= range[1]; ++n)
        if (n != 113 && (n < 47 || n > 54)) effects.push_back(n);
  }
  // The slowest effect of each half by its median ratio, against that half's
  // target, whichever effects were asked for.
  struct Slowest {
    int32_t effect = -1;
    double ratio = 0;
  } slowest[2];
  for (int32_t number : effects) {
    if (ov::FxRendererFor(number).render == nullptr) continue;
    const std::vector<Frame> changed = ChangedRects(number, pictures);
    const Kernel kernel = KernelOf(number);
    std::vector<double> plays, kernels;
    for (int run = 0; run < runs; ++run) {
      plays.push_back(PlaySeconds(number, pictures));
      kernels.push_back(KernelSeconds(kernel, number, changed, pictures));
    }
    const Timing play = Summary(plays), base = Summary(kernels);
    const double bestRatio = play.best / std::max(base.best, 1e-9);
    const double medianRatio = play.median / std::max(base.median, 1e-9);
    std::printf("effect %3d: %5zu frames, best %8.3f ms, median %8.3f ms; %s best %8.3f ms, median %8.3f ms; "
                "ratio best %.2f, median %.2f\n",
                number, changed.size(), play.best * 1e3, play.median * 1e3, KernelName(kernel), base.best * 1e3,
                base.median * 1e3, bestRatio, medianRatio);
    Slowest& half = slowest[InSecondHalf(number) ? 1 : 0];
    if (half.effect < 0 || medianRatio > half.ratio) half = {number, medianRatio};
  }
  static const char* const kHalfNames[2][2] = {{"first", "1.5"}, {"second", "2"}};
  for (int h = 0; h < 2; ++h)
    if (slowest[h].effect >= 0)
      std::printf("slowest of the %s half: effect %d, median ratio %.2f (target %s)\n", kHalfNames[h][0],
                  slowest[h].effect, slowest[h].ratio, kHalfNames[h][1]);
  ov::SetFallbackDisplay(nullptr);
  return 0;
}
