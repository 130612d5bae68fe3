/*
 * Turns a picture held as 32-bit pixels into a file in the requested format. Formats outside the
 * inbuilt range go to the first enabled plugin that lists them, and the plugin writes to a path it
 * is handed. Inbuilt formats are encoded completely into a byte vector first, and only then does
 * SaveTarget store the bytes, so an encoding error never opens the target. Both routes end in
 * SaveTarget::Commit, which puts a temporary file in place or records the file name for the error
 * message.
 */
#include "pictures/image_saving.h"

#include <cstring>
#include <memory>
#include <new>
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
#include "os/file_replacement.h"
#include "os/os_memory.h"
#include "imaging/bitmap_scaling.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Collects an encoded picture in memory; a failed allocation shows as a
// short write, which the encoders report, and is remembered as ERR_MEM.
class BufferSink final : public ImageSink {
 public:
  // Both references must outlive the sink. EncodeInbuilt owns the vector and flag's lifetime, so
  // the results stay readable after a GIF writer has disposed of its own sink.
  BufferSink(std::vector<uint8_t>& bytes, bool& out_of_memory) : bytes_(bytes), out_of_memory_(out_of_memory) {}
  size_t Write(const void* buffer, size_t count) override {
    try {
      // Grows only when the write passes the end. Rewriting 4 bytes at offset 0 of a 100-byte
      // buffer leaves the size at 100 and the other 96 bytes untouched.
      if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      return 0;
    }
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (count) std::memcpy(bytes_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
  }
  bool Seek(int64_t offset) override {
    // Seeking to the exact end is allowed, but not past it, so a later write cannot leave a gap.
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes_.size()) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }

 private:
  std::vector<uint8_t>& bytes_;
  bool& out_of_memory_;
  size_t pos_ = 0;
};

// Where a save writes: a temporary file beside the target that replaces it
// once complete, or else the target itself, written over only once the
// picture is complete and fits (see FileReplacement).
class SaveTarget {
 public:
  // Only the pointer is kept, so the caller's file name must stay valid until Commit has returned.
  explicit SaveTarget(const char* target) : target_(target), replacement_(target, [] { return AbortFlag != 0; }) {}
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // The name a saver plugin writes to: a temporary file (with the target's
  // extension), or the target where none can be made.
  const char* PluginPath() {
    // The returned text belongs to replacement_, so it must be used while this object lives.
    const std::string& handed = replacement_.TemporaryForWriter();
    return handed.empty() ? target_ : handed.c_str();
  }

  // Stores the encoded picture: 0, ERR_WRITEFILE, ERR_WRITE or ERR_CLOSEFILE.
  int32_t Store(const std::vector<uint8_t>& bytes) {
    // With a temporary file, the bytes are written and the descriptor closed here, so a failure of
    // either is known before Commit replaces the target.
    if (replacement_.Replaces()) {
      if (!replacement_.Write(bytes)) return ERR_WRITE;
      return replacement_.CloseDescriptor() ? 0 : ERR_CLOSEFILE;
    }
    if (!replacement_.SystemPath().empty()) return replacement_.WriteInPlace(bytes);
    // A file the file layer serves.
    auto sink = CreateImageFileForWriting(target_);
    if (!sink) return FileOpenWholeFailure(target_);
    if (!sink->WriteAll(bytes.data(), bytes.size())) return ERR_WRITE;
    return sink->Close() ? 0 : ERR_CLOSEFILE;
  }

  // Finishes the save with the writer's result.
  int32_t Commit(int32_t rc) {
    // Without a temporary file there is nothing to move, and the writer's result stands. A failed
    // move becomes the result of the save.
    if (rc == 0 && !replacement_.TemporaryPath().empty()) rc = replacement_.Commit();
    // Every failure except lack of memory names the target, not the temporary file.
    if (rc != 0 && rc != ERR_MEM) SetErrorString(target_);
    return rc;
  }

 private:
  const char* target_;
  FileReplacement replacement_;
};

// The encoder makes its own memory block, which is copied to the sink and then freed on success
// and failure alike.
int32_t EncodeJPEG(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height, int32_t quality) {
  JPEGSaveParams params;
  params.pixels = pixels;
  params.row_bytes = width * 4;
  params.width = width;
  params.height = height;
  params.quality = quality;
  SaveJPEGToMemory(params);
  // The encoder's error comes first. A short write means ERR_MEM because the sink used here is
  // itself memory.
  const int32_t rc = params.error != 0 ? params.error : sink.WriteAll(params.data, params.size) ? 0 : ERR_MEM;
  FreeEncodedImage(params.image);
  return rc;
}

// Palette indices of the picture: at most `colours` entries, the
// transparent colour (when not -1) mapped to its own index.
struct Indexed {
  // One byte per pixel, with rows packed at exactly `width` bytes.
  std::vector<uint8_t> indices;
  uint32_t palette[256] = {};
  int32_t colours = 0;
  int32_t transparent_index = -1;
};

// Fills `out` with one index per pixel and the palette. Any failure of the quantizer is reported
// as ERR_MEM.
int32_t Quantize(const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent,
                 const SaveImageOptions& options, Indexed* out) {
  try {
    out->indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  // Clamps the request to what a byte index can address: 0 becomes 1, and 1000 becomes 256.
  out->colours = options.colours < 1 ? 1 : (options.colours > 256 ? 256 : options.colours);
  // The 64-bit parameter keeps -1 (no transparent colour) apart from any 32-bit colour. The top
  // byte is dropped, so 0xFF00FF00 gives the key 0x00FF00.
  const int32_t key = transparent < 0 ? -1 : static_cast<int32_t>(transparent & 0xFFFFFF);
  if (!QuantizeToPalette(pixels, PIXFMT_ARGB32, 4, width, height, width, out->indices.data(), out->palette,
                         &out->colours, key, 0, options.dither, &out->transparent_index)) {
    return ERR_MEM;
  }
  // Without a key no index may count as transparent, whatever the quantizer left there.
  if (key < 0) out->transparent_index = -1;
  return 0;
}

// Takes the sink by ownership because the writer keeps it until it is closed. If quantizing fails
// first, the sink is simply destroyed here.
int32_t EncodeGIF(std::unique_ptr<ImageSink> sink, const uint32_t* pixels, int32_t width, int32_t height,
                  int64_t transparent, const SaveImageOptions& options) {
  Indexed q;
  if (int32_t e = Quantize(pixels, width, height, transparent, options, &q)) return e;
  GIFWriter* writer = nullptr;
  if (int32_t e = OpenGIFWriter(std::move(sink), width, height, &writer)) return e;
  const int32_t rc =
      WriteGIFFrame(writer, q.indices.data(), width, height, 0, q.palette, q.colours, q.transparent_index, false, false);
  // The writer is closed even when the frame failed, since closing is what ends its use. The
  // frame's error then wins over the closing one.
  const int32_t closed = CloseGIFWriter(writer);
  return rc != 0 ? rc : closed;
}

// The picture in an inbuilt format, encoded into `bytes`.
int32_t EncodeInbuilt(int32_t format, const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent,
                      bool has_alpha, const SaveImageOptions& options, std::vector<uint8_t>& bytes) {
  bool out_of_memory = false;
  BufferSink sink(bytes, out_of_memory);
  int32_t rc = 0;
  switch (format) {
    case IMGFMT_BMP: rc = SaveBMP(sink, pixels, width, height); break;
    case IMGFMT_PNG: rc = SavePNG(sink, pixels, width * 4, width, height, has_alpha); break;
    case IMGFMT_JPEG: rc = EncodeJPEG(sink, pixels, width, height, options.quality); break;
    case IMGFMT_GIF:
      // The GIF writer needs a sink it can own, so it gets a second one on the same vector. The
      // local sink has written nothing in this case, so both start at position 0.
      rc = EncodeGIF(std::make_unique<BufferSink>(bytes, out_of_memory), pixels, width, height, transparent, options);
      break;
    // SaveByFormat admits only the formats from BMP to ILBM here, so this branch is ILBM.
    default: rc = SaveILBM(sink, pixels, width, height); break;
  }
  // Encoders see only a short write and may return some other code, so the flag overrides their
  // result.
  return out_of_memory ? ERR_MEM : rc;
}

// An image-saver plugin with the format, or null.
const PluginInfo* FindImageSaver(int32_t format, uint32_t* flags) {
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    if (node->handle == nullptr || !(node->capabilities & PLUGINCAPS_SAVEIMAGE)) continue;
    const PluginInfo* info = node->handle->info;
    if (info == nullptr || info->disabled) continue;
    const auto* formats = static_cast<const SaverFormat*>(info->exports[PLUGINSLOT_IMAGE_SAVERS]);
    // The list ends at an entry whose name, format number and flags are all zero. An entry with
    // just one of them set does not end it.
    for (const SaverFormat* f = formats; f != nullptr && (f->name != nullptr || f->format_id || f->flags); ++f) {
      // The first match in plugin list order wins, and `flags` is written only then.
      if (static_cast<int32_t>(f->format_id) == format) {
        *flags = f->flags;
        return info;
      }
    }
  }
  return nullptr;
}

// Gives the plugin either the 32-bit pixels or, when it lacks the true-colour flag, a palette
// picture. The record only borrows its buffers.
int32_t WriteWithPlugin(const PluginInfo* info, uint32_t saver_flags, int32_t format, const char* path,
                        const uint32_t* pixels, int32_t width, int32_t height, int64_t transparent, bool has_alpha,
                        const SaveImageOptions& options) {
  PluginImageSaveRecord record{};
  record.width = static_cast<uint32_t>(width);
  record.height = static_cast<uint32_t>(height);
  record.quality = static_cast<uint32_t>(options.quality);
  record.format = static_cast<uint32_t>(format);
  // Declared outside the branch because the record points into its indices and palette until the
  // plugin call has returned.
  Indexed q;
  if (saver_flags & SAVERFLAG_TRUECOLOUR) {
    record.data = const_cast<uint32_t*>(pixels);
    record.bytes_per_row = static_cast<uint32_t>(width) * 4;
    // Bit 1 is set only if the picture has alpha and the plugin accepts it.
    if (has_alpha && (saver_flags & SAVERFLAG_ALPHA)) record.flags |= 1;
  } else {
    if (int32_t e = Quantize(pixels, width, height, transparent, options, &q)) return e;
    record.data = q.indices.data();
    record.palette = q.palette;
    record.bytes_per_row = static_cast<uint32_t>(width);
    record.indexed = 1;
    record.colours = static_cast<uint32_t>(q.colours);
    // Bit 2 marks transparent_index as meaningful, since index 0 alone could not be told from an
    // unset field.
    if (q.transparent_index >= 0) {
      record.transparent_index = static_cast<uint32_t>(q.transparent_index);
      record.flags |= 2;
    }
  }
  auto save = reinterpret_cast<PluginFunction>(PluginExport(info, 0x1b0));
  if (save == nullptr) return ERR_SAVEIMAGE;
  const long ok = CallPlugin2(info, save, reinterpret_cast<long>(path), reinterpret_cast<long>(&record));
  // The plugin answers non-zero for success, the reverse of the codes used here.
  return ok != 0 ? 0 : ERR_SAVEIMAGE;
}

}  // namespace

// Arguments of other types leave the options as the caller set them. Values are not range-checked
// here: a colour count of 1000 stays until Quantize clamps it.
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

namespace {

// Looks up the plugin before creating the SaveTarget, so an unknown format returns without
// touching any file.
int32_t SaveByFormat(int32_t format, const uint32_t* pixels, int32_t width, int32_t height, const char* file,
                     int64_t transparent, bool has_alpha, const SaveImageOptions& options) {
  uint32_t saver_flags = 0;
  const PluginInfo* saver = nullptr;
  if (format < IMGFMT_BMP || format > IMGFMT_ILBM) {
    saver = FindImageSaver(format, &saver_flags);
    if (saver == nullptr) return ERR_UNKNOWNIMGOUT;
  }
  SaveTarget target(file);
  int32_t rc = 0;
  if (saver != nullptr) {
    rc = WriteWithPlugin(saver, saver_flags, format, target.PluginPath(), pixels, width, height, transparent,
                         has_alpha, options);
  } else {
    std::vector<uint8_t> bytes;
    rc = EncodeInbuilt(format, pixels, width, height, transparent, has_alpha, options, bytes);
    if (rc == 0) rc = target.Store(bytes);
  }
  return target.Commit(rc);
}

}  // namespace

// Names and the small records of a save that memory cannot hold are its
// ERR_MEM, the earlier file kept and the temporary one removed, as for the
// encoded picture itself; the callers' pixels are theirs to free.
int32_t SaveImageByFormat(int32_t format, const uint32_t* pixels, int32_t width, int32_t height, const char* file,
                          int64_t transparent, bool has_alpha, const SaveImageOptions& options) {
  try {
    return SaveByFormat(format, pixels, width, height, file, transparent, has_alpha, options);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

// Reads the bitmap into a temporary pixel array, saves it and frees it. Either kind of failed read
// is reported as ERR_MEM.
int32_t SaveBitmapToImageFile(int32_t format, const BitmapHandle* bitmap, int32_t width, int32_t height,
                              const char* file, const BitmapHandle* mask, int64_t transparent,
                              const BitmapHandle* alpha, const SaveImageOptions& options, bool video) {
  uint32_t* pixels = nullptr;
  if (video) {
    uintptr_t word = 0;
    // Resetting the pointer on failure lets the single null check below serve both branches.
    if (ReadBitmapARGB(bitmap, 0, 0, width, height, &word, &pixels) != 0) pixels = nullptr;
  } else {
    pixels = ReadBitmapToARGBMasked(bitmap, 0, 0, width, height, mask, alpha, transparent, false, 0);
  }
  if (pixels == nullptr) return ERR_MEM;
  const int32_t rc =
      SaveImageByFormat(format, pixels, width, height, file, transparent, alpha != nullptr, options);
  // Reached after failed saves too, because SaveImageByFormat turns a failed allocation into a
  // code instead of letting it escape past this call.
  OSFree(pixels);
  return rc;
}

// The -1 means no transparent colour; any transparency must come from the pixels' alpha, announced
// by has_alpha.
int32_t SavePNGFile(const char* file, const uint32_t* pixels, int32_t width, int32_t height, bool has_alpha) {
  return SaveImageByFormat(IMGFMT_PNG, pixels, width, height, file, -1, has_alpha, SaveImageOptions{});
}

}  // namespace ov
