// The inbuilt picture loader: recognises a file by its first bytes, decodes
// it with the matching codec (IFF ILBM, JPEG, PNG, BMP, GIF) or hands it to
// the platform's native loader, and answers cheap size queries.
#pragma once

#include <cstdint>

#include "graphics/codecs/image_stream.h"

namespace ov {

enum ImageFormat : uint32_t {
  IMAGE_UNKNOWN = 0,
  IMAGE_ILBM = 1,
  IMAGE_JPEG = 2,
  IMAGE_PNG = 3,
  IMAGE_BMP = 4,
  IMAGE_GIF = 5,
  IMAGE_NATIVE = 6,
};

// What a full load returns; owned by the caller, freed by FreeImageObject.
struct LoadedImage {
  uint32_t format = IMAGE_UNKNOWN;
  uint32_t* pixels = nullptr;    // width x height words 0xAARRGGBB (formats 1-5)
  void* native_handle = nullptr;  // format 6
};

// Transparent-colour results of LoadImageFile.
inline constexpr int32_t kNoTransparentColour = -1;
inline constexpr int32_t kGIFAlpha = -2;

// Size and alpha facts from the header, read from the stream's position.
// has_transparent_pen is written only for ILBM and for GIF files whose first
// graphic control extension is found.
int32_t GetImageInfo(ImageStream& s, int32_t* out_width, int32_t* out_height, int32_t* out_has_alpha,
                     int32_t* has_transparent_pen);

// Sniffs the first bytes of a file: the format the inbuilt loader would use.
ImageFormat SniffImageFormat(const uint8_t* head, size_t size);

// transparency_mode: 0 none, 1 colour key, 2 alpha channel. Without
// out_image the call is a size query. See the .cpp for every out-value.
int32_t LoadImageFile(const char* file_name, const char* loaders, const char* file_adapters,
                      uint32_t* caller_palette, int32_t pen_colour, int32_t transparency_mode,
                      LoadedImage** out_image, uint32_t** out_palette, int32_t* out_transparent,
                      int32_t* out_width, int32_t* out_height, int32_t* out_has_alpha, int32_t* out_loader_kind);

uint32_t* GetLoadedImagePixels(const LoadedImage* image);
void FreeImageObject(LoadedImage* image);

}  // namespace ov
