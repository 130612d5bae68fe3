/*
 * Runs arbitrary bytes through the BMP loader, first for the size only, then for the pixels.
 */
#include "fuzz_support.h"
#include "graphics/codecs/bmp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::LimitPictureSize();
  for (bool size_only : {true, false}) {
    ov::MemoryImageStream s({data, size});
    int32_t w = 0, h = 0;
    uint32_t* px = nullptr;
    if (ov::LoadBMP(s, size_only, &w, &h, &px) == 0 && px) {
      // The volatile read makes a buffer shorter than w * h show up.
      volatile uint32_t sink = px[size_t(w) * h - 1];
      (void)sink;
    }
    ov::FreeImageBuffer(px);
  }
  return 0;
}
