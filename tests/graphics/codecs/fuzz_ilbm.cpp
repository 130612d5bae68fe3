/*
 * Decodes the same bytes as ILBM five times, changing only how transparency and palette are
 * requested, then reads the last pixel.
 */
#include "fuzz_support.h"
#include "graphics/codecs/ilbm_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::LimitPictureSize();
  // Every transparency request: none, pen colour, colour key, alpha, caller palette.
  for (int mode = 0; mode < 5; mode++) {
    // A new stream for each mode, so each decode starts at the first byte.
    ov::MemoryImageStream s({data, size});
    uint32_t caller[256];
    for (auto& c : caller) c = 0xFFFFFFFFu;
    // Only entry 0 holds a plain colour; the other 255 stay at 0xFFFFFFFF.
    caller[0] = 0x123456;
    int32_t w = 0, h = 0, transparent = 0;
    uint32_t* px = nullptr;
    uint32_t* palette = nullptr;
    int32_t rc = ov::LoadILBM(s, false, mode == 4 ? caller : nullptr, mode == 1 ? 0xFF00FF : -1, mode == 2, mode == 3,
                              &transparent, &w, &h, &px, &palette);
    if (rc == 0 && px) {
      volatile uint32_t sink = px[size_t(w) * h - 1];
      (void)sink;
    }
    ov::FreeImageBuffer(px);
    ov::FreeImageBuffer(palette);
  }
  return 0;
}
