// 64 sprites of 32 x 32 pixels with masks over a 1920 x 1080 picture, each
// moving a pixel every frame. BM_MoveSprites repaints only the union of
// each sprite's old and new rectangle through the compositor;
// BM_SpriteBlits does the same background copies and sprite blits itself,
// so that the ratio of the two is what the sprite code adds per frame.
#include <benchmark/benchmark.h>

#include "picture_scene.h"

#include <cstring>
#include <vector>

#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_groups.h"
#include "layers/sprites.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"

namespace {

using bench::kH;
using bench::kW;
constexpr int32_t kSize = 32, kSprites = 64;

struct Scene : bench::PictureScene {
  std::vector<ov::BGPicSprite*> shown;

  Scene() {
    ov::BGPicSprite** link = reinterpret_cast<ov::BGPicSprite**>(&pic.sprite_instances);
    for (int32_t i = 0; i < kSprites; ++i) {
      auto** frames = static_cast<ov::BitmapHandle**>(ov::OSAlloc(sizeof(void*), 1));
      auto** masks = static_cast<ov::BitmapHandle**>(ov::OSAlloc(sizeof(void*), 1));
      auto** alphas = static_cast<ov::BitmapHandle**>(ov::OSAlloc(sizeof(void*), 1));
      frames[0] = ov::CreateBitmap(kSize, kSize, 0, nullptr);
      masks[0] = ov::CreateMask(nullptr, kSize, kSize, true, nullptr, 0);
      ov::FillMaskRect(masks[0], 4, 4, kSize - 8, kSize - 8, ov::MASKVISIBLE);
      ov::ObjectID id{i + 1, nullptr};
      ov::Sprite* sprite = nullptr;
      ov::AddSprite(&id, false, kSize, kSize, frames, masks, alphas, 1, 0xFFFFFFFF, nullptr, &sprite);
      auto* instance = static_cast<ov::BGPicSprite*>(ov::OSAlloc(sizeof(ov::BGPicSprite), 1));
      instance->id = id;
      instance->x = (i % 16) * 110 + 20;
      instance->y = (i / 16) * 250 + 40;
      instance->width = instance->height = kSize;
      instance->frame = 1;
      instance->sprite = sprite;
      *link = instance;
      link = &instance->next;
      shown.push_back(instance);
    }
    Done();
  }
  ~Scene() {
    ov::FreeSpriteInstances(&pic);
    ov::FreeAllSprites(nullptr);
  }
  // Each sprite a pixel to the right and back; the union of its old and new
  // rectangle.
  void Step(int32_t frame, ov::BGPicSprite* s, int32_t* x, int32_t* w) {
    *x = s->x;
    s->x += (frame / 64) % 2 ? -1 : 1;
    *w = kSize + 1;
    if (s->x < *x) *x = s->x;
  }
};

void BM_MoveSprites(benchmark::State& state) {
  Scene s;
  int32_t frame = 0;
  for (auto _ : state) {
    for (ov::BGPicSprite* sprite : s.shown) {
      int32_t x, w;
      s.Step(frame, sprite, &x, &w);
      ov::RedrawLayers(nullptr, nullptr, &s.pic, s.dest, x, sprite->y, w, kSize, ov::REDRAWLAYERS_OWN_BACKGROUND);
    }
    ++frame;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MoveSprites)->Unit(benchmark::kMicrosecond);

void BM_SpriteBlits(benchmark::State& state) {
  Scene s;
  constexpr uint32_t kFlags = ov::SAFEBLT_NO_SPRITES | ov::SAFEBLT_NO_DISPLAY_OK;
  int32_t frame = 0;
  for (auto _ : state) {
    for (ov::BGPicSprite* sprite : s.shown) {
      int32_t x, w;
      s.Step(frame, sprite, &x, &w);
      ov::SafeBlt(nullptr, s.background, x, sprite->y, s.dest, x, sprite->y, w, kSize, kW, kH, kW, kH,
                  kFlags | ov::SAFEBLT_NO_CLIP, nullptr, nullptr, nullptr);
      ov::SafeBlt(nullptr, sprite->sprite->bitmaps[0], 0, 0, s.dest, sprite->x, sprite->y, kSize, kSize, kSize,
                  kSize, kW, kH, kFlags, sprite->sprite->masks[0], nullptr, nullptr);
    }
    ++frame;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SpriteBlits)->Unit(benchmark::kMicrosecond);

}  // namespace
