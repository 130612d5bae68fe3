// JPEG through the installed libjpeg(-turbo): RGB, greyscale and CMYK
// (including Adobe's inverted CMYK) decoded to 0x00RRGGBB words; encoding to
// memory for picture saving and motion-JPEG frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/codecs/image_stream.h"

namespace ov {

struct EncodedImage {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct JPEGSaveParams {
  const uint32_t* pixels = nullptr;
  int32_t row_bytes = 0;
  int32_t width = 0, height = 0;
  int32_t quality = 90;        // 0-100
  int32_t byte_order = 0;      // 0: words 0xAARRGGBB; else bytes B, G, R, A in memory
  EncodedImage* image = nullptr;  // results
  uint8_t* data = nullptr;
  uint32_t size = 0;
  int32_t error = 0;
};

// From a stream, or from memory (memory_size > 0). Returns 0, ERR_MEM or
// ERR_LOADPICTURE2. A stream cut short decodes as far as it goes.
int32_t LoadJPEG(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels);
int32_t LoadJPEG(const uint8_t* memory, size_t memory_size, bool size_only, int32_t* out_width,
                 int32_t* out_height, uint32_t** out_pixels);

void SaveJPEGToMemory(JPEGSaveParams& params);
void FreeEncodedImage(EncodedImage* image);

}  // namespace ov
