// Kernels that move pixels instead of changing colours: flips, pixelation,
// the line shifts of the wave transition and the source position of the
// water-ripple distortion. Callers lock and size all memory; nothing fails.
// Masks hold one bit per pixel (bit x is 0x80 >> (x mod 8) of byte x / 8),
// alpha channels one byte per pixel.
#pragma once

#include <cstdint>

namespace ov {

struct FlipParams {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t row_length;  // in pixels
  uint8_t* mask;       // or null
  int32_t mask_row_bytes;
  uint8_t* alpha;  // or null
  int32_t alpha_row_bytes;
  int32_t direction;        // 0 vertical (rows exchanged), otherwise horizontal (rows mirrored)
  int32_t bytes_per_pixel;  // 2 or 4; pixels of any other size stay
  uint8_t* scratch_row;     // mask row bytes long; needed for a horizontal flip with a mask
};

void FlipPixels(const FlipParams& params);

// Source and destination carry the same kind of transparency (both masks,
// both alpha channels or neither) and may be the same memory. Masks start at
// bit 0 of their rows.
struct PixelateParams {
  const void* src_pixels;
  void* dst_pixels;
  const uint8_t* src_mask;
  uint8_t* dst_mask;
  const uint8_t* src_alpha;
  uint8_t* dst_alpha;
  int32_t src_row_length;
  int32_t dst_row_length;
  int32_t src_mask_row_bytes;
  int32_t dst_mask_row_bytes;
  int32_t src_alpha_row_bytes;
  int32_t dst_alpha_row_bytes;
  int32_t width;
  int32_t height;
  int32_t block_size;
};

void PixelatePixels32(const PixelateParams& params);
void PixelatePixels16(const PixelateParams& params);

struct WaveParams {
  const void* src_pixels;
  void* dst_pixels;
  const uint8_t* src_mask;
  uint8_t* dst_mask;
  const uint8_t* src_alpha;
  uint8_t* dst_alpha;
  const double* offsets;  // line count entries
  int32_t src_row_length;
  int32_t dst_row_length;
  int32_t width;
  int32_t height;
  int32_t src_mask_row_bytes;
  int32_t dst_mask_row_bytes;
  int32_t src_alpha_row_bytes;
  int32_t dst_alpha_row_bytes;
  int32_t direction;  // 0 rows, otherwise columns
  int32_t line_count;
  int32_t end_line;
  int32_t bytes_per_pixel;  // 2 or 4
  // The destination's first line is this line of the area: a destination
  // holding only the roll's band of lines (0: it holds the whole area).
  int32_t dst_first_line;
  // Written by WaveShiftLines.
  int32_t lines_copied;
  int32_t first_line_copied;  // kNoLineCopied when none
  int32_t end_line_out;
};

inline constexpr int32_t kNoLineCopied = -100000;

// Copies a rectangle through the source mask or alpha: 1, or 0 when height < 1.
int32_t CopyRectMaskAlpha32(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y);
int32_t CopyRectMaskAlpha16(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y);

void WaveShiftLines(WaveParams& params);

// The lines WaveShiftLines would copy, found without copying anything:
// fills lines_copied, first_line_copied and end_line_out alike. With
// `sources` (line_count entries), the picture line each copied line shows,
// in order.
void WaveCountLines(WaveParams& params, int32_t* sources);

// Pixels gathered along rows: destination pixel j of every row takes
// source pixel sources[j] of the same row. A block of eight destination
// pixels whose sources all lie within 8 (or 16) neighbouring pixels, a
// `window`, takes one (or two) vector shuffles; other blocks are gathered
// pixel by pixel.
inline constexpr int32_t kGatherBlockPixels = 8;
enum GatherKind : uint8_t { GATHER_PIXELS, GATHER_WINDOW8, GATHER_WINDOW16 };
struct GatherBlock {
  int32_t window;                     // first pixel of the window
  GatherKind kind;
  uint8_t order[kGatherBlockPixels];  // each destination pixel's place in the window
};

// Plans `count` destination pixels as (count + 7) / 8 blocks; no window
// reaches beyond the source's first `sourceWidth` pixels.
void PlanRowGather(const int32_t* sources, int32_t count, int32_t sourceWidth, GatherBlock* blocks);

// How rows are gathered: pixel by pixel; in the eight-pixel blocks above
// (AVX2, or SSSE3 for 2-byte pixels); or, for 4-byte pixels with AVX-512,
// in blocks of up to sixteen pixels whose sources lie within 32.
enum class GatherPath : uint8_t { Plain, Blocks, Wide };
bool GatherPathAvailable(GatherPath path, int32_t bytesPerPixel, int32_t sourceWidth);

// Gathers `rows` rows (row lengths in pixels, 2 or 4 bytes per pixel; a
// negative length walks the rows upward) by the fastest path this
// processor has; GatherRowsUsing takes the path asked for where it can.
// Nothing is read beyond the first `sourceWidth` pixels of a row but the
// sources named.
void GatherRows(const void* source, int32_t sourceRowLength, int32_t sourceWidth, void* dest, int32_t destRowLength,
                int32_t rows, int32_t bytesPerPixel, const int32_t* sources, int32_t count);
void GatherRowsUsing(GatherPath path, const void* source, int32_t sourceRowLength, int32_t sourceWidth, void* dest,
                     int32_t destRowLength, int32_t rows, int32_t bytesPerPixel, const int32_t* sources,
                     int32_t count);

// The fields RipplePixel reads; the ripple filter keeps its own around them.
struct RippleParams {
  const double* wave_table;  // kRippleWaveEntries values, one per 0.001 of angle
  double wavelength;
  double amplitude;
  int32_t width;
  int32_t height;
  int32_t centre_x;
  int32_t centre_y;
  const int32_t* distance_cursor;  // one distance per destination pixel, in visiting order
  int32_t radius;
  int32_t result_x;
  int32_t result_y;
};

inline constexpr int32_t kRippleWaveEntries = 6284;

// Consumes one distance and stores the source position of (x, y).
void RipplePixel(double phase, int32_t x, int32_t y, RippleParams& params);

}  // namespace ov
