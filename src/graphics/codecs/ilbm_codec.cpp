#include "graphics/codecs/ilbm_codec.h"

#include <cstring>
#include <vector>

#include "graphics/codecs/bitplanes.h"
#include "graphics/codecs/codec_support.h"
#include "graphics/row_bands.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

bool AtEnd(ImageStream& s) {
  int64_t pos = s.Tell();
  if (s.ReadByte() < 0) return true;
  s.Seek(pos);
  return false;
}

// One pass of the chunk search: slides a 4-byte window through the file.
// Stops at the id (found), at "BODY" or at the end of the file.
bool FindChunkPass(ImageStream& s, const char id[4]) {
  if (AtEnd(s) && !s.Seek(12)) return false;
  uint8_t w[4];
  if (!s.ReadExact(w, 4)) return false;
  for (;;) {
    if (std::memcmp(w, id, 4) == 0) return true;
    if (std::memcmp(w, "BODY", 4) == 0) return false;
    int c = s.ReadByte();
    if (c < 0) return false;
    std::memmove(w, w + 1, 3);
    w[3] = static_cast<uint8_t>(c);
  }
}

uint32_t PaletteWord(const uint8_t* rgb) { return (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]; }

}  // namespace

int FindILBMChunk(ImageStream& s, const char id[4]) {
  // A chunk standing before the body is found after the body was read: the
  // first pass then runs to the end and the second restarts behind the header.
  if (FindChunkPass(s, id)) return 1;
  return FindChunkPass(s, id) ? 1 : 0;
}

int32_t LoadILBM(ImageStream& s, bool size_only, uint32_t* caller_palette, int32_t pen_colour, bool colour_key,
                 bool alpha, int32_t* out_transparent, int32_t* out_width, int32_t* out_height,
                 uint32_t** out_pixels, uint32_t** out_palette) {
  if (out_palette) *out_palette = nullptr;
  uint32_t v;
  if (!FindILBMChunk(s, "BMHD") || !s.Skip(4)) return ERR_LOADPICTURE2;
  uint32_t w16, h16;
  if (!ReadBE16(s, w16) || !ReadBE16(s, h16)) return ERR_LOADPICTURE2;
  const int32_t width = static_cast<int32_t>(w16), height = static_cast<int32_t>(h16);
  if (size_only) {
    if (out_width) *out_width = width;
    if (out_height) *out_height = height;
    return 0;
  }
  uint8_t fields[6];
  if (!s.Skip(4) || !s.ReadExact(fields, 6)) return ERR_LOADPICTURE2;
  const int32_t planes = fields[0], masking = fields[1], compression = fields[2];
  const uint32_t transparent_index = LoadBE16(fields + 4);

  bool ehb = false, ham = false;
  if (planes <= 23 && FindILBMChunk(s, "CAMG")) {
    if (s.Skip(4) && ReadBE32(s, v)) {
      ehb = (v & 0x80) != 0;
      ham = (v & 0x800) != 0;
    }
  }
  const bool ham8 = ham && planes > 6;
  // 9-23 planes and more than 24 carry no colour rule; never hand them out.
  if (planes < 1 || (planes > 8 && planes != 24)) return ERR_LOADPICTURE2;
  if (width < 1 || height < 1) return ERR_LOADPICTURE2;

  const size_t out_bytes = CheckedImageBytes(width, height, 4);
  const int32_t rb = PlaneRowBytes(width);
  // 24 planes are read a row at a time into the picture; fewer stay whole
  // until the palette (which may follow them) is found, and become pixels a
  // band of rows at a time: the load holds the picture and its planes, not
  // also a byte for every pixel.
  const size_t plane_bytes =
      planes == 24 ? static_cast<size_t>(rb) * 24 : CheckedImageBytes(rb, height, static_cast<size_t>(planes));
  if (!out_bytes || !plane_bytes) return ERR_MEM;
  ImageBuffer output(out_bytes);
  if (!output) return ERR_MEM;
  if (!FindILBMChunk(s, "BODY")) return ERR_LOADPICTURE2;
  uint32_t body_size;
  if (!ReadBE32(s, body_size)) return ERR_LOADPICTURE2;
  ImageBuffer plane_buf(plane_bytes);
  if (!plane_buf) return ERR_MEM;
  uint32_t* pixels = output.get<uint32_t>();
  int32_t transparent = -1;

  if (planes == 24) {
    for (int32_t y = 0; y < height; y++) {
      if (UserStopped()) return ERR_USERABORT;
      const int ok = compression == 0 ? ReadRawBody(s, plane_buf.get(), body_size, width, 1, planes, masking)
                                      : ReadByteRun1Body24(s, plane_buf.get(), width, 1, masking);
      if (!ok) return ERR_LOADPICTURE2;
      PlanarToChunky(plane_buf.get(), width, 1, planes, rb, pixels + static_cast<size_t>(y) * width, width * 4);
    }
  } else {
    const int ok = compression == 0 ? ReadRawBody(s, plane_buf.get(), body_size, width, height, planes, masking)
                                    : ReadByteRun1Body(s, plane_buf.get(), body_size, width, height, planes, masking);
    if (!ok) return UserStopped() ? ERR_USERABORT : ERR_LOADPICTURE2;
    if (!FindILBMChunk(s, "CMAP") || !ReadBE32(s, v)) return ERR_LOADPICTURE2;
    // Entries the CMAP does not fill stay 0; more than 256 are not stored.
    uint32_t palette[256] = {};
    const uint32_t n = v / 3;
    for (uint32_t i = 0; i < n && i < 256; i++) {
      uint8_t rgb[3];
      if (!s.ReadExact(rgb, 3)) return ERR_LOADPICTURE2;
      palette[i] = PaletteWord(rgb);
    }
    if (ehb) {
      // Pixels 32-63 show the first 32 colours at half brightness.
      for (int k = 0; k < 32; k++) palette[32 + k] = (palette[k] >> 1) & 0x7F7F7F;
    }
    uint32_t* final_palette = palette;
    if (!ham) {
      if (caller_palette) {
        if (caller_palette[0] == 0xFFFFFFFFu) {
          std::memcpy(caller_palette, palette, sizeof palette);
        } else {
          int keep = 1;
          while (keep < 256 && caller_palette[keep] != 0xFFFFFFFFu) keep++;
          for (int i = keep; i < 256; i++) caller_palette[i] = palette[i];
        }
        final_palette = caller_palette;
      } else if (pen_colour == -1 && !colour_key && !alpha) {
        // no transparency asked
      } else if (planes == 1 && !alpha) {
        if (pen_colour != -1) palette[1] = static_cast<uint32_t>(pen_colour) & 0xFFFFFF;
        transparent = static_cast<int32_t>(palette[0]);
      } else if (masking == 2 || planes == 1) {
        if (colour_key || alpha) {
          uint32_t key = 0xA8A8A8;
          for (bool clash = true; clash;) {
            clash = false;
            for (uint32_t entry : palette)
              if (entry == key) { clash = true; key += 15; break; }
          }
          // The index comes from the file: only an entry of the palette can
          // take the key (no pixel can show a higher index anyway).
          if (transparent_index < 256) palette[transparent_index] = key;
          transparent = static_cast<int32_t>(key);
        }
      }
    }
    // The pixels a band of rows at a time, through one band of indices.
    const int32_t band_rows = RowsPerBand(width);
    ImageBuffer index_buf(static_cast<size_t>(width) * static_cast<size_t>(std::min(band_rows, height)));
    if (!index_buf) return ERR_MEM;
    uint8_t* band_indices = index_buf.get();
    const bool converted = ForEachRowBand(width, height, [&](int32_t y, int32_t rows) {
      PlanarRowsToChunky(plane_buf.get(), width, height, planes, rb, y, rows, band_indices);
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      if (ham) (ham8 ? DecodeHAM8 : DecodeHAM6)(band_indices, out, palette, width, rows);
      else ChunkyToARGB(band_indices, out, final_palette, width, rows);
    });
    if (!converted) return ERR_USERABORT;
    if (!ham && out_palette) {
      uint32_t* copy = static_cast<uint32_t*>(AllocImageBuffer(256 * 4));
      if (copy) std::memcpy(copy, final_palette, 256 * 4);
      *out_palette = copy;
    }
  }
  if (out_transparent) *out_transparent = transparent;
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  *out_pixels = static_cast<uint32_t*>(output.release());
  return 0;
}

int32_t SaveILBM(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height) {
  // BMHD holds 16-bit sizes; a larger picture cannot be stored faithfully.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return ERR_WRITE;
  const int32_t rb = PlaneRowBytes(width);
  std::vector<uint8_t> planes, packed;
  try {
    planes.assign(static_cast<size_t>(rb) * 24, 0);
    packed.reserve(MaxByteRun1Size(static_cast<size_t>(rb)) * 24);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint8_t header[48] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
  uint8_t* bmhd = header + 20;
  bmhd[0] = uint8_t(width >> 8), bmhd[1] = uint8_t(width);
  bmhd[2] = uint8_t(height >> 8), bmhd[3] = uint8_t(height);
  bmhd[8] = 24;   // planes
  bmhd[10] = 1;   // ByteRun1
  bmhd[14] = 1, bmhd[15] = 1;
  bmhd[16] = uint8_t(width >> 8), bmhd[17] = uint8_t(width);
  bmhd[18] = uint8_t(height >> 8), bmhd[19] = uint8_t(height);
  std::memcpy(header + 40, "BODY", 4);
  if (!sink.WriteAll(header, sizeof header)) return ERR_WRITE;

  uint64_t total = 0;
  for (int32_t y = 0; y < height; y++) {
    std::fill(planes.begin(), planes.end(), 0);
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; x++) {
      const uint32_t p = row[x];
      const uint32_t value = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      for (int plane = 0; plane < 24; plane++)
        if (value & (1u << plane)) planes[static_cast<size_t>(plane) * rb + (x >> 3)] |= mask;
    }
    packed.clear();
    for (int plane = 0; plane < 24; plane++)
      PackByteRun1({planes.data() + static_cast<size_t>(plane) * rb, static_cast<size_t>(rb)}, packed);
    if (!sink.WriteAll(packed.data(), packed.size())) return ERR_WRITE;
    total += packed.size();
  }
  if (total > 0xFFFFFFF0u) return ERR_WRITE;  // the chunk sizes are 32-bit
  if ((total & 1) && !sink.WriteByte(0)) return ERR_WRITE;
  const uint32_t even = static_cast<uint32_t>((total + 1) & ~uint64_t{1});
  if (!sink.Seek(44) || !sink.WriteBE32(static_cast<uint32_t>(total))) return ERR_WRITE;
  if (!sink.Seek(4) || !sink.WriteBE32(40 + even)) return ERR_WRITE;
  return 0;
}

int32_t SaveILBM(const char* file_name, const uint32_t* pixels, int32_t width, int32_t height) {
  auto sink = CreateImageFileForWriting(file_name);
  if (!sink) return FileOpenWholeFailure(file_name);
  int32_t rc = SaveILBM(*sink, pixels, width, height);
  if (rc == 0 && !sink->Close()) rc = ERR_WRITE;
  return rc;
}

}  // namespace ov
