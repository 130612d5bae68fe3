/*
 * Passes arbitrary bytes to format detection, then to the image info query, which reads them
 * through a stream.
 */
#include "fuzz_support.h"
#include "graphics/codecs/image_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::LimitPictureSize();
  (void)ov::SniffImageFormat(data, size);
  ov::MemoryImageStream s({data, size});
  int32_t w = 0, h = 0, alpha = 0, pen = 0;
  (void)ov::GetImageInfo(s, &w, &h, &alpha, &pen);
  return 0;
}
