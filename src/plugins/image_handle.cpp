/*
 * Opens a picture by offering it to each admitted plugin until one accepts, and falls back on
 * LoadImageFile when none does. OpenImage then brings the pixels to the requested size, either by
 * resampling them or by having a scalable picture rendered again, and extracts the alpha channel
 * last. A handle's source is a plugin (loader set), a custom loader (custom.present set), the
 * inbuilt decoder (neither, but a loader_handle) or just a buffer of its own, and this decides how
 * its pixels are fetched and freed. The last ReleaseImageHandle gives everything back through that
 * source.
 */
#include "plugins/image_handle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/image_loader.h"
#include "graphics/kernels/scaler.h"
#include "graphics/row_bands.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_api_tables.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// The image entries of a plugin's export record, as the offsets that ExportOf looks up.
constexpr uint32_t kIsImageOffset = 0x100;
constexpr uint32_t kLoadImageOffset = 0x104;
constexpr uint32_t kGetImageOffset = 0x108;
constexpr uint32_t kFreeImageOffset = 0x10c;
constexpr uint32_t kTransformImageOffset = 0x110;

BGPicBitmapMaker g_bgpic_maker = nullptr;

PluginFunction ExportOf(const PluginInfo* info, uint32_t offset) {
  return reinterpret_cast<PluginFunction>(PluginExport(info, offset));
}

// Asks the handle's source for its current pixels and lets it fill the record. The answer is null
// when the source has no GetImage entry, and also for handles of the inbuilt decoder, whose custom
// part is empty. Foreign callbacks have to go through CallForeignFunction, which is told the
// argument count.
uint32_t* CallGetImage(const ImageHandle* h, ImageLoadInfo* record) {
  if (h->loader != nullptr) {
    PluginFunction get = ExportOf(h->loader, kGetImageOffset);
    if (get == nullptr) return nullptr;
    return reinterpret_cast<uint32_t*>(CallPlugin2(h->loader, get, reinterpret_cast<long>(h->loader_handle),
                                                   reinterpret_cast<long>(record)));
  }
  if (h->custom.GetImage == nullptr) return nullptr;
  if (h->custom.foreign)
    return reinterpret_cast<uint32_t*>(
        CallForeignFunction(reinterpret_cast<void*>(h->custom.GetImage), 2, h->loader_handle, record));
  return h->custom.GetImage(h->loader_handle, record);
}

// Old releases of the svgimage plugin cannot open files linked into the
// applet by their ":::chunk" names: they get a name of the old form, and
// their opens through the file table go to the caller's name meanwhile.
bool IsOldSvgImage(const PluginInfo* info) {
  return info->modulename != nullptr && std::strcmp(info->modulename, "svgimage") == 0 && info->version == 1 &&
         info->revision <= 1;
}

// Builds the old form of a chunk name: offset 512, size 2048, stored name "a.svg" and applet path
// "/app/x" give ":::chunk512:2048*a.svg//app/x". Names that are no chunk names, do not parse or
// lie in memory come back unchanged.
std::string OldChunkName(const char* file_name) {
  ChunkName chunk;
  if (!IsChunkName(file_name) || !ParseChunkName(file_name, &chunk) || chunk.in_memory) return file_name;
  const std::string stored = chunk.stored_name;
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, ":::chunk%lu:%lu*%s/%s", static_cast<unsigned long>(chunk.offset),
                static_cast<unsigned long>(chunk.size), GetFilePart(stored.c_str()), chunk.applet_path.c_str());
  return buffer;
}

// Returns the plugin's handle for the file, or null when it has no LoadImage entry or declines, so
// that the caller can go on to the next plugin.
void* CallLoadImage(PluginInfo* info, const char* file_name, ImageLoadInfo* record) {
  PluginFunction load = ExportOf(info, kLoadImageOffset);
  if (load == nullptr) return nullptr;
  if (!IsOldSvgImage(info) || !IsChunkName(file_name))
    return reinterpret_cast<void*>(
        CallPlugin2(info, load, reinterpret_cast<long>(file_name), reinterpret_cast<long>(record)));
  const std::string old_name = OldChunkName(file_name);
  // The override holds just for this one call. It has to be cleared before returning, or later
  // opens by plugins would still be led to this file.
  SetPluginOpenOverride(file_name);
  void* handle = reinterpret_cast<void*>(
      CallPlugin2(info, load, reinterpret_cast<long>(old_name.c_str()), reinterpret_cast<long>(record)));
  SetPluginOpenOverride(nullptr);
  return handle;
}

// Ends a failed open: drops the handle's reference, which also frees whatever the loader has
// handed over so far, and passes the code through so that callers can return it directly. A null
// file_name leaves the error text as it is.
int32_t Fail(ImageHandle* h, int32_t code, const char* file_name) {
  if (file_name != nullptr) SetErrorString(file_name);
  ReleaseImageHandle(h);
  return code;
}

// Scales the handle's pixels into its own buffer of the new size.
int32_t ScaleIntoHandle(ImageHandle* h, int32_t width, int32_t height, int32_t row_length, int32_t new_width,
                        int32_t new_height, int32_t smoothing) {
  // OpenImage has checked the new size with BitmapSizeFits, and the product is formed in size_t,
  // not in 32 bits.
  const size_t pixels = static_cast<size_t>(new_width) * static_cast<size_t>(new_height);
  auto* scaled = static_cast<uint32_t*>(OSAlloc(pixels * 4, 0));
  // Work tables for the scaler, one entry longer than the side they serve. They live only for this
  // call.
  auto* x_fraction = static_cast<int32_t*>(OSAlloc((static_cast<size_t>(new_width) + 1) * 4, 0));
  auto* x_step = static_cast<int32_t*>(OSAlloc((static_cast<size_t>(new_width) + 1) * 4, 0));
  auto* y_fraction = static_cast<int32_t*>(OSAlloc((static_cast<size_t>(new_height) + 1) * 4, 0));
  auto* y_step = static_cast<int32_t*>(OSAlloc((static_cast<size_t>(new_height) + 1) * 4, 0));
  int32_t code = ERR_MEM;
  if (scaled && x_fraction && x_step && y_fraction && y_step) {
    ScaleParams p;
    p.src_pixels = h->pixels;
    p.dst_pixels = scaled;
    p.src_width = width;
    p.src_height = height;
    p.dst_width = new_width;
    p.dst_height = new_height;
    p.src_row_length = row_length;
    // The copy is packed without padding, which is why OpenImage takes the new width as its row
    // length afterwards.
    p.dst_row_length = new_width;
    p.interpolate = smoothing;
    p.format = PIXFMT_ARGB32;
    p.bytes_per_pixel = 4;
    p.x_fraction = x_fraction;
    p.y_fraction = y_fraction;
    p.x_step = x_step;
    p.y_step = y_step;
    p.stop = &AbortFlag;
    ScalePixels(p);
    // A stopped scaler may leave the copy half filled, so it is not attached to the handle but
    // freed below.
    if (UserStopped()) {
      code = ERR_USERABORT;
    } else {
      h->scaled_pixels = scaled;
      // The handle owns the buffer now; clearing the local pointer keeps the shared clean-up below
      // from freeing it.
      scaled = nullptr;
      code = 0;
    }
  }
  OSFree(scaled);
  OSFree(x_fraction);
  OSFree(x_step);
  OSFree(y_fraction);
  OSFree(y_step);
  return code;
}

// The picture the inbuilt loader decoded, once a scaled copy stands for it:
// a load holds one picture at a time, not the loaded one beside the scaled.
void DropDecodedPixels(ImageHandle* h) {
  // Plugin and custom pixels belong to their loader and must stay.
  if (h->loader != nullptr || h->custom.present || h->loader_handle == nullptr) return;
  auto* image = static_cast<LoadedImage*>(h->loader_handle);
  // A native image, or one whose buffer is not the one the handle shows, is left alone.
  if (image->format == IMAGE_NATIVE || image->pixels != h->pixels) return;
  FreeImageBuffer(image->pixels);
  // Both pointers are cleared because FreeImageObject still runs on this image when the handle is
  // released. From here on GetImageHandlePixels answers with the scaled copy.
  image->pixels = nullptr;
  h->pixels = nullptr;
}

}  // namespace

void SetBGPicBitmapMaker(BGPicBitmapMaker maker) { g_bgpic_maker = maker; }

int32_t OpenImage(const char* file_name, const char* loaders, const char* file_adapters, uint32_t* caller_palette,
                  int32_t pen_colour, int32_t transparency_mode, int32_t alpha_mode, bool transparent_pen,
                  int32_t requested_width, int32_t requested_height, int32_t smoothing, OpenImageResult* out,
                  uint32_t** out_palette) {
  auto* h = static_cast<ImageHandle*>(OSAlloc(sizeof(ImageHandle), 1));
  if (h == nullptr) return ERR_MEM;
  h->references = 1;
  // Must come before the walk below: plugins that the loader string names are appended to the
  // default list here and would otherwise not be met.
  ApplyDefaultLoaders(loaders, PLUGINCAPS_IMAGE);

  int32_t width = 0, height = 0, row_length = 0, has_alpha = 0, scalable = 0, transparent = -1;
  PluginInfo* served_by = nullptr;
  uint32_t* palette = nullptr;
  bool pen_wanted = transparent_pen;
  for (AdapterNode* node = GetDefaultLoaderList(PLUGINCAPS_IMAGE); node != nullptr; node = node->next) {
    PluginInfo* info = node->info;
    if (!MayOfferToPlugin(loaders, info)) continue;
    // A fresh record for each plugin, so that nothing a declining plugin wrote into it reaches the
    // next one.
    ImageLoadInfo record{};
    record.requested_width = requested_width;
    record.requested_height = requested_height;
    record.smoothing = static_cast<uint32_t>(smoothing);
    record.file_adapters = file_adapters;
    if (pen_wanted) record.flags |= IMAGELOAD_TRANSPARENT_PEN;
    void* loader_handle = CallLoadImage(info, file_name, &record);
    if (loader_handle == nullptr) continue;

    // Set before the pixels are fetched: CallGetImage goes through h->loader, and on failure the
    // release needs both fields to free the plugin's handle.
    h->loader = info;
    h->loader_handle = loader_handle;
    width = record.width;
    height = record.height;
    // A row length of 0 means rows without padding.
    row_length = record.row_length != 0 ? record.row_length : record.width;
    has_alpha = record.alpha != 0;
    // The plugin can insist on alpha whatever mode the caller chose.
    if (record.force_alpha) alpha_mode = IMAGEALPHA_REQUIRED;
    if (record.scalable == 1) {
      scalable = 1;
      if (record.flags & IMAGELOAD_RENDERED) {
        h->source_width = record.source_width;
        h->source_height = record.source_height;
        // Already rendered at the requested size.
        requested_width = record.width;
        // With the request set to the size just delivered, the comparison further down finds
        // nothing left to scale. A negative percentage would otherwise be applied a second time to
        // the rendered size.
        requested_height = record.height;
      } else {
        h->source_width = record.width;
        h->source_height = record.height;
      }
    }
    h->pixels = CallGetImage(h, &record);
    served_by = info;
    // A plugin that accepted the file but hands over no usable picture.
    if (h->pixels == nullptr || width < 1 || height < 1 || row_length < width)
      return Fail(h, ERR_LOADPICTURE2, file_name);
    break;
  }

  // Still null means that no plugin accepted the file. After the inbuilt load, null takes on its
  // other meaning, the inbuilt loader.
  if (served_by == nullptr) {
    LoadedImage* image = nullptr;
    int32_t kind = 0;
    const int32_t code =
        LoadImageFile(file_name, loaders, file_adapters, caller_palette, pen_colour, pen_wanted ? 2 : transparency_mode,
                      &image, out_palette != nullptr ? &palette : nullptr, &transparent, &width, &height, &has_alpha,
                      &kind);
    if (code != 0) {
      // The handle owns nothing yet, so freeing the bare block is enough.
      OSFree(h);
      return code;
    }
    h->loader_handle = image;
    // This value is no colour key but a sign that the transparency lies in the alpha channel, so
    // the key is reset and alpha becomes required.
    if (transparent == kGIFAlpha) {
      transparent = -1;
      has_alpha = 1;
      alpha_mode = IMAGEALPHA_REQUIRED;
      pen_wanted = false;
    }
    row_length = width;
    h->pixels = GetLoadedImagePixels(image);
    served_by = kind == 1 ? kNativeLoader : nullptr;
    if (h->pixels == nullptr) {
      FreeImageBuffer(palette);
      return Fail(h, ERR_LOADPICTURE2, file_name);
    }
  }

  // Failures from here on have to free the palette as well. In the plugin branch above it was
  // still null.
  auto fail = [&](int32_t code, const char* text) {
    FreeImageBuffer(palette);
    return Fail(h, code, text);
  };

  // Percentages of the loaded size, computed wide: a size that no bitmap
  // could hold is refused rather than wrapped.
  double new_width = requested_width < 0 ? std::trunc(-static_cast<double>(requested_width) / 100.0 * width)
                                         : static_cast<double>(requested_width);
  double new_height = requested_height < 0 ? std::trunc(-static_cast<double>(requested_height) / 100.0 * height)
                                           : static_cast<double>(requested_height);
  // A request of 0 keeps the loaded size, and so does a percentage that truncates to 0. Of a width
  // of 301, -50 gives 150.5 and so 150; of a width of 60, -1 gives 0.6, then 0, and so 60.
  if (new_width == 0) new_width = width;
  if (new_height == 0) new_height = height;
  if (!BitmapSizeFits(new_width, new_height)) return fail(ERR_WRONGUSAGE, nullptr);
  const auto final_width = static_cast<int32_t>(new_width);
  const auto final_height = static_cast<int32_t>(new_height);

  if (final_width != width || final_height != height) {
    // Ordinary pictures are resampled. The decoded pixels may go only after ScaleIntoHandle, which
    // reads them.
    if (!scalable) {
      if (int32_t code = ScaleIntoHandle(h, width, height, row_length, final_width, final_height, smoothing))
        return fail(code, nullptr);
      row_length = final_width;
      DropDecodedPixels(h);
    } else {
      // Scale factors on the diagonal: from 100 by 50 to 200 by 150 the matrix is 2, 0, 0, 3.
      const double matrix[4] = {new_width / width, 0, 0, new_height / height};
      uint32_t* pixels = nullptr;
      int32_t rendered_row = 0;
      // The null VM state does no harm: with a pixel slot given, TransformImageHandle returns
      // before it calls the bitmap maker.
      if (int32_t code = TransformImageHandle(nullptr, h, matrix, 0, 0, final_width, final_height, nullptr, &pixels,
                                              nullptr, nullptr, nullptr, &rendered_row))
        return fail(code, nullptr);
      // The earlier pointer is replaced without being freed, since those pixels belong to the
      // loader.
      h->pixels = pixels;
      row_length = rendered_row;
    }
    width = final_width;
    height = final_height;
  }

  // Alpha is taken after scaling, from the pixels the caller will see, so that it has their size.
  // It is also the last step that can fail, so no error path has to delete it.
  BitmapHandle* alpha = nullptr;
  if (alpha_mode != IMAGEALPHA_NONE && has_alpha) {
    alpha = AlphaChannelFromARGB(GetImageHandlePixels(h), width, height, row_length);
    if (alpha == nullptr) return fail(ERR_MEM, nullptr);
  } else if (alpha_mode == IMAGEALPHA_REQUIRED) {
    // Alpha was demanded but the picture has none. In the next case, a transparent pen was wanted
    // without an alpha mode and no colour key was found.
    return fail(ERR_NOALPHA, file_name);
  } else if (alpha_mode == IMAGEALPHA_NONE && pen_wanted && transparent == -1) {
    return fail(ERR_NOTRANSPARENCY, file_name);
  }

  // The result is written only now, so a failed open leaves the caller's structure untouched.
  out->handle = h;
  out->alpha_channel = alpha;
  out->transparent_colour = transparent;
  out->width = width;
  out->height = height;
  out->row_length = row_length;
  out->has_alpha = has_alpha;
  out->scalable = scalable;
  out->loader = served_by;
  if (out_palette != nullptr) *out_palette = palette;
  return 0;
}

// Asks the admitted plugins first, in list order, and the first that answers non-zero fills the
// result; after them the inbuilt loader is tried. No handle is created, so the caller has nothing
// to release.
int32_t ProbeImage(const char* file_name, const char* loaders, const char* file_adapters, ProbeImageResult* out) {
  for (AdapterNode* node = GetDefaultLoaderList(PLUGINCAPS_IMAGE); node != nullptr; node = node->next) {
    PluginInfo* info = node->info;
    if (info == nullptr || info->disabled || !IsLoaderAllowed(loaders, info->modulename, 1)) continue;
    PluginFunction is_image = ExportOf(info, kIsImageOffset);
    if (is_image == nullptr) continue;
    ImageLoadInfo record{};
    record.file_adapters = file_adapters;
    const auto answer = static_cast<int32_t>(
        CallPlugin2(info, is_image, reinterpret_cast<long>(file_name), reinterpret_cast<long>(&record)));
    if (answer == 0) continue;
    out->width = record.width;
    out->height = record.height;
    out->has_alpha = record.alpha != 0;
    out->scalable = record.scalable == 1;
    out->transparent_pen = (record.flags & IMAGELOAD_TRANSPARENT_PEN) != 0;
    return 1;
  }
  int32_t width = 0, height = 0, has_alpha = 0, transparent = -1;
  // With null for the image and the palette, just the size, the alpha flag and the colour key come
  // back.
  if (LoadImageFile(file_name, loaders, file_adapters, nullptr, -1, 0, nullptr, nullptr, &transparent, &width, &height,
                    &has_alpha, nullptr) != 0)
    return 0;
  out->width = width;
  out->height = height;
  out->has_alpha = has_alpha;
  out->scalable = 0;
  out->transparent_pen = transparent != -1;
  return 1;
}

// Makes a handle with a pixel buffer of its own and no loader. Null means that the size does not
// fit or memory ran out. Nothing here writes the pixels; that is left to the caller.
ImageHandle* CreateImageHandle(int32_t width, int32_t height) {
  if (!BitmapSizeFits(width, height)) return nullptr;
  auto* h = static_cast<ImageHandle*>(OSAlloc(sizeof(ImageHandle), 1));
  if (h == nullptr) return nullptr;
  h->pixels = static_cast<uint32_t*>(OSAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
  if (h->pixels == nullptr) {
    OSFree(h);
    return nullptr;
  }
  h->owns_pixels = 1;
  h->references = 1;
  return h;
}

ImageHandle* CreateCustomImageHandle(void* loader_handle, ImageGetFn get_image, ImageFreeFn free_image,
                                     ImageTransformFn transform_image, int32_t foreign) {
  auto* h = static_cast<ImageHandle*>(OSAlloc(sizeof(ImageHandle), 1));
  if (h == nullptr) return nullptr;
  h->loader_handle = loader_handle;
  // Tells this handle from an inbuilt one: without it, ReleaseImageHandle would take loader_handle
  // for a LoadedImage.
  h->custom.present = 1;
  h->custom.foreign = foreign;
  h->custom.GetImage = get_image;
  h->custom.FreeImage = free_image;
  h->custom.TransformImage = transform_image;
  h->references = 1;
  return h;
}

void RetainImageHandle(ImageHandle* h) {
  if (h != nullptr) ++h->references;
}

// Every path that took a reference has to end here once. Only the last call frees, and it goes to
// the source first, because the block being freed holds the loader and its callbacks.
void ReleaseImageHandle(ImageHandle* h) {
  if (h == nullptr || --h->references > 0) return;
  if (h->loader_handle != nullptr) {
    if (h->loader != nullptr) {
      if (PluginFunction free_image = ExportOf(h->loader, kFreeImageOffset))
        CallPlugin1(h->loader, free_image, reinterpret_cast<long>(h->loader_handle));
    } else if (h->custom.present) {
      if (h->custom.FreeImage != nullptr) {
        if (h->custom.foreign)
          CallForeignFunction(reinterpret_cast<void*>(h->custom.FreeImage), 1, h->loader_handle);
        else
          h->custom.FreeImage(h->loader_handle);
      }
    } else {
      FreeImageObject(static_cast<LoadedImage*>(h->loader_handle));
    }
  }
  // Pixels that came from a loader went with its handle above; only a buffer from
  // CreateImageHandle is freed here. The scaled copy is the handle's own in any case.
  if (h->owns_pixels) OSFree(h->pixels);
  OSFree(h->scaled_pixels);
  OSFree(h);
}

// A scaled copy takes precedence. A custom handle answers null, since its pixels are fetched
// through TransformImageHandle and not stored.
uint32_t* GetImageHandlePixels(const ImageHandle* h) {
  if (h == nullptr) return nullptr;
  return h->scaled_pixels != nullptr ? h->scaled_pixels : h->pixels;
}

void GetImageHandleSize(const ImageHandle* h, int32_t* width, int32_t* height) {
  if (width != nullptr) *width = h != nullptr ? h->source_width : 0;
  if (height != nullptr) *height = h != nullptr ? h->source_height : 0;
}

int32_t ImageHandleOwnsPixels(const ImageHandle* h) { return h != nullptr ? h->owns_pixels : 0; }

uint32_t* ExpendableImageHandlePixels(const ImageHandle* h) {
  // With a second holder the memory could still be read later, so nothing is expendable.
  if (h == nullptr || h->references != 1) return nullptr;
  if (h->scaled_pixels != nullptr) return h->scaled_pixels;
  // The inbuilt decoder's pixels qualify only while the handle still shows that image's own
  // buffer.
  const bool decoded_here = h->loader == nullptr && !h->custom.present && h->loader_handle != nullptr &&
                            h->pixels == GetLoadedImagePixels(static_cast<const LoadedImage*>(h->loader_handle));
  return decoded_here || h->owns_pixels ? h->pixels : nullptr;
}

// Works in two steps: the loader is told the matrix, offset and size, and GetImage then delivers
// the picture rendered that way. Handles of the inbuilt decoder or with a plain buffer cannot do
// this and get ERR_TFIMAGE, as does a loader that answers 0.
int32_t TransformImageHandle(VMState* L, ImageHandle* h, const double matrix[4], double x, double y, int32_t width,
                             int32_t height, const uint32_t* background, uint32_t** out_pixels,
                             BitmapHandle** out_bitmap, int32_t* out_has_alpha, BitmapHandle** out_alpha,
                             int32_t* out_row_length) {
  if (h == nullptr || width < 1 || height < 1) return ERR_TFIMAGE;
  ImageTransform transform{matrix[0], matrix[1], matrix[2], matrix[3], x, y};
  int32_t accepted = 0;
  if (h->loader != nullptr) {
    PluginFunction fn = ExportOf(h->loader, kTransformImageOffset);
    // GetImage is checked before the transform runs, since a transformed picture that cannot be
    // fetched is of no use.
    if (fn == nullptr || ExportOf(h->loader, kGetImageOffset) == nullptr) return ERR_TFIMAGE;
    accepted = static_cast<int32_t>(CallPlugin4(h->loader, fn, reinterpret_cast<long>(h->loader_handle),
                                                reinterpret_cast<long>(&transform), width, height));
  } else if (h->custom.present && h->custom.TransformImage != nullptr && h->custom.GetImage != nullptr) {
    if (h->custom.foreign)
      accepted = static_cast<int32_t>(CallForeignFunction(reinterpret_cast<void*>(h->custom.TransformImage), 4,
                                                          h->loader_handle, &transform, width, height));
    else
      accepted = h->custom.TransformImage(h->loader_handle, &transform, width, height);
  } else {
    return ERR_TFIMAGE;
  }
  if (accepted == 0) return ERR_TFIMAGE;

  // The width of the new rendering is the requested one, so a row length of 0 stands for it and a
  // shorter row is refused.
  ImageLoadInfo record{};
  uint32_t* pixels = CallGetImage(h, &record);
  const int32_t row_length = record.row_length != 0 ? record.row_length : width;
  if (pixels == nullptr || row_length < width) return ERR_TFIMAGE;
  // The pixels stay the loader's, so the caller must not free them. The bitmap and alpha outputs
  // are not written on this path.
  if (out_pixels != nullptr) {
    *out_pixels = pixels;
    if (out_row_length != nullptr) *out_row_length = row_length;
    return 0;
  }

  BitmapHandle* alpha = nullptr;
  // Alpha is made before the bitmap, so a failing maker leaves just this one to delete.
  if (record.alpha) {
    alpha = AlphaChannelFromARGB(pixels, width, height, row_length);
    if (alpha == nullptr) return StoppedOr(ERR_ALLOCALPHA);
  }
  BitmapHandle* bitmap = nullptr;
  const int32_t code = g_bgpic_maker != nullptr
                           ? g_bgpic_maker(L, pixels, width, height, row_length, background, &bitmap)
                           : ERR_TFIMAGE;
  if (code != 0) {
    DeleteAlphaBitmap(alpha);
    return code;
  }
  // A result the caller gave no slot for is deleted here, as nobody else would hold it.
  if (out_bitmap != nullptr) *out_bitmap = bitmap;
  else DeleteBitmap(bitmap);
  if (out_has_alpha != nullptr) *out_has_alpha = alpha != nullptr;
  if (out_alpha != nullptr) *out_alpha = alpha;
  else DeleteAlphaBitmap(alpha);
  if (out_row_length != nullptr) *out_row_length = row_length;
  return 0;
}

}  // namespace ov
