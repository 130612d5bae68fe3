// Decoding a 640x480 IFF ANIM whose frames are byte vertical deltas
// (method 5) against decoding the same frames as full ILBM pictures. The
// deltas touch only what changed, so the anim should decode at least twice
// as fast (compare BM_IFFAnimDelta5 with BM_ILBMFrames).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/ilbm_codec.h"
#include "media/anim/iff_anim_reader.h"
#include "media/anim/iff_anim_writer.h"  // of the test tree

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 30, kPlanes = 5;

ovtest::AnimSpec Spec() {
  ovtest::AnimSpec s;
  s.width = kWidth;
  s.height = kHeight;
  s.planes = kPlanes;
  s.method = 5;
  for (uint32_t i = 0; i < (1u << kPlanes); ++i) s.palette.push_back(i * 0x070503u);
  return s;
}

// A grainy background with a 96x96 block moving across it, as a sprite
// over a still scene: every frame changes a small part of the picture.
const std::vector<ovtest::Picture>& Pictures() {
  static const std::vector<ovtest::Picture> pictures = [] {
    std::mt19937 rng(7);
    ovtest::Picture scene(size_t(kWidth) * kHeight);
    for (auto& p : scene) p = static_cast<uint8_t>(rng() % (1u << kPlanes));
    std::vector<ovtest::Picture> out;
    for (int f = 0; f < kFrames; ++f) {
      ovtest::Picture p = scene;
      const int bx = 16 + f * 16, by = 40 + f * 8;
      for (int y = by; y < by + 96; ++y)
        for (int x = bx; x < bx + 96; ++x) p[size_t(y) * kWidth + x] = static_cast<uint8_t>((x + y + f) & 31);
      out.push_back(std::move(p));
    }
    return out;
  }();
  return pictures;
}

const ovtest::Bytes& AnimFile() {
  static const ovtest::Bytes file = ovtest::WriteAnim(Spec(), Pictures());
  return file;
}

// Each frame on its own: the ILBM form that heads a one-frame anim.
const std::vector<ovtest::Bytes>& ILBMFiles() {
  static const std::vector<ovtest::Bytes> files = [] {
    std::vector<ovtest::Bytes> out;
    for (const auto& p : Pictures()) {
      const ovtest::Bytes anim = ovtest::WriteAnim(Spec(), {p});
      out.emplace_back(anim.begin() + 12, anim.end());
    }
    return out;
  }();
  return files;
}

void BM_IFFAnimDelta5(benchmark::State& state) {
  const auto& file = AnimFile();
  for (auto _ : state) {
    int32_t w = 0, h = 0, frames = 0;
    ov::IFFAnimReader* r =
        ov::OpenIFFAnimFile(std::make_unique<ov::MemoryImageStream>(file), 0, &w, &h, &frames, 0);
    if (!r || frames != kFrames) {
      state.SkipWithError("open failed");
      break;
    }
    for (int32_t n = 0; n < frames; ++n) {
      int32_t pen = 0;
      uint32_t* px = ov::DecodeIFFAnimFrame(r, n, &pen);
      if (!px) state.SkipWithError("frame failed");
      benchmark::DoNotOptimize(px);
      ov::FreeImageBuffer(px);
    }
    ov::CloseIFFAnim(r);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_IFFAnimDelta5)->Unit(benchmark::kMillisecond);

void BM_ILBMFrames(benchmark::State& state) {
  const auto& files = ILBMFiles();
  for (auto _ : state) {
    for (const auto& f : files) {
      ov::MemoryImageStream s(f);
      int32_t transparent = 0, w = 0, h = 0;
      uint32_t *px = nullptr, *palette = nullptr;
      if (ov::LoadILBM(s, false, nullptr, -1, false, false, &transparent, &w, &h, &px, &palette) != 0)
        state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(px);
      ov::FreeImageBuffer(px);
      ov::FreeImageBuffer(palette);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ILBMFrames)->Unit(benchmark::kMillisecond);

}  // namespace
