/*
 * Opens arbitrary bytes as a GIF, once without alpha and once with it, and decodes up to 17 frames
 * in order before jumping back.
 */
#include "fuzz_support.h"
#include "graphics/codecs/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::LimitPictureSize();
  for (bool alpha : {false, true}) {
    int32_t w = 0, h = 0, frames = 0;
    ov::GIFReader* r = ov::OpenGIF(std::make_unique<ov::MemoryImageStream>(std::span<const uint8_t>(data, size)), &w,
                                   &h, &frames, false, !alpha, alpha);
    if (!r) continue;
    // In order, then a jump back and one past the end.
    const int32_t last = frames < 16 ? frames : 16;
    // With 3 frames this asks for 0 to 3; with 20, index 16 is still a real frame.
    for (int32_t n = 0; n <= last; n++) ov::FreeImageBuffer(ov::LoadGIFFrame(r, n, nullptr));
    int32_t transparency = 0;
    ov::FreeImageBuffer(ov::LoadGIFFrame(r, last / 2, &transparency));
    (void)ov::GetGIFFrameDelay(r, 0);
    ov::CloseGIF(r);
  }
  return 0;
}
