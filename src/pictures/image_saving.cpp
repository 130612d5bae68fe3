#include "pictures/image_saving.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/bmp_codec.h"
#include "graphics/codecs/gif_writer.h"
#include "graphics/codecs/ilbm_codec.h"
#include "graphics/codecs/image_stream.h"
#include "graphics/codecs/jpeg_codec.h"
#include "graphics/codecs/png_codec.h"
#include "os/os_files.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "imaging/bitmap_scaling.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr size_t kPathSize = 1024;

// The path the system sees for a name of the file layer ("PROGDIR:" and
// "\\" resolved); empty for names that are no plain files.
std::string SystemPath(const char* name) {
  if (name == nullptr || IsChunkName(name)) return {};
  std::string path = name;
  if (path.rfind("PROGDIR:", 0) == 0) {
    char directory[kPathSize];
    GetProgramPath(directory);
    directory[GetFilePart(directory) - directory] = '\0';
    if (!AddPart(directory, name + 8, sizeof directory)) return {};
    path = directory;
  }
  char normalised[kPathSize];
  return OSNormalizePath(path.c_str(), normalised);
}

// Where a save writes: a temporary file beside a plain target (missing or a
// regular file), renamed over it by Commit; any other target (a device, a
// file served elsewhere) is written in place.
class SaveTarget {
 public:
  explicit SaveTarget(const char* target) : target_(target) {
    const std::string path = SystemPath(target);
    struct stat st{};
    const bool plain = !path.empty() && (stat(path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode));
    if (!plain) return;
    static unsigned counter = 0;
    final_ = path;
    temp_ = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;
  ~SaveTarget() {
    if (!temp_.empty() && !committed_) OSDeleteFile(temp_.c_str());
  }

  const char* WritePath() const { return temp_.empty() ? target_ : temp_.c_str(); }

  // Finishes the save with the writer's result.
  int32_t Commit(int32_t rc) {
    if (rc == 0 && !temp_.empty()) {
      if (OSRename(temp_.c_str(), final_.c_str())) committed_ = true;
      else rc = ERR_WRITEFILE;
    }
    if (rc != 0 && rc != ERR_MEM) SetErrorString(target_);
    return rc;
  }

 private:
  const char* target_;
  std::string final_;
  std::string temp_;
  bool committed_ = false;
};

int32_t WriteWithSink(const char* path, int32_t (*write)(ImageSink&, const uint32_t*, int32_t, int32_t),
                      const uint32_t* pixels, int32_t width, int32_t height) {
  auto sink = CreateImageFileForWriting(path);
  if (!sink) return ERR_WRITEFILE;
  int32_t rc = write(*sink, pixels, width, height);
  if (!sink->Close() && rc == 0) rc = ERR_CLOSEFILE;
  return rc;
}

int32_t WritePNG(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height, bool alpha) {
  return SavePNG(sink, pixels, width * 4, width, height, alpha);
}

int32_t WriteJPEG(const char* path, const uint32_t* pixels, int32_t width, int32_t height, int32_t quality) {
  auto sink = CreateImageFileForWriting(path);
  if (!sink) return ERR_WRITEFILE;
  JPEGSaveParams params;
  params.pixels = pixels;
  params.row_bytes = width * 4;
  params.width = width;
  params.height = height;
  params.quality = quality;
  SaveJPEGToMemory(params);
  if (params.error != 0) {
    FreeEncodedImage(params.image);
    sink->Close();
    return params.error;
  }
  const bool written = sink->WriteAll(params.data, params.size);
  FreeEncodedImage(params.image);
  const bool closed = sink->Close();
  if (!written) return ERR_WRITE;
  return closed ? 0 : ERR_CLOSEFILE;
}

// Palette indices of the picture: at most `colours` entries, the
// transparent colour (when not -1) mapped to its own index.
struct Indexed {
  std::vector<uint8_t> indices;
  uint32_t palette[256] = {};
  int32_t colours = 0;
  int32_t transparent_index = -1;
};

int32_t Quantize(const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent,
                 const SaveImageOptions& options, Indexed* out) {
  try {
    out->indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  out->colours = options.colours < 1 ? 1 : (options.colours > 256 ? 256 : options.colours);
  const int32_t key = transparent < 0 ? -1 : static_cast<int32_t>(transparent & 0xFFFFFF);
  if (!QuantizeToPalette(pixels, PIXFMT_ARGB32, 4, width, height, width, out->indices.data(), out->palette,
                         &out->colours, key, 0, options.dither, &out->transparent_index)) {
    return ERR_MEM;
  }
  if (key < 0) out->transparent_index = -1;
  return 0;
}

int32_t WriteGIF(const char* path, const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent,
                 const SaveImageOptions& options) {
  Indexed q;
  if (int32_t e = Quantize(pixels, width, height, transparent, options, &q)) return e;
  GIFWriter* writer = nullptr;
  if (int32_t e = OpenGIFWriter(path, width, height, &writer)) return e;
  const int32_t rc =
      WriteGIFFrame(writer, q.indices.data(), width, height, 0, q.palette, q.colours, q.transparent_index, false, false);
  const int32_t closed = CloseGIFWriter(writer);
  return rc != 0 ? rc : closed;
}

// An image-saver plugin with the format, or null.
const PluginInfo* FindImageSaver(int32_t format, uint32_t* flags) {
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    if (node->handle == nullptr || !(node->capabilities & PLUGINCAPS_SAVEIMAGE)) continue;
    const PluginInfo* info = node->handle->info;
    if (info == nullptr || info->disabled) continue;
    const auto* formats = static_cast<const SaverFormat*>(info->exports[PLUGINSLOT_IMAGE_SAVERS]);
    for (const SaverFormat* f = formats; f != nullptr && (f->name != nullptr || f->format_id || f->flags); ++f) {
      if (static_cast<int32_t>(f->format_id) == format) {
        *flags = f->flags;
        return info;
      }
    }
  }
  return nullptr;
}

int32_t WriteWithPlugin(const PluginInfo* info, uint32_t saver_flags, int32_t format, const char* path,
                        const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent, bool has_alpha,
                        const SaveImageOptions& options) {
  PluginImageSaveRecord record{};
  record.width = static_cast<uint32_t>(width);
  record.height = static_cast<uint32_t>(height);
  record.quality = static_cast<uint32_t>(options.quality);
  record.format = static_cast<uint32_t>(format);
  Indexed q;
  if (saver_flags & SAVERFLAG_TRUECOLOUR) {
    record.data = const_cast<uint32_t*>(pixels);
    record.bytes_per_row = static_cast<uint32_t>(width) * 4;
    if (has_alpha && (saver_flags & SAVERFLAG_ALPHA)) record.flags |= 1;
  } else {
    if (int32_t e = Quantize(pixels, width, height, transparent, options, &q)) return e;
    record.data = q.indices.data();
    record.palette = q.palette;
    record.bytes_per_row = static_cast<uint32_t>(width);
    record.indexed = 1;
    record.colours = static_cast<uint32_t>(q.colours);
    if (q.transparent_index >= 0) {
      record.transparent_index = static_cast<uint32_t>(q.transparent_index);
      record.flags |= 2;
    }
  }
  auto save = reinterpret_cast<PluginFunction>(PluginExport(info, 0x1b0));
  if (save == nullptr) return ERR_SAVEIMAGE;
  const long ok = CallPlugin2(info, save, reinterpret_cast<long>(path), reinterpret_cast<long>(&record));
  return ok != 0 ? 0 : ERR_SAVEIMAGE;
}

}  // namespace

void GetSaveImageOptions(VMState* L, int index, SaveImageOptions* options) {
  if (VMGetTop(L) != index) return;
  const int type = VMGetType(L, index);
  if (type == VT_NUMBER) {
    options->quality = NumberToInt32(VMToNumber(L, index));
  } else if (type == VT_TABLE) {
    GetTableIntField(L, index, "quality", &options->quality, nullptr);
    GetTableIntField(L, index, "colors", &options->colours, nullptr);
    GetTableIntField(L, index, "dither", &options->dither, nullptr);
  }
}

int32_t SaveImageByFormat(int32_t format, const uint32_t* pixels, int32_t width, int32_t height, const char* file,
                          int64_t transparent, bool has_alpha, const SaveImageOptions& options) {
  uint32_t saver_flags = 0;
  const PluginInfo* saver = nullptr;
  if (format < IMGFMT_BMP || format > IMGFMT_ILBM) {
    saver = FindImageSaver(format, &saver_flags);
    if (saver == nullptr) return ERR_UNKNOWNIMGOUT;
  }
  SaveTarget target(file);
  const char* path = target.WritePath();
  int32_t rc = 0;
  switch (format) {
    case IMGFMT_BMP: rc = WriteWithSink(path, SaveBMP, pixels, width, height); break;
    case IMGFMT_PNG: {
      auto sink = CreateImageFileForWriting(path);
      if (!sink) {
        rc = ERR_WRITEFILE;
        break;
      }
      rc = WritePNG(*sink, pixels, width, height, has_alpha);
      if (!sink->Close() && rc == 0) rc = ERR_CLOSEFILE;
      break;
    }
    case IMGFMT_JPEG: rc = WriteJPEG(path, pixels, width, height, options.quality); break;
    case IMGFMT_GIF: rc = WriteGIF(path, pixels, width, height, transparent, options); break;
    case IMGFMT_ILBM: rc = WriteWithSink(path, SaveILBM, pixels, width, height); break;
    default:
      rc = WriteWithPlugin(saver, saver_flags, format, path, pixels, width, height, transparent, has_alpha, options);
      break;
  }
  return target.Commit(rc);
}

int32_t SaveBitmapToImageFile(int32_t format, const BitmapHandle* bitmap, int32_t width, int32_t height,
                              const char* file, const BitmapHandle* mask, int64_t transparent,
                              const BitmapHandle* alpha, const SaveImageOptions& options, bool video) {
  uint32_t* pixels = nullptr;
  if (video) {
    uintptr_t word = 0;
    if (ReadBitmapARGB(bitmap, 0, 0, width, height, &word, &pixels) != 0) pixels = nullptr;
  } else {
    pixels = ReadBitmapToARGBMasked(bitmap, 0, 0, width, height, mask, alpha, transparent, false, 0);
  }
  if (pixels == nullptr) return ERR_MEM;
  const int32_t rc =
      SaveImageByFormat(format, pixels, width, height, file, transparent, alpha != nullptr, options);
  OSFree(pixels);
  return rc;
}

int32_t SavePNGFile(const char* file, const uint32_t* pixels, int32_t width, int32_t height, bool has_alpha) {
  return SaveImageByFormat(IMGFMT_PNG, pixels, width, height, file, -1, has_alpha, SaveImageOptions{});
}

}  // namespace ov
