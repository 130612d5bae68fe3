/*
 * Decides from a picture file's first bytes which codec gets it, and returns either its size facts
 * or its decoded pixels. LoadImageFile drives the work: a size query first asks GetImageInfo,
 * which looks only at headers, and goes on to the codecs in size-only mode when that fails.
 * SniffImageFormat picks the codec, and a failed decode passes to the native loader if the loader
 * string admits it. The steps share one stream, rewound or reopened before a new reader starts,
 * and a decoder's buffers are either handed to the caller or freed.
 */
#include "graphics/codecs/image_loader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "graphics/codecs/bmp_codec.h"
#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/ilbm_codec.h"
#include "graphics/codecs/jpeg_codec.h"
#include "graphics/codecs/png_codec.h"
#include "graphics/row_bands.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer_adapters.h"

namespace ov {
namespace {

// GetImageInfo looks for "BMHD", "IHDR" and the GIF extensions only within this many bytes. The
// limit of 999 in GIFTransparentPen depends on it too.
constexpr size_t kInfoBufferSize = 1024;

// The platform's own picture loader. This platform has none: it declines
// every file without writing anything.
int32_t NativeLoadImage(ImageStream*, const char*, const char*, bool, uint32_t*, int32_t, bool, void**,
                        uint32_t**, int32_t*, int32_t*, int32_t*, int32_t*) {
  return ERR_LOADPICTURE2;
}
uint32_t* NativeGetImagePixels(void*) { return nullptr; }
void NativeFreeImage(void*) {}

// First position of a 4-byte id at 0..last_start in the buffer, or -1.
int FindId(const uint8_t* buf, int last_start, const char* id) {
  // last_start is inclusive, so the caller must leave room behind it for the id and for every
  // field it reads after the id.
  for (int p = 0; p <= last_start; p++)
    if (std::memcmp(buf + p, id, 4) == 0) return p;
  return -1;
}

// Walks the segments until a frame header gives the size. Offset 4 is the length field of the
// first segment, behind the start marker and that segment's own marker. A length counts its own
// two bytes, so a first segment of length 16 is left by skipping 14, which lands on offset 20.
int32_t JPEGInfo(ImageStream& s, int32_t* w, int32_t* h, int32_t* alpha) {
  if (!s.Seek(4)) return ERR_LOADPICTURE2;
  for (;;) {
    uint32_t length;
    // A length below 2 would not move the walk forward.
    if (!ReadBE16(s, length) || length < 2 || !s.Skip(length - 2)) return ERR_LOADPICTURE2;
    int m;
    // Finds the next marker. 0xFF may be repeated as padding, and 0xFF 0x00 stands for a data
    // byte, so the search goes on after it.
    for (;;) {
      int c;
      do {
        c = s.ReadByte();
        if (c < 0) return ERR_LOADPICTURE2;
      } while (c != 0xFF);
      do m = s.ReadByte();
      while (m == 0xFF);
      if (m < 0) return ERR_LOADPICTURE2;
      if (m != 0x00) break;
    }
    // Frame headers carry the size; 0xC4 and 0xCC lie in the same range but introduce coding
    // tables. Skip(3) passes the length and the sample precision, and the height is stored before
    // the width.
    if ((m >= 0xC0 && m <= 0xCE && m != 0xC4 && m != 0xCC) || m == 0xDE) {
      uint32_t hh, ww;
      if (!s.Skip(3) || !ReadBE16(s, hh) || !ReadBE16(s, ww)) return ERR_LOADPICTURE2;
      *w = static_cast<int32_t>(ww);
      *h = static_cast<int32_t>(hh);
      *alpha = 0;
      return 0;
    }
  }
}

// Whether a palette PNG carries a "tRNS" chunk. Lengths are unsigned and the
// walk ends at "IEND" or at the end of the file.
bool PNGHasTRNS(ImageStream& s) {
  if (!s.Seek(8)) return false;
  for (;;) {
    uint32_t length;
    uint8_t type[4];
    if (!ReadBE32(s, length) || !s.ReadExact(type, 4)) return false;
    if (std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "tRNS", 4) == 0) return true;
    // The extra 4 bytes are the chunk's checksum. The sum is made in 64 bits because a length of
    // 0xFFFFFFFF would wrap to 3 in 32 bits.
    if (!s.Skip(int64_t{length} + 4)) return false;
  }
}

// Reads the first image directory only. Each entry is 12 bytes: tag, type, a count that is
// skipped, and a 4-byte value field. A 16-bit value fills the first two bytes of that field in
// either byte order, so the other two are skipped to reach the next entry.
int32_t TIFFInfo(ImageStream& s, bool big_endian, int32_t* w, int32_t* h, int32_t* alpha) {
  auto read16 = [&](uint32_t& v) { return big_endian ? ReadBE16(s, v) : ReadLE16(s, v); };
  auto read32 = [&](uint32_t& v) { return big_endian ? ReadBE32(s, v) : ReadLE32(s, v); };
  uint32_t offset, count;
  if (!s.Seek(4) || !read32(offset) || !s.Seek(offset) || !read16(count) || count == 0) return ERR_LOADPICTURE2;
  int64_t width = -1, height = -1;
  uint32_t photometric = 0, samples = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t tag, type, value;
    if (!read16(tag) || !read16(type) || !s.Skip(4)) return ERR_LOADPICTURE2;
    // 32-bit values (type LONG) are read whole in either byte order.
    if (type == 4) {
      if (!read32(value)) return ERR_LOADPICTURE2;
    } else if (!read16(value) || !s.Skip(2)) {
      return ERR_LOADPICTURE2;
    }
    switch (tag) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 262: photometric = value; break;
      case 277: samples = value; break;
      default: break;
    }
  }
  // A missing size tag leaves -1 and fails here as a stored 0 does. The 64-bit variables keep a
  // value above INT32_MAX from looking negative.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return ERR_LOADPICTURE2;
  *w = static_cast<int32_t>(width);
  *h = static_cast<int32_t>(height);
  *alpha = (photometric == 2 && samples == 4) ? 1 : 0;
  return 0;
}

// Stores the transparency flag, 1 or 0, and not the colour's index; *pen stays as it was when no
// graphic control extension turns up.
void GIFTransparentPen(const uint8_t* buf, int32_t* pen) {
  size_t p = 13;
  if (buf[10] & 0x80) {
    // The global colour table follows the 13 header bytes and has 2 << n entries of 3 bytes: n = 7
    // gives 256 entries or 768 bytes, so the blocks start at 781.
    p = 13 + 3 * (size_t{2} << (buf[10] & 7));
    if (p >= 800) return;
  }
  // With p at most 999, the reads up to p + 3 stay inside the 1024-byte buffer.
  while (p <= 999 && buf[p] == 0x21) {
    if (buf[p + 1] == 0xF9 && buf[p + 2] > 3) {
      *pen = buf[p + 3] & 1;
      return;
    }
    // Any other extension is stepped over: two id bytes, then sub-blocks of a length byte and that
    // many data bytes, ended by a length of 0. A jump may carry p past the buffer, but both loops
    // test p before they read.
    p += 2;
    while (p <= 999 && buf[p] != 0) p += buf[p] + 1;
    p++;
  }
}

}  // namespace

ImageFormat SniffImageFormat(const uint8_t* b, size_t n) {
  // The zero-filled copy lets each comparison run at full length on a short file; b may be null
  // when n is 0.
  uint8_t head[64] = {};
  if (n) std::memcpy(head, b, n < 64 ? n : 64);
  if (!std::memcmp(head, "FORM", 4) && !std::memcmp(head + 8, "ILBM", 4)) return IMAGE_ILBM;
  // Offset 6 is where the first segment's content begins. A JPEG with another tag there gives
  // IMAGE_UNKNOWN.
  if (head[0] == 0xFF && head[1] == 0xD8 &&
      (!std::memcmp(head + 6, "JFIF", 4) || !std::memcmp(head + 6, "Exif", 4) || !std::memcmp(head + 6, "Lavc", 4)))
    return IMAGE_JPEG;
  if (head[0] == 0x89 && !std::memcmp(head + 1, "PNG", 3)) return IMAGE_PNG;
  if (head[0] == 'B' && head[1] == 'M') return IMAGE_BMP;
  if (!std::memcmp(head, "GIF87a", 6) || !std::memcmp(head, "GIF89a", 6)) return IMAGE_GIF;
  return IMAGE_UNKNOWN;
}

// TIFF is recognised here but not by SniffImageFormat, so such a file can answer its size although
// no inbuilt codec decodes it.
int32_t GetImageInfo(ImageStream& s, int32_t* out_width, int32_t* out_height, int32_t* out_has_alpha,
                     int32_t* has_transparent_pen) {
  // Bytes that a short file does not supply stay 0, which is why the count from Read is not
  // needed.
  uint8_t buf[kInfoBufferSize] = {};
  s.Read(buf, kInfoBufferSize);
  int32_t w = 0, h = 0, alpha = 0;
  int32_t rc = ERR_LOADPICTURE2;
  if (!std::memcmp(buf, "FORM", 4) && !std::memcmp(buf + 8, "ILBM", 4)) {
    // The fields read behind "BMHD" must lie inside the buffer.
    int p = FindId(buf, kInfoBufferSize - 18, "BMHD");
    if (p < 0) return ERR_LOADPICTURE2;
    // The 4-byte chunk length lies between the id and the width. The byte at p + 17 is the masking
    // field, where 2 means a transparent colour.
    w = static_cast<int32_t>(LoadBE16(buf + p + 8));
    h = static_cast<int32_t>(LoadBE16(buf + p + 10));
    if (has_transparent_pen) *has_transparent_pen = buf[p + 17] == 2 ? 1 : 0;
    rc = 0;
  } else if (buf[0] == 0xFF && buf[1] == 0xD8 &&
             (!std::memcmp(buf + 6, "JFIF", 4) || !std::memcmp(buf + 6, "Exif", 4) ||
              !std::memcmp(buf + 6, "Lavc", 4))) {
    rc = JPEGInfo(s, &w, &h, &alpha);
  } else if (buf[0] == 0x89 && !std::memcmp(buf + 1, "PNG", 3)) {
    // A start of at most 1010 puts the colour type, at p + 13, no further than byte 1023. PNG
    // stores the chunk length before the id, so the width follows at p + 4.
    int p = FindId(buf, kInfoBufferSize - 14, "IHDR");
    if (p < 0) return ERR_LOADPICTURE2;
    const uint32_t pw = LoadBE32(buf + p + 4), ph = LoadBE32(buf + p + 8);
    if (pw > INT32_MAX || ph > INT32_MAX) return ERR_LOADPICTURE2;
    w = static_cast<int32_t>(pw);
    h = static_cast<int32_t>(ph);
    const uint8_t type = buf[p + 13];
    // Types 4 and 6 have an alpha channel; only a palette picture, type 3, costs a walk through
    // the chunks.
    alpha = (type == 4 || type == 6) ? 1 : (type == 3 && PNGHasTRNS(s)) ? 1 : 0;
    rc = 0;
  } else if (buf[0] == 'B' && buf[1] == 'M') {
    // The reader's own header, so that a file it refuses as damaged answers
    // no size either.
    int32_t stored = 0;
    if (!s.Seek(0) || LoadBMP(s, true, &w, &stored, nullptr) != 0 || stored == INT32_MIN) return ERR_LOADPICTURE2;
    // A negative height marks rows stored from top to bottom, so only its sign is dropped.
    // INT32_MIN was refused above because it has no positive counterpart.
    h = stored < 0 ? -stored : stored;
    rc = 0;
  } else if ((buf[0] == 'M' && buf[1] == 'M' && buf[2] == 0 && buf[3] == 0x2A) ||
             (buf[0] == 'I' && buf[1] == 'I' && buf[2] == 0x2A && buf[3] == 0)) {
    rc = TIFFInfo(s, buf[0] == 'M', &w, &h, &alpha);
  } else if (!std::memcmp(buf, "GIF87a", 6) || !std::memcmp(buf, "GIF89a", 6)) {
    w = static_cast<int32_t>(LoadLE16(buf + 6));
    h = static_cast<int32_t>(LoadLE16(buf + 8));
    if (has_transparent_pen) GIFTransparentPen(buf, has_transparent_pen);
    rc = 0;
  }
  if (rc) return rc;
  // A width or height of 0 is still a size to report; only decoding refuses
  // it. A negative one cannot be stored in a header that is intact.
  if (w < 0 || h < 0) return ERR_LOADPICTURE2;
  if (out_width) *out_width = w;
  if (out_height) *out_height = h;
  if (out_has_alpha) *out_has_alpha = alpha;
  return 0;
}

// A size query answered from the header writes size and alpha, sets out_transparent to 1 only for
// a transparent pen, and leaves the palette and loader kind alone. Any other success writes every
// value asked for. After an error, only out_image (null) and possibly out_loader_kind have been
// written.
int32_t LoadImageFile(const char* file_name, const char* loaders, const char* file_adapters,
                      uint32_t* caller_palette, int32_t pen_colour, int32_t transparency_mode,
                      LoadedImage** out_image, uint32_t** out_palette, int32_t* out_transparent,
                      int32_t* out_width, int32_t* out_height, int32_t* out_has_alpha, int32_t* out_loader_kind) {
  if (out_image) *out_image = nullptr;
  // The unique_ptr frees the object on each early return. The pixel and palette buffers are plain
  // pointers and must be freed by hand.
  std::unique_ptr<LoadedImage> image(new (std::nothrow) LoadedImage());
  if (!image) return ERR_MEM;
  const bool size_query = out_image == nullptr;
  int32_t transparent = kNoTransparentColour;
  uint32_t* palette_copy = nullptr;
  int32_t width = 0, height = 0, has_alpha = 0;
  const bool inbuilt = LoaderStringAdmits(loaders, "inbuilt") != 0;
  std::unique_ptr<ImageStream> file;
  // The GIF branch gives the stream away and leaves file null; a later call then opens the name
  // again instead of rewinding.
  auto open_file = [&]() -> bool {
    if (file) return file->Seek(0);
    file = OpenImageFileForReading(file_name, file_adapters);
    return file != nullptr;
  };

  if (size_query && inbuilt) {
    if (!open_file()) {
      SetErrorString(file_name);
      return ERR_READFILE;
    }
    int32_t pen = 0;
    if (GetImageInfo(*file, out_width, out_height, out_has_alpha, &pen) == 0) {
      if (pen && out_transparent) *out_transparent = 1;
      return 0;
    }
  }

  int32_t rc = ERR_LOADPICTURE2;
  ImageFormat format = IMAGE_UNKNOWN;
  if (inbuilt) {
    if (!open_file()) {
      SetErrorString(file_name);
      return ERR_READFILE;
    }
    uint8_t head[64] = {};
    const size_t got = file->Read(head, sizeof head);
    format = SniffImageFormat(head, got);
    // The codecs start at the file's first byte, so the sniffed bytes must be given back.
    file->Seek(0);
    if (format != IMAGE_UNKNOWN && out_loader_kind) *out_loader_kind = 0;
  }
  uint32_t* pixels = nullptr;
  switch (format) {
    case IMAGE_ILBM:
      rc = LoadILBM(*file, size_query, caller_palette, pen_colour, transparency_mode == 1, transparency_mode == 2,
                    &transparent, &width, &height, &pixels, out_palette ? &palette_copy : nullptr);
      break;
    case IMAGE_JPEG:
      rc = LoadJPEG(*file, size_query, &width, &height, &pixels);
      break;
    case IMAGE_PNG:
      LoadPNG(*file, size_query, &width, &height, &pixels, &has_alpha, &rc);
      break;
    case IMAGE_BMP:
      rc = LoadBMP(*file, size_query, &width, &height, &pixels);
      break;
    case IMAGE_GIF: {
      GIFReader* reader = OpenGIF(std::move(file), &width, &height, nullptr, size_query, true, transparency_mode == 2);
      if (!reader) {
        rc = size_query ? 0 : ERR_LOADPICTURE2;
      } else {
        int32_t transparency = 0;
        // The frame is taken before CloseGIF because its pixels are used after the reader is gone.
        pixels = TakeGIFFrame(reader, 0, &transparency);
        rc = pixels ? 0 : ERR_LOADPICTURE2;
        if (pixels && transparency) transparent = kGIFAlpha;
        CloseGIF(reader);
      }
      break;
    }
    default:
      break;
  }
  // A decoded picture has a size; a size query reports no size a header
  // that is intact cannot store, as the sniffer does not (a BMP's raw
  // fields when the sniffer refused them).
  if (rc == 0 && (size_query ? (width < 0 || height < 0) : (width < 1 || height < 1))) rc = ERR_LOADPICTURE2;

  // Buffers and results are cleared first because the native loader writes to the same variables.
  // An unrecognised format arrives here too, with rc still at its starting value.
  if (rc != 0) {
    FreeImageBuffer(pixels);
    FreeImageBuffer(palette_copy);
    pixels = nullptr;
    palette_copy = nullptr;
    transparent = kNoTransparentColour;
    // A load the user stopped answers the stop, whatever the decoder made of
    // the rows it did not read: the run ends as a user abort.
    if (UserStopped()) return ERR_USERABORT;
    // Running out of memory is final: the native loader is not tried.
    if (rc == ERR_MEM) return rc;
    if (!LoaderStringAdmits(loaders, "native")) {
      SetErrorString(file_name);
      return ERR_LOADPICTURE2;
    }
    if (!open_file()) {
      SetErrorString(file_name);
      return ERR_READFILE;
    }
    rc = NativeLoadImage(file.get(), file_name, file_adapters, size_query, caller_palette, pen_colour,
                         transparency_mode == 1, &image->native_handle, out_palette ? &palette_copy : nullptr,
                         &transparent, &width, &height, &has_alpha);
    if (rc != 0) {
      if (rc == ERR_LOADPICTURE2) SetErrorString(file_name);
      return rc;
    }
    image->format = IMAGE_NATIVE;
    if (out_loader_kind) *out_loader_kind = 1;
  } else {
    image->format = format;
    image->pixels = pixels;
  }
  file.reset();
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  if (out_has_alpha) *out_has_alpha = has_alpha;
  if (out_palette) *out_palette = palette_copy;
  if (out_transparent) *out_transparent = transparent;
  // LoadedImage has no destructor, so a size query must free any pixels itself before image goes
  // out of scope.
  if (!size_query) *out_image = image.release();
  else FreeImageBuffer(pixels);
  return 0;
}

// The format tells which field is valid. The image keeps its pixels, so the pointer must not be
// used after FreeImageObject.
uint32_t* GetLoadedImagePixels(const LoadedImage* image) {
  if (!image) return nullptr;
  return image->format == IMAGE_NATIVE ? NativeGetImagePixels(image->native_handle) : image->pixels;
}

// Accepts null. A palette returned through out_palette is not part of the image and stays with the
// caller.
void FreeImageObject(LoadedImage* image) {
  if (!image) return;
  if (image->format == IMAGE_NATIVE)
    NativeFreeImage(image->native_handle);
  else
    FreeImageBuffer(image->pixels);
  delete image;
}

}  // namespace ov
