/*
 * Decodes PNG streams into 32-bit words and writes such words as PNG, leaving parsing and
 * compression to libpng. Each call keeps its stream or sink and its jump point in a local
 * PNGContext, which libpng hands back to the callbacks. An error in a callback or in libpng itself
 * lands in the setjmp block of LoadPNG or SavePNG, which frees what was built and picks the error
 * code. The jump point must therefore be set before the first read or write call. The file
 * overload of SavePNG wraps the sink overload and adds opening, closing and the error text.
 */
#include "graphics/codecs/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "graphics/codecs/codec_support.h"
#include "graphics/row_bands.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// libpng reports errors by calling back; the handler long-jumps to the
// caller's jump point. Nothing between setjmp and the jump owns a destructor.
struct PNGContext {
  std::jmp_buf jump;
  ImageStream* in = nullptr;
  ImageSink* out = nullptr;
  // Set just before png_error so that the jump block can tell a refused write (ERR_WRITE) from
  // other libpng failures, which SavePNG reports as ERR_MEM.
  bool write_failed = false;
};

[[noreturn]] void PNGErrorHandler(png_structp png, png_const_charp) {
  auto* ctx = static_cast<PNGContext*>(png_get_error_ptr(png));
  std::longjmp(ctx->jump, 1);
}

void PNGWarningHandler(png_structp, png_const_charp) {}

void PNGRead(png_structp png, png_bytep data, size_t length) {
  auto* ctx = static_cast<PNGContext*>(png_get_io_ptr(png));
  if (ctx->in->Read(data, length) != length) png_error(png, "Read error!");
}

void PNGWrite(png_structp png, png_bytep data, size_t length) {
  auto* ctx = static_cast<PNGContext*>(png_get_io_ptr(png));
  if (!ctx->out->WriteAll(data, length)) {
    ctx->write_failed = true;
    png_error(png, "Write error!");
  }
}

// Given explicitly because with a null flush function libpng falls back to one that treats the io
// pointer as a FILE, and here it is a PNGContext.
void PNGFlush(png_structp) {}

}  // namespace

// A full decode sets its results only after png_read_end has succeeded, so a stream that breaks
// off behind the last row still yields ERR_LOADPICTURE2 and no pixels.
void LoadPNG(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels,
             int32_t* out_has_alpha, int32_t* out_error) {
  *out_error = 0;
  PNGContext ctx;
  ctx.in = &s;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PNGErrorHandler, PNGWarningHandler);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_infop end_info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || !end_info) {
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, end_info ? &end_info : nullptr);
    *out_error = ERR_MEM;
    return;
  }
  // Both are assigned after setjmp; without volatile their values would be indeterminate after the
  // jump and the cleanup could free a wrong address.
  void* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(ctx.jump)) {
    png_destroy_read_struct(&png, &info, &end_info);
    FreeImageBuffer(pixels);
    FreeImageBuffer(rows);
    *out_error = ERR_LOADPICTURE2;
    return;
  }
  png_set_read_fn(png, &ctx, PNGRead);
  png_read_info(png, info);
  png_uint_32 width, height;
  int depth, colour_type, interlace;
  png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
  // The transforms requested here bring palette, low-depth grey and 16-bit pictures to 8-bit RGB,
  // with alpha where the file has any. A 2-bit grey sample of 2 becomes 170, and a 16-bit 0xABCD
  // is cut to 0xAB.
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  const bool has_alpha = trns || (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
  if (size_only) {
    if (out_width) *out_width = static_cast<int32_t>(width);
    if (out_height) *out_height = static_cast<int32_t>(height);
    if (out_has_alpha) *out_has_alpha = has_alpha ? 1 : 0;
    png_destroy_read_struct(&png, &info, &end_info);
    return;
  }
  // Interlaced pictures are read pass by pass straight into the picture, as
  // B, G, R, A bytes (the word 0xAARRGGBB on this host; opaque pictures get a
  // 0 filler). Plain ones arrive row by row as R, G, B(, A) and are converted
  // while the row is still in the cache, which is faster than the library's
  // own byte shuffling.
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  if (interlaced) {
    png_set_bgr(png);
    if (!has_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  // Gives 7 for an Adam7 picture and 1 for a plain one. It has to precede png_read_update_info,
  // which settles the row layout that png_get_rowbytes then reports.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t bytes = CheckedImageBytes(width, height, 4);
  const size_t channels = has_alpha ? 4 : 3;
  const size_t row_bytes = png_get_rowbytes(png, info);
  // The buffers rely on this layout, so any other is refused: an opaque picture 100 pixels wide
  // must give 300 bytes a row when plain, but 400 when interlaced because of the filler.
  if (!bytes || row_bytes != static_cast<size_t>(width) * (interlaced ? 4 : channels)) {
    png_destroy_read_struct(&png, &info, &end_info);
    *out_error = bytes ? ERR_LOADPICTURE2 : ERR_MEM;
    return;
  }
  pixels = AllocImageBuffer(bytes);
  // One pointer with two uses: a table of row addresses for interlaced pictures, a single byte row
  // for plain ones.
  rows = static_cast<png_bytep*>(AllocImageBuffer(interlaced ? sizeof(png_bytep) * height : row_bytes + 4));
  if (!pixels || !rows) {
    png_destroy_read_struct(&png, &info, &end_info);
    FreeImageBuffer(pixels);
    FreeImageBuffer(rows);
    *out_error = ERR_MEM;
    return;
  }
  uint32_t* out = static_cast<uint32_t*>(pixels);
  // The user's stop ends a long decode between two rows.
  bool stopped = false;
  if (interlaced) {
    for (png_uint_32 y = 0; y < height; y++) rows[y] = reinterpret_cast<png_bytep>(out + static_cast<size_t>(y) * width);
    // A pass supplies only some of the pixels, so each pass must be given the same row memory,
    // still holding what earlier passes left there.
    for (int pass = 0; pass < passes && !stopped; pass++)
      for (png_uint_32 y = 0; y < height && !(stopped = UserStopped()); y++) png_read_row(png, rows[y], nullptr);
  } else {
    png_bytep row = reinterpret_cast<png_bytep>(rows);
    for (png_uint_32 y = 0; y < height && !(stopped = UserStopped()); y++, out += width) {
      png_read_row(png, row, nullptr);
      if (has_alpha)
        RGBARowToARGB(row, out, width);
      else
        RGBRowToARGB(row, out, width);
    }
  }
  if (stopped) {
    png_destroy_read_struct(&png, &info, &end_info);
    FreeImageBuffer(pixels);
    FreeImageBuffer(rows);
    *out_error = ERR_USERABORT;
    return;
  }
  png_read_end(png, end_info);
  png_destroy_read_struct(&png, &info, &end_info);
  FreeImageBuffer(rows);
  *out_pixels = static_cast<uint32_t*>(pixels);
  if (out_has_alpha) *out_has_alpha = has_alpha ? 1 : 0;
  if (out_width) *out_width = static_cast<int32_t>(width);
  if (out_height) *out_height = static_cast<int32_t>(height);
}

int32_t SavePNG(ImageSink& sink, const uint32_t* pixels, int32_t row_bytes, int32_t width, int32_t height,
                bool keep_alpha) {
  if (width < 1 || height < 1) return ERR_WRITE;
  PNGContext ctx;
  ctx.out = &sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, PNGErrorHandler, PNGWarningHandler);
  if (!png) return ERR_MEM;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return ERR_MEM;
  }
  uint8_t* volatile row = nullptr;
  if (setjmp(ctx.jump)) {
    png_destroy_write_struct(&png, &info);
    FreeImageBuffer(row);
    return ctx.write_failed ? ERR_WRITE : ERR_MEM;
  }
  png_set_write_fn(png, &ctx, PNGWrite, PNGFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               keep_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  row = static_cast<uint8_t*>(AllocImageBuffer(static_cast<size_t>(width) * 4));
  if (!row) {
    png_destroy_write_struct(&png, &info);
    return ERR_MEM;
  }
  const uint8_t* src_row = reinterpret_cast<const uint8_t*>(pixels);
  // row_bytes is signed and counts bytes, so the step is made on a byte pointer, and a negative
  // distance walks upwards through memory.
  for (int32_t y = 0; y < height; y++, src_row += row_bytes) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(src_row);
    uint8_t* d = row;
    for (int32_t x = 0; x < width; x++) {
      // Shifting makes the output independent of the host's byte order: 0x80FF4020 is written as
      // FF 40 20, followed by 80 when alpha is kept.
      const uint32_t p = src[x];
      *d++ = uint8_t(p >> 16);
      *d++ = uint8_t(p >> 8);
      *d++ = uint8_t(p);
      if (keep_alpha) *d++ = uint8_t(p >> 24);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  FreeImageBuffer(row);
  return 0;
}

void SavePNG(PNGSaveParams& p) {
  auto sink = CreateImageFileForWriting(p.file_name);
  if (!sink) {
    p.error = FileOpenWholeFailure(p.file_name);
    return;
  }
  p.error = SavePNG(*sink, p.pixels, p.row_bytes, p.width, p.height, p.keep_alpha != 0);
  // A failed Close also fails the save. After an encoding error it is not called here, so the
  // first error code is the one reported.
  if (p.error == 0 && !sink->Close()) p.error = ERR_WRITE;
  if (p.error) SetErrorString(p.file_name);
}

}  // namespace ov
