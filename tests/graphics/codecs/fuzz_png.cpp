/*
 * Runs arbitrary bytes through the PNG loader, for the size only and then in full.
 */
#include "fuzz_support.h"
#include "graphics/codecs/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::LimitPictureSize();
  for (bool size_only : {true, false}) {
    ov::MemoryImageStream s({data, size});
    int32_t w = 0, h = 0, alpha = 0, rc = 0;
    uint32_t* px = nullptr;
    // The result arrives through rc, not as a return value as in LoadBMP.
    ov::LoadPNG(s, size_only, &w, &h, &px, &alpha, &rc);
    if (rc == 0 && px) {
      volatile uint32_t sink = px[size_t(w) * h - 1];
      (void)sink;
    }
    ov::FreeImageBuffer(px);
  }
  return 0;
}
