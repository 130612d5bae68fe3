// Writing pictures to files: one dispatcher by format number for the inbuilt
// BMP, PNG, JPEG, GIF and ILBM writers and the image-saver plugins. A file
// is written beside its target under a temporary name (ending in the
// target's name) with the target's owner and permissions and renamed over
// the target once complete, so a failed save leaves an earlier file as it
// was; a symbolic link gets its target written. Where no file can be made
// beside the target, and for a file with several names, the picture is
// encoded first and then written in place (see os/file_replacement.h).
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct VMState;

enum ImageSaveFormat : int32_t {
  IMGFMT_BMP = 0,
  IMGFMT_PNG = 1,
  IMGFMT_JPEG = 2,
  IMGFMT_GIF = 3,
  IMGFMT_ILBM = 4,
};

struct SaveImageOptions {
  int32_t quality = 90;
  int32_t colours = 256;
  int32_t dither = 0;
};

// Reads argument `index` when it is the last one: a number gives the
// quality; a table the fields "quality", "colors" and "dither".
void GetSaveImageOptions(VMState* L, int index, SaveImageOptions* options);

// `pixels`: width x height 0xAARRGGBB words. 0 or an error code (the error
// text is the target's name for file errors).
int32_t SaveImageByFormat(int32_t format, const uint32_t* pixels, int32_t width, int32_t height, const char* file,
                          int64_t transparent, bool has_alpha, const SaveImageOptions& options);
int32_t SaveBitmapToImageFile(int32_t format, const BitmapHandle* bitmap, int32_t width, int32_t height,
                              const char* file, const BitmapHandle* mask, int64_t transparent,
                              const BitmapHandle* alpha, const SaveImageOptions& options, bool video);
int32_t SavePNGFile(const char* file, const uint32_t* pixels, int32_t width, int32_t height, bool has_alpha);

}  // namespace ov
