// Opening picture files: image plugins in their default-list order, then the
// inbuilt codecs and the native loader, as the loader string admits them.
// The result is a reference-counted ImageHandle that keeps the loader that
// served the file, the decoded 0xAARRGGBB pixels, optional scaled pixels and,
// for scalable (vector) pictures, the means to render them again.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"

namespace ov {

struct BitmapHandle;
struct VMState;

using ImageGetFn = uint32_t* (*)(void* handle, ImageLoadInfo* info);
using ImageFreeFn = void (*)(void* handle);
using ImageTransformFn = int (*)(void* handle, ImageTransform* transform, int32_t width, int32_t height);

struct ImageHandle {
  PluginInfo* loader;     // the image plugin that served the file, or null
  void* loader_handle;    // its LoadImage answer, the inbuilt LoadedImage or the custom handle
  uint32_t* pixels;       // as loaded, or as last transformed
  uint32_t* scaled_pixels;  // owned; a copy at the requested size, or null
  int32_t references;
  int32_t owns_pixels;
  struct {
    int32_t present;
    int32_t foreign;
    ImageGetFn GetImage;
    ImageFreeFn FreeImage;
    ImageTransformFn TransformImage;
  } custom;
  int32_t source_width;   // the designed size of a scalable picture, else 0
  int32_t source_height;
};

// Alpha modes of OpenImage.
inline constexpr int32_t IMAGEALPHA_NONE = 0;
inline constexpr int32_t IMAGEALPHA_REQUIRED = 1;
inline constexpr int32_t IMAGEALPHA_IF_PRESENT = 2;

struct OpenImageResult {
  ImageHandle* handle = nullptr;
  BitmapHandle* alpha_channel = nullptr;  // with alpha mode 1, or 2 and alpha present
  int32_t transparent_colour = -1;        // 0x00RRGGBB colour key, or -1
  int32_t width = 0;                      // of GetImageHandlePixels
  int32_t height = 0;
  int32_t row_length = 0;                 // in pixels
  int32_t has_alpha = 0;
  int32_t scalable = 0;
  PluginInfo* loader = nullptr;           // the plugin, or null (inbuilt) / kNativeLoader
};

// Opens the picture. caller_palette, pen_colour and transparency_mode go to
// the inbuilt loader (transparency_mode becomes 2 when a transparent pen is
// wanted). A negative requested size is a percentage of the loaded size, 0
// keeps it. Returns 0 and fills `out` (the caller owns the handle's first
// reference and the alpha channel, deleted with DeleteAlphaBitmap), or an
// ERR_ code with nothing written but the error text. With out_palette, a
// palette ILBM picture's 256 palette words come back (freed with
// FreeImageBuffer), else null.
int32_t OpenImage(const char* file_name, const char* loaders, const char* file_adapters, uint32_t* caller_palette,
                  int32_t pen_colour, int32_t transparency_mode, int32_t alpha_mode, bool transparent_pen,
                  int32_t requested_width, int32_t requested_height, int32_t smoothing, OpenImageResult* out,
                  uint32_t** out_palette = nullptr);

struct ProbeImageResult {
  int32_t scalable = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t has_alpha = 0;
  int32_t transparent_pen = 0;
};
// 1 when some loader recognises the file, without decoding it.
int32_t ProbeImage(const char* file_name, const char* loaders, const char* file_adapters, ProbeImageResult* out);

ImageHandle* CreateImageHandle(int32_t width, int32_t height);
ImageHandle* CreateCustomImageHandle(void* loader_handle, ImageGetFn get_image, ImageFreeFn free_image,
                                     ImageTransformFn transform_image, int32_t foreign);
void RetainImageHandle(ImageHandle* handle);
void ReleaseImageHandle(ImageHandle* handle);
uint32_t* GetImageHandlePixels(const ImageHandle* handle);
void GetImageHandleSize(const ImageHandle* handle, int32_t* width, int32_t* height);
int32_t ImageHandleOwnsPixels(const ImageHandle* handle);
// The pixels of GetImageHandlePixels when the handle's only holder may let
// their memory go while it reads them for the last time, before it releases
// the handle (BitmapFromExpendableARGB): pixels the player decoded or scaled
// itself, held by no one else. Null for a plugin's pixels or a shared handle.
uint32_t* ExpendableImageHandlePixels(const ImageHandle* handle);

// Renders a scalable picture again through its loader. With out_pixels the
// pixels and their row length come back; otherwise the bitmap a background
// picture shows (through the background-picture code's maker) and, when the
// picture has alpha, an alpha channel.
int32_t TransformImageHandle(VMState* L, ImageHandle* handle, const double matrix[4], double x, double y,
                             int32_t width, int32_t height, const uint32_t* background, uint32_t** out_pixels,
                             BitmapHandle** out_bitmap, int32_t* out_has_alpha, BitmapHandle** out_alpha,
                             int32_t* out_row_length);

// The background-picture code turns rendered pixels into the bitmap it
// shows (no transparent colour, the given background); until it installs its
// maker, TransformImageHandle without out_pixels fails with ERR_TFIMAGE.
using BGPicBitmapMaker = int32_t (*)(VMState* L, const uint32_t* pixels, int32_t width, int32_t height,
                                     int32_t row_length, const uint32_t* background, BitmapHandle** out_bitmap);
void SetBGPicBitmapMaker(BGPicBitmapMaker maker);

}  // namespace ov
