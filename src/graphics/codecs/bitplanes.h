// Amiga bitplane layouts, ByteRun1 and hold-and-modify decoding. Shared by
// the ILBM codec and the IFF ANIM and CDXL readers.
//
// Plane-major (up to 8 planes): plane p starts at p x row_bytes x height.
// Row-interleaved (24 planes): row y starts at y x planes x row_bytes and
// holds plane 0 .. planes-1 of that row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "graphics/codecs/image_stream.h"

namespace ov {

// Bytes of one plane row: width rounded up to 16 pixels.
inline int32_t PlaneRowBytes(int32_t width) { return ((width + 15) / 16) * 2; }

// Decodes ByteRun1 data from the stream until `out` is full; runs and
// literals that reach past its end are read whole and cut. False when the
// data ends first.
bool UnpackByteRun1(ImageStream& s, std::span<uint8_t> out);
// Packs one row with the IFF reference packer; appends to `out`.
void PackByteRun1(std::span<const uint8_t> row, std::vector<uint8_t>& out);
// Largest packed size of a row of n bytes.
inline size_t MaxByteRun1Size(size_t n) { return n + (n + 127) / 128 + 2; }

// Body readers: plane buffer of row_bytes x height x planes bytes; masking 1
// means a mask plane follows each row's planes and is dropped. Return 1, or 0
// when the data ends early or the user stops the run.
int ReadRawBody(ImageStream& s, uint8_t* planes_buf, uint32_t body_size, int32_t width, int32_t height,
                int32_t planes, int32_t masking);
int ReadByteRun1Body(ImageStream& s, uint8_t* planes_buf, uint32_t body_size, int32_t width,
                     int32_t height, int32_t planes, int32_t masking);
// ByteRun1 body of 24 row-interleaved planes.
int ReadByteRun1Body24(ImageStream& s, uint8_t* planes_buf, int32_t width, int32_t height, int32_t masking);

// Up to 8 planes: one index byte per pixel (output rows width bytes apart).
// 24 planes: one 0x00RRGGBB word per pixel, rows output_stride bytes apart.
// Other plane counts write nothing.
void PlanarToChunky(const uint8_t* planes_buf, int32_t width, int32_t height, int32_t planes,
                    int32_t row_bytes, void* output, int32_t output_stride);
// Rows first .. first + rows - 1 of up to 8 plane-major planes of the given
// height into index bytes: `output` receives row `first`, the others follow
// width bytes apart.
void PlanarRowsToChunky(const uint8_t* planes_buf, int32_t width, int32_t height, int32_t planes,
                        int32_t row_bytes, int32_t first, int32_t rows, uint8_t* output);
void ChunkyToARGB(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                  int32_t height);
// Hold-and-modify: palette has 256 entries.
void DecodeHAM6(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                int32_t height);
void DecodeHAM8(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                int32_t height);

}  // namespace ov
