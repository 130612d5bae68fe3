#include "graphics/codecs/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/bitmap.h"
#include "graphics/codecs/codec_support.h"
#include "graphics/row_bands.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// The filler byte of each pixel word cleared, four words a step: the
// compiler leaves a loop of unknown length scalar at this optimisation
// level, and a scalar pass costs a tenth of the whole decode.
void ClearFillerBytes(uint32_t* words, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= n; x += 4) {
    auto* p = reinterpret_cast<__m128i*>(words + x);
    _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), keep));
  }
#endif
  for (; x < n; ++x) words[x] &= 0x00FFFFFFu;
}

constexpr size_t kBufferSize = 4096;
// Large reads: each refill is a call through the stream (and for files
// through the file layer), which at 4 KiB costs a few per cent of a decode.
constexpr size_t kInputBufferSize = 64 * 1024;

// libjpeg's fatal errors long-jump here; no library message reaches the user.
struct JPEGErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JPEGErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->jump, 1);
}
void JPEGEmitMessage(j_common_ptr, int) {}
void JPEGOutputMessage(j_common_ptr) {}
void JPEGFormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void JPEGResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

// The library reports its progress while it reads a picture's data and
// between scanlines: a stop of the user ends the decode there, as an error
// does.
void JPEGProgress(j_common_ptr cinfo) {
  if (UserStopped()) cinfo->err->error_exit(cinfo);
}

void SetUpErrorManager(JPEGErrorManager& err) {
  std::memset(&err.pub, 0, sizeof err.pub);
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JPEGErrorExit;
  err.pub.emit_message = JPEGEmitMessage;
  err.pub.output_message = JPEGOutputMessage;
  err.pub.format_message = JPEGFormatMessage;
  err.pub.reset_error_mgr = JPEGResetErrorManager;
}

struct JPEGSource {
  jpeg_source_mgr pub;
  ImageStream* stream;
  JOCTET* buffer;
  bool start_of_file;
  // Pictures already in memory are read in place: the first fill hands the
  // library all of it, and any later fill finds the end.
  const uint8_t* memory;
  size_t memory_size;
};

void JPEGInitSource(j_decompress_ptr cinfo) { reinterpret_cast<JPEGSource*>(cinfo->src)->start_of_file = true; }

boolean JPEGFillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JPEGSource*>(cinfo->src);
  if (src->memory != nullptr && src->memory_size > 0) {
    src->pub.next_input_byte = src->memory;
    src->pub.bytes_in_buffer = src->memory_size;
    src->memory_size = 0;
    src->start_of_file = false;
    return TRUE;
  }
  size_t n = src->memory != nullptr ? 0 : src->stream->Read(src->buffer, kInputBufferSize);
  if (n == 0) {
    if (src->start_of_file) {
      cinfo->err->msg_code = JERR_INPUT_EMPTY;
      cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // A stream cut short ends with an inserted end-of-image marker.
    cinfo->err->msg_code = JWRN_JPEG_EOF;
    cinfo->err->emit_message(reinterpret_cast<j_common_ptr>(cinfo), -1);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->start_of_file = false;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void JPEGSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<JPEGSource*>(cinfo->src);
  size_t n = static_cast<size_t>(count);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    JPEGFillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void JPEGTermSource(j_decompress_ptr) {}

bool IsAdobeMarker(const jpeg_saved_marker_ptr m) {
  return m->marker == JPEG_APP0 + 14 && m->data_length > 11 && std::memcmp(m->data, "Adobe", 5) == 0;
}

// The encoder's output: a block that grows as the stream needs.
struct JPEGDestination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  uint8_t* data;
  size_t capacity;
  size_t used;
  bool failed;
};

void Append(j_compress_ptr cinfo, const JOCTET* bytes, size_t n) {
  auto* dest = reinterpret_cast<JPEGDestination*>(cinfo->dest);
  if (dest->used + n > dest->capacity) {
    size_t grown = dest->capacity * 2;
    if (grown < dest->used + n) grown = dest->used + n;
    auto* p = static_cast<uint8_t*>(std::realloc(dest->data, grown));
    if (!p) {
      dest->failed = true;
      cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
      cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->data = p;
    dest->capacity = grown;
  }
  std::memcpy(dest->data + dest->used, bytes, n);
  dest->used += n;
}

void JPEGInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean JPEGEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestination*>(cinfo->dest);
  Append(cinfo, dest->buffer, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void JPEGTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestination*>(cinfo->dest);
  const size_t n = kBufferSize - dest->pub.free_in_buffer;
  if (n) Append(cinfo, dest->buffer, n);
}

}  // namespace

namespace {

int32_t DecodeJPEG(ImageStream& s, std::span<const uint8_t> memory, bool size_only, int32_t* out_width,
                   int32_t* out_height, uint32_t** out_pixels) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JPEGErrorManager err;
  SetUpErrorManager(err);
  cinfo.err = &err.pub;
  void* volatile pixels = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    FreeImageBuffer(pixels);
    return UserStopped() ? ERR_USERABORT : ERR_LOADPICTURE2;
  }
  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JPEGProgress;
  cinfo.progress = &progress;
  // Large frames need large coefficient buffers: room for twice the
  // largest picture (or the cap), never unbounded.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(MaxImageBytes(), kMaxBitmapBytes) * 2);
  auto* src = static_cast<JPEGSource*>(
      (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JPEGSource)));
  src->buffer = static_cast<JOCTET*>(
      (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, kInputBufferSize));
  src->stream = &s;
  src->start_of_file = true;
  src->memory = memory.data();
  src->memory_size = memory.size();
  src->pub.init_source = JPEGInitSource;
  src->pub.fill_input_buffer = JPEGFillInputBuffer;
  src->pub.skip_input_data = JPEGSkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JPEGTermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  cinfo.src = &src->pub;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 256);
  jpeg_read_header(&cinfo, TRUE);
  if (size_only) {
    if (out_width) *out_width = static_cast<int32_t>(cinfo.image_width);
    if (out_height) *out_height = static_cast<int32_t>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  bool inverted = false;
  if (cmyk)
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
      if (IsAdobeMarker(m)) inverted = true;
  // Colour pictures come out of the library already as the picture's native
  // 0x00RRGGBB words: blue, green, red and a filler byte in memory, written
  // straight into the picture's rows. The library sets the filler to 0xFF;
  // the picture's convention for opaque pixels is 0, cleared while each batch
  // of rows is still in the cache.
#ifdef JCS_EXTENSIONS
  const bool direct = !cmyk;
#else
  const bool direct = false;
#endif
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
#ifdef JCS_EXTENSIONS
  if (direct) cinfo.out_color_space = JCS_EXT_BGRX;
#endif
  const size_t bytes = CheckedImageBytes(cinfo.image_width, cinfo.image_height, 4);
  if (!bytes) {
    jpeg_destroy_decompress(&cinfo);
    return ERR_MEM;
  }
  jpeg_start_decompress(&cinfo);
  const JDIMENSION width = cinfo.output_width;
  if (CheckedImageBytes(width, cinfo.output_height, 4) != bytes) {
    jpeg_destroy_decompress(&cinfo);
    return ERR_LOADPICTURE2;
  }
  pixels = AllocImageBuffer(bytes);
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return ERR_MEM;
  }
  if (direct) {
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION first = cinfo.output_scanline;
      const JDIMENSION want = std::min<JDIMENSION>(kBatch, cinfo.output_height - first);
      for (JDIMENSION r = 0; r < want; ++r)
        rows[r] = reinterpret_cast<JSAMPROW>(static_cast<uint32_t*>(pixels) + static_cast<size_t>(first + r) * width);
      const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, want);
      uint32_t* out = static_cast<uint32_t*>(pixels) + static_cast<size_t>(first) * width;
      const size_t n = static_cast<size_t>(got) * width;
      ClearFillerBytes(out, n);
    }
  } else {
    // One row of samples, converted while it is still in the cache.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                width * cinfo.output_components + 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
      uint32_t* out = static_cast<uint32_t*>(pixels) + static_cast<size_t>(cinfo.output_scanline) * width;
      jpeg_read_scanlines(&cinfo, row, 1);
      const JSAMPLE* p = row[0];
      if (!cmyk) {
        RGBRowToARGB(p, out, width);
      } else {
        for (JDIMENSION x = 0; x < width; x++, p += 4) {
          uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
          if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
          const uint32_t r = (255 - k) * (255 - c) / 255, g = (255 - k) * (255 - m) / 255,
                         b = (255 - k) * (255 - y) / 255;
          out[x] = (r << 16) | (g << 8) | b;
        }
      }
    }
  }
  if (out_width) *out_width = static_cast<int32_t>(width);
  if (out_height) *out_height = static_cast<int32_t>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *out_pixels = static_cast<uint32_t*>(pixels);
  return 0;
}

}  // namespace

int32_t LoadJPEG(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels) {
  return DecodeJPEG(s, {}, size_only, out_width, out_height, out_pixels);
}

int32_t LoadJPEG(const uint8_t* memory, size_t memory_size, bool size_only, int32_t* out_width,
                 int32_t* out_height, uint32_t** out_pixels) {
  MemoryImageStream s({memory, memory_size});
  // An empty picture reads as an empty stream does.
  return DecodeJPEG(s, {memory, memory_size}, size_only, out_width, out_height, out_pixels);
}

namespace {

int32_t EncodeJPEG(const JPEGSaveParams& p, uint8_t** out_data, size_t* out_size) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JPEGErrorManager err;
  SetUpErrorManager(err);
  cinfo.err = &err.pub;
  // Starts at width x height x 3 bytes and grows when the stream needs more.
  const size_t capacity = std::min<size_t>(static_cast<size_t>(p.width) * p.height * 3, size_t{64} << 20);
  uint8_t* volatile data = static_cast<uint8_t*>(std::malloc(capacity));
  JSAMPLE* volatile row = nullptr;
  JPEGDestination* volatile dest = nullptr;
  if (!data) return ERR_MEM;
  if (setjmp(err.jump)) {
    // The destination may have moved the block while growing it.
    std::free(dest ? dest->data : data);
    std::free(row);
    jpeg_destroy_compress(&cinfo);
    return ERR_MEM;
  }
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  dest = static_cast<JPEGDestination*>(
      (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JPEGDestination)));
  dest->pub.init_destination = JPEGInitDestination;
  dest->pub.empty_output_buffer = JPEGEmptyOutputBuffer;
  dest->pub.term_destination = JPEGTermDestination;
  dest->data = data;
  dest->capacity = capacity;
  dest->used = 0;
  dest->failed = false;
  cinfo.dest = &dest->pub;
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, p.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(p.width) * 3));
  if (!row) {
    std::free(dest->data);
    jpeg_destroy_compress(&cinfo);
    return ERR_MEM;
  }
  const uint8_t* src_row = reinterpret_cast<const uint8_t*>(p.pixels);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* s = src_row + static_cast<size_t>(cinfo.next_scanline) * p.row_bytes;
    JSAMPLE* d = row;
    for (int32_t x = 0; x < p.width; x++, s += 4) {
      if (p.byte_order) {
        // Bytes B, G, R, A in memory.
        *d++ = s[2], *d++ = s[1], *d++ = s[0];
      } else {
        uint32_t w;
        std::memcpy(&w, s, 4);
        *d++ = uint8_t(w >> 16), *d++ = uint8_t(w >> 8), *d++ = uint8_t(w);
      }
    }
    JSAMPROW rp = row;
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  *out_data = dest->data;
  *out_size = dest->used;
  jpeg_destroy_compress(&cinfo);
  std::free(row);
  return 0;
}

}  // namespace

void SaveJPEGToMemory(JPEGSaveParams& p) {
  p.image = nullptr;
  p.data = nullptr;
  p.size = 0;
  p.error = 0;
  if (p.width < 1 || p.height < 1 || p.width > 65500 || p.height > 65500 || !p.pixels) {
    p.error = ERR_MEM;
    return;
  }
  auto* image = static_cast<EncodedImage*>(std::calloc(1, sizeof(EncodedImage)));
  if (!image) {
    p.error = ERR_MEM;
    return;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  p.error = EncodeJPEG(p, &data, &size);
  if (p.error || size > 0xFFFFFFFFu) {
    std::free(data);
    std::free(image);
    if (!p.error) p.error = ERR_MEM;
    return;
  }
  image->data = data;
  image->size = static_cast<uint32_t>(size);
  p.image = image;
  p.data = data;
  p.size = image->size;
}

void FreeEncodedImage(EncodedImage* image) {
  if (!image) return;
  std::free(image->data);
  std::free(image);
}

}  // namespace ov
