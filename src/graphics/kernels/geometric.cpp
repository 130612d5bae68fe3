/*
 * Rearranges pixels of 4 or 2 bytes, with their masks and alpha bytes: flips in place, block
 * pixelation, a roll of rows or columns by per-line offsets, and copies that pick columns from an
 * index list. The roll decides each line in one helper shared by the function that moves lines and
 * the one that just counts them, so both report the same lines. The gather functions first plan
 * where a block's sources lie, then run the plan over tiles of rows with a kernel chosen from the
 * processor's features, the pixel size and the row width. The ripple function moves no pixels: it
 * computes one source position per call and steps through a distance table held by the caller.
 */
#include "graphics/kernels/geometric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "graphics/kernels/exact_float.h"  // first: no fused multiply-adds in this file
#include "graphics/kernels/kernel_math.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

// The stride counts elements of T, so the same body serves pixels and alpha bytes. Elements
// between width and the stride are left alone.
template <class T>
void FlipElements(T* data, int32_t width, int32_t height, int32_t stride, bool vertical) {
  if (vertical) {
    // Half the height is enough because each swap settles two rows. With height 5, rows 0 and 4
    // then 1 and 3 trade places, and row 2 stays.
    for (int32_t i = 0; i < height / 2; ++i)
      std::swap_ranges(RowAt(data, stride, 0, i), RowAt(data, stride, 0, i) + width,
                       RowAt(data, stride, 0, height - 1 - i));
    return;
  }
  for (int32_t j = 0; j < height; ++j) std::reverse(RowAt(data, stride, 0, j), RowAt(data, stride, 0, j) + width);
}

// Top to bottom, whole rows of bytes trade places, padding bits included. Left to right, bits have
// to be moved singly because the width need not be a multiple of 8.
void FlipMask(const FlipParams& p, bool vertical) {
  if (vertical) {
    for (int32_t i = 0; i < p.height / 2; ++i)
      std::swap_ranges(RowAt(p.mask, p.mask_row_bytes, 0, i), RowAt(p.mask, p.mask_row_bytes, 0, i) + p.mask_row_bytes,
                       RowAt(p.mask, p.mask_row_bytes, 0, p.height - 1 - i));
    return;
  }
  if (!p.scratch_row) return;  // the caller could not provide one
  for (int32_t j = 0; j < p.height; ++j) {
    uint8_t* row = RowAt(p.mask, p.mask_row_bytes, 0, j);
    // The row is rewritten from its own bits, so they are read from a copy; otherwise the second
    // half would pick up bits already replaced. With width 10, bit 0 takes old bit 9 and bit 9
    // takes old bit 0.
    std::memcpy(p.scratch_row, row, size_t(p.mask_row_bytes));
    for (int32_t x = 0; x < p.width; ++x) PutMaskBit(row, x, MaskBit(p.scratch_row, p.width - 1 - x));
  }
}

template <class Pixel>
void FillBlock(Pixel* dst, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h, Pixel value) {
  for (int32_t j = 0; j < h; ++j) std::fill_n(RowAt(dst, stride, x, y + j), w, value);
}

// Works bit by bit because a block may start or end inside a byte whose other bits belong to
// neighbouring blocks.
void FillMaskBlock(uint8_t* mask, int32_t row_bytes, int32_t x, int32_t y, int32_t w, int32_t h, bool on) {
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* row = RowAt(mask, row_bytes, 0, y + j);
    for (int32_t i = 0; i < w; ++i) PutMaskBit(row, x + i, on);
  }
}

// Each block takes the pixel at its top-left corner, not an average, and that pixel's mask bit or
// alpha byte decides for the whole block. Blocks do not overlap, so writing one leaves the samples
// of later blocks intact when working in place.
template <class Pixel>
void Pixelate(const PixelateParams& p) {
  if (p.width <= 0 || p.height <= 0) return;
  // A block size below 1 would never advance; it pixelates like size 1.
  const int32_t size = p.block_size < 1 ? 1 : p.block_size;
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  uint8_t alpha = 0;
  for (int32_t y = 0; y < p.height; y += size) {
    // Blocks at the bottom and right edges are cut to what remains: width 10 with size 4 gives
    // blocks 4, 4 and 2 wide.
    const int32_t h = std::min(size, p.height - y);
    for (int32_t x = 0; x < p.width; x += size) {
      const int32_t w = std::min(size, p.width - x);
      // Everything about the block is read before anything is written, so
      // source and destination may be one picture.
      const Pixel sample = *RowAt(src, p.src_row_length, x, y);
      bool visible = true;
      // A source mask takes precedence over source alpha; with neither, the block counts as
      // visible.
      if (p.src_mask) {
        visible = MaskBit(RowAt(p.src_mask, p.src_mask_row_bytes, 0, y), x);
      } else if (p.src_alpha) {
        const uint8_t a = *RowAt(p.src_alpha, p.src_alpha_row_bytes, x, y);
        visible = a != 0;
        if (visible) alpha = a;
      }
      // A hidden block keeps the destination's colours, but its mask bits or alpha bytes are still
      // written below, so it becomes hidden there too.
      if (visible) FillBlock(dst, p.dst_row_length, x, y, w, h, sample);
      if (p.dst_mask)
        FillMaskBlock(p.dst_mask, p.dst_mask_row_bytes, x, y, w, h, visible);
      else if (p.dst_alpha)
        FillBlock<uint8_t>(p.dst_alpha, p.dst_alpha_row_bytes, x, y, w, h, visible ? alpha : 0);
    }
  }
}

// Returns 0 for a height below 1 and 1 otherwise, even if the width leaves nothing to copy.
// Rectangles are not clipped, so the caller must keep both inside their buffers.
template <class Pixel>
int32_t CopyRectMaskAlpha(const WaveParams& p, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                          int32_t dst_x, int32_t dst_y) {
  if (height < 1) return 0;
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  for (int32_t j = 0; j < height; ++j) {
    const Pixel* s = RowAt(src, p.src_row_length, src_x, src_y + j);
    Pixel* d = RowAt(dst, p.dst_row_length, dst_x, dst_y + j);
    if (p.src_mask) {
      const uint8_t* sm = RowAt(p.src_mask, p.src_mask_row_bytes, 0, src_y + j);
      uint8_t* dm = p.dst_mask ? RowAt(p.dst_mask, p.dst_mask_row_bytes, 0, dst_y + j) : nullptr;
      for (int32_t i = 0; i < width; ++i) {
        const bool on = MaskBit(sm, src_x + i);
        if (on) d[i] = s[i];
        // The bit is written even when it is clear, so the destination takes over the source's
        // shape while the colours under hidden pixels stay. The alpha branch does the same with
        // zero bytes.
        if (dm) PutMaskBit(dm, dst_x + i, on);
      }
    } else if (p.src_alpha) {
      const uint8_t* sa = RowAt(p.src_alpha, p.src_alpha_row_bytes, src_x, src_y + j);
      uint8_t* da = p.dst_alpha ? RowAt(p.dst_alpha, p.dst_alpha_row_bytes, dst_x, dst_y + j) : nullptr;
      for (int32_t i = 0; i < width; ++i) {
        if (sa[i]) d[i] = s[i];
        if (da) da[i] = sa[i];
      }
    } else if (width > 0) {
      // The width test matters because a negative width converted to size_t would become a huge
      // length. memmove allows the two spans to overlap within a row.
      std::memmove(d, s, size_t(width) * sizeof(Pixel));
    }
  }
  return 1;
}

// Columns go row by row: every row takes its pixel of each column pair
// (destination, source) in turn, instead of a column at a time, which
// would touch a new cache line for every pixel.
template <class Pixel>
void CopyColumnsMaskAlpha(const WaveParams& p, const std::vector<std::pair<int32_t, int32_t>>& columns) {
  // Swapping the loops does not change the result, because a pair reads and writes the same row y.
  // Pairs keep their order within the row, so if both pictures are one, a later pair sees earlier
  // writes just as it would column by column.
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  for (int32_t y = 0; y < p.height; ++y) {
    const Pixel* s = RowAt(src, p.src_row_length, 0, y);
    Pixel* d = RowAt(dst, p.dst_row_length, 0, y);
    if (p.src_mask) {
      const uint8_t* sm = RowAt(p.src_mask, p.src_mask_row_bytes, 0, y);
      uint8_t* dm = p.dst_mask ? RowAt(p.dst_mask, p.dst_mask_row_bytes, 0, y) : nullptr;
      for (const auto& [to, from] : columns) {
        const bool on = MaskBit(sm, from);
        if (on) d[to] = s[from];
        if (dm) PutMaskBit(dm, to, on);
      }
    } else if (p.src_alpha) {
      const uint8_t* sa = RowAt(p.src_alpha, p.src_alpha_row_bytes, 0, y);
      uint8_t* da = p.dst_alpha ? RowAt(p.dst_alpha, p.dst_alpha_row_bytes, 0, y) : nullptr;
      for (const auto& [to, from] : columns) {
        if (sa[from]) d[to] = s[from];
        if (da) da[to] = sa[from];
      }
    } else {
      for (const auto& [to, from] : columns) d[to] = s[from];
    }
  }
}

}  // namespace

// Direction 0 flips top to bottom, other values left to right. The mask and alpha planes are
// handled independently of the pixel size, with their own row bytes as stride.
void FlipPixels(const FlipParams& p) {
  if (p.width <= 0 || p.height <= 0) return;
  const bool vertical = p.direction == 0;
  if (p.bytes_per_pixel == 4)
    FlipElements(static_cast<uint32_t*>(p.pixels), p.width, p.height, p.row_length, vertical);
  else if (p.bytes_per_pixel == 2)
    FlipElements(static_cast<uint16_t*>(p.pixels), p.width, p.height, p.row_length, vertical);
  if (p.mask) FlipMask(p, vertical);
  if (p.alpha) FlipElements(p.alpha, p.width, p.height, p.alpha_row_bytes, vertical);
}

void PixelatePixels32(const PixelateParams& params) { Pixelate<uint32_t>(params); }
void PixelatePixels16(const PixelateParams& params) { Pixelate<uint16_t>(params); }

int32_t CopyRectMaskAlpha32(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y) {
  return CopyRectMaskAlpha<uint32_t>(params, src_x, src_y, width, height, dst_x, dst_y);
}

int32_t CopyRectMaskAlpha16(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y) {
  return CopyRectMaskAlpha<uint16_t>(params, src_x, src_y, width, height, dst_x, dst_y);
}

namespace {

// Whether WaveShiftLines can move this picture's lines at all.
bool WaveMoves(const WaveParams& p) {
  // Columns need at least one row to copy. For rows no height test is needed here, since WaveLine
  // rejects lines outside an extent that is the height itself.
  return (p.bytes_per_pixel == 4 || p.bytes_per_pixel == 2) && (p.direction == 0 || p.height >= 1);
}

// Line i of the roll: the line it lands on and the picture line it shows;
// false when either lies outside the picture.
bool WaveLine(const WaveParams& p, double step, int64_t extent, int32_t i, int32_t* dest, int32_t* source) {
  // The last line of the roll lands on end_line: with end_line 9 and line_count 4, i from 0 to 3
  // gives 6, 7, 8, 9. The sum is done in 64 bits so extreme values cannot wrap into the picture.
  const int64_t d = int64_t(p.end_line) - p.line_count + 1 + i;
  // Computed in double so that a wild offset (or NaN) is seen to lie
  // outside the picture instead of overflowing the conversion.
  const double from = double(p.end_line) + std::trunc(p.offsets[i] / step);
  if (d < 0 || d >= extent || !(from >= 0.0 && from < double(extent))) return false;
  *dest = int32_t(d);
  *source = int32_t(from);
  return true;
}

// The angle that one line stands for, so dividing an offset by it turns radians into lines: for
// 100 lines the step is about 0.0628, and an offset of 0.5 becomes 7.96, truncated to 7. A
// line_count of 0 gives infinity, which goes unused because the line loops do not run.
double WaveStep(const WaveParams& p) { return 6.283185307179586 / p.line_count; }
int64_t WaveExtent(const WaveParams& p) { return p.direction == 0 ? p.height : p.width; }

}  // namespace

// Rows are copied as they are found, while columns are collected and copied together at the end.
// The three output fields are set even when nothing moves, with a count of 0 and kNoLineCopied as
// the first line.
void WaveShiftLines(WaveParams& p) {
  const double step = WaveStep(p);
  const bool rows = p.direction == 0;
  const int64_t extent = WaveExtent(p);
  const bool moves = WaveMoves(p);
  int32_t copied = 0;
  int32_t first = kNoLineCopied;
  std::vector<std::pair<int32_t, int32_t>> columns;
  for (int32_t i = 0; i < p.line_count; ++i) {
    int32_t dl = 0, s = 0;
    if (!moves || !WaveLine(p, step, extent, i, &dl, &s)) continue;
    const int32_t to = dl - p.dst_first_line;
    if (!rows) columns.emplace_back(to, s);
    else if (p.bytes_per_pixel == 4) CopyRectMaskAlpha32(p, 0, s, p.width, 1, 0, to);
    else CopyRectMaskAlpha16(p, 0, s, p.width, 1, 0, to);
    ++copied;
    // Landing lines rise with i, so the first one accepted is also the lowest. It is reported in
    // picture coordinates, not relative to dst_first_line.
    if (first == kNoLineCopied) first = dl;
  }
  if (!columns.empty()) {
    if (p.bytes_per_pixel == 4) CopyColumnsMaskAlpha<uint32_t>(p, columns);
    else CopyColumnsMaskAlpha<uint16_t>(p, columns);
  }
  p.lines_copied = copied;
  p.first_line_copied = first;
  p.end_line_out = p.end_line;
}

// Runs WaveShiftLines' selection without touching pixels, so a caller can learn the sources and do
// the copying by other means. The list may be null.
void WaveCountLines(WaveParams& p, int32_t* sources) {
  const double step = WaveStep(p);
  const int64_t extent = WaveExtent(p);
  int32_t copied = 0;
  int32_t first = kNoLineCopied;
  if (WaveMoves(p)) {
    for (int32_t i = 0; i < p.line_count; ++i) {
      int32_t dl = 0, s = 0;
      if (!WaveLine(p, step, extent, i, &dl, &s)) continue;
      // The list is packed: entry k belongs to the k-th accepted line, not to line k of the roll,
      // so rejected lines leave no gaps. It needs room for each accepted line, at most line_count.
      if (sources != nullptr) sources[copied] = s;
      ++copied;
      if (first == kNoLineCopied) first = dl;
    }
  }
  p.lines_copied = copied;
  p.first_line_copied = first;
  p.end_line_out = p.end_line;
}

// Sorts each run of eight destination pixels by how close together its sources lie, so a kernel
// can load a window and shuffle it. The caller provides one block entry per eight sources, rounded
// up. Sources may repeat or run in either direction.
void PlanRowGather(const int32_t* sources, int32_t count, int32_t sourceWidth, GatherBlock* blocks) {
  for (int32_t j = 0, b = 0; j < count; j += kGatherBlockPixels, ++b) {
    GatherBlock& block = blocks[b];
    block.kind = GATHER_PIXELS;
    block.window = 0;
    // A short tail stays GATHER_PIXELS, so window kinds always mean a full block and their kernels
    // need not check the count. Such a block's order bytes are left unset.
    if (count - j < kGatherBlockPixels) continue;
    const auto [lo, hi] = std::minmax_element(sources + j, sources + j + kGatherBlockPixels);
    // The smaller window is tried first because it needs a single load. With a source width of 20
    // and sources from 15 to 19, the window of 8 starts at 12, not 15, so the load ends with the
    // row and the places run from 3 to 7.
    for (const int32_t size : {8, 16}) {
      // Near the right edge the window starts further left.
      const int32_t window = std::min(*lo, sourceWidth - size);
      // A negative start means the row is narrower than the window; the second test means the
      // sources are spread too far. Failing both sizes keeps GATHER_PIXELS.
      if (window < 0 || *hi - window >= size) continue;
      block.kind = size == 8 ? GATHER_WINDOW8 : GATHER_WINDOW16;
      block.window = window;
      for (int32_t k = 0; k < kGatherBlockPixels; ++k) block.order[k] = uint8_t(sources[j + k] - window);
      break;
    }
  }
}

namespace {

// Rows are gathered a tile at a time, block by block: a block's plan is read
// once for the tile, the tile's rows are all in flight together, and the
// next tile's sources are fetched while this one is drawn (the rows lie far
// apart, and the sources of one row run against the memory order).
constexpr int32_t kGatherTileRows = 8;
// Columns are planned a piece at a time, on the stack.
constexpr int32_t kGatherPieceBlocks = 64;

// The next tile's source pixels [lo, hi] fetched ahead.
void FetchNextTile(const char* source, intptr_t rowBytes, int32_t y, int32_t rows, int32_t lo, int32_t hi,
                   int32_t bytesPerPixel) {
  // The last tile has no successor, so the count drops to zero or below and nothing is fetched.
  // With 20 rows, y = 8 fetches 4 rows ahead and y = 16 gives -4.
  const int32_t ahead = std::min(kGatherTileRows, rows - y - kGatherTileRows);
  for (int32_t r = 0; r < ahead; ++r) {
    const char* row = source + (y + kGatherTileRows + r) * rowBytes;
    // The extra 63 bytes make the 64-byte steps reach the cache line of pixel hi wherever the row
    // starts: with lo 0, hi 20 and 4-byte pixels the steps are 0, 64 and 128. Passing the row's
    // end does no harm, as a prefetch does not fault.
    for (int32_t x = lo * bytesPerPixel; x <= hi * bytesPerPixel + 63; x += 64) _mm_prefetch(row + x, _MM_HINT_T0);
  }
}

template <class Pixel>
void GatherBlockByPixels(const Pixel* s, Pixel* d, const int32_t* sources, int32_t first, int32_t end) {
  for (int32_t j = first; j < end; ++j) d[j] = s[sources[j]];
}

// Reads just the listed pixels, so unlike the block kernels it needs no source width and no
// processor feature.
template <class Pixel>
void GatherRowsPlain(const Pixel* source, int32_t sourceRowLength, Pixel* dest, int32_t destRowLength, int32_t rows,
                     const int32_t* sources, int32_t count) {
  for (int32_t y = 0; y < rows; ++y)
    GatherBlockByPixels(RowAt(source, sourceRowLength, 0, y), RowAt(dest, destRowLength, 0, y), sources, 0, count);
}

// A tile of rows through one planned block of eight pixels.
__attribute__((target("avx2"))) void GatherTileBlock32AVX2(const uint32_t* s, int32_t sourceRowLength, uint32_t* d,
                                                           int32_t destRowLength, int32_t rows,
                                                           const int32_t* sources, int32_t n,
                                                           const GatherBlock& block) {
  if (block.kind == GATHER_PIXELS) {
    // The vector store writes eight pixels and would run past the end of a short tail, so the tail
    // goes pixel by pixel.
    if (n < kGatherBlockPixels) {
      for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength)
        GatherBlockByPixels(s, d, sources, 0, n);
      return;
    }
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources));
    for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                          _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), at, 4));
    return;
  }
  // The permute expects 32-bit lane numbers, so the eight order bytes are widened once for all
  // rows of the tile.
  const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.order)));
  // Moved only now because the gather above uses positions counted from the row start, while the
  // order counts from the window.
  s += block.window;
  if (block.kind == GATHER_WINDOW8) {
    for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), order));
    return;
  }
  // Places 8-15 take the second half: bit 3 of the place moved to the sign.
  const __m256 fromHigh = _mm256_castsi256_ps(_mm256_slli_epi32(order, 28));
  for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength) {
    const auto* window = reinterpret_cast<const __m256i*>(s);
    // The permute looks at the low three bits of a place, so both halves are shuffled alike and
    // the blend picks one by the sign bit. Place 11 selects lane 3 in each half, and 11 << 28 has
    // its sign set, so the result is pixel 3 of the high half.
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(window), order);
    const __m256i high = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(window + 1), order);
    const __m256 both = _mm256_blendv_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), fromHigh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_castps_si256(both));
  }
}

__attribute__((target("ssse3"))) void GatherTileBlock16SSSE3(const uint16_t* s, int32_t sourceRowLength, uint16_t* d,
                                                             int32_t destRowLength, int32_t rows,
                                                             const int32_t* sources, int32_t n,
                                                             const GatherBlock& block) {
  // Eight 2-byte pixels fill one 16-byte register, so just the 8-pixel window can be shuffled in
  // one step; wider windows and tails are read singly.
  if (block.kind != GATHER_WINDOW8) {
    for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength)
      GatherBlockByPixels(s, d, sources, 0, n);
    return;
  }
  const __m128i lowHigh = _mm_set1_epi16(0x0100);  // the two bytes of a pixel
  const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.order));
  const __m128i twice = _mm_unpacklo_epi8(order, order);
  // The shuffle moves bytes, so each place k becomes the pair 2k and 2k + 1: the place is doubled,
  // then 1 is added to the upper byte of each pair. Place 5 becomes bytes 10 and 11.
  const __m128i bytes = _mm_add_epi8(_mm_add_epi8(twice, twice), lowHigh);
  s += block.window;
  for (int32_t r = 0; r < rows; ++r, s += sourceRowLength, d += destRowLength)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), bytes));
}

// Eight-pixel blocks (PlanRowGather's), a piece of columns and a tile of
// rows at a time.
template <class Pixel, class TileBlock>
void GatherRowsInBlocks(const Pixel* source, int32_t sourceRowLength, int32_t sourceWidth, Pixel* dest,
                        int32_t destRowLength, int32_t rows, const int32_t* sources, int32_t count,
                        TileBlock tileBlock) {
  GatherBlock blocks[kGatherPieceBlocks];
  constexpr int32_t kPiece = kGatherPieceBlocks * kGatherBlockPixels;
  // A piece is 512 columns, a multiple of the block size, so a short block can occur just at the
  // very end of the list.
  for (int32_t first = 0; first < count; first += kPiece) {
    const int32_t n = std::min(kPiece, count - first);
    const int32_t* at = sources + first;
    PlanRowGather(at, n, sourceWidth, blocks);
    // The range covers the whole piece, since the prefetch fetches the next rows for all of its
    // blocks at once.
    const auto [lo, hi] = std::minmax_element(at, at + n);
    for (int32_t y = 0; y < rows; y += kGatherTileRows) {
      const int32_t tile = std::min(kGatherTileRows, rows - y);
      FetchNextTile(reinterpret_cast<const char*>(source), intptr_t(sourceRowLength) * intptr_t(sizeof(Pixel)), y,
                    rows, *lo, *hi, int32_t(sizeof(Pixel)));
      const Pixel* s = RowAt(source, sourceRowLength, 0, y);
      // The plan and the list pointer count from the start of the piece, so the destination has to
      // be moved along by first as well.
      Pixel* d = RowAt(dest, destRowLength, first, y);
      for (int32_t j = 0, b = 0; j < n; j += kGatherBlockPixels, ++b)
        tileBlock(s, sourceRowLength, d + j, destRowLength, tile, at + j, std::min(kGatherBlockPixels, n - j),
                  blocks[b]);
    }
  }
}

// Up to sixteen destination pixels whose sources lie within 32 neighbouring
// pixels: one two-register permute of 4-byte pixels.
constexpr int32_t kWideBlockPixels = 16, kWideWindow = 32;
// The order is aligned to 64 bytes because the kernel reads it with an aligned load. Blocks vary
// in length, so each records where it starts.
struct WideGatherBlock {
  alignas(64) int32_t order[kWideBlockPixels];  // each destination pixel's place in the window
  int32_t first;                                // the block's first destination pixel
  int32_t window;                               // first pixel of the window
  uint16_t pixels;                              // the block's destination pixels, as a mask
};

// Plans blocks from `first` on, each as long as its sources fit one window,
// until the piece is full; returns the end of what was planned. Needs a
// source row at least a window wide.
int32_t PlanWideGather(const int32_t* sources, int32_t first, int32_t count, int32_t sourceWidth,
                       WideGatherBlock* blocks, int32_t* blockCount) {
  int32_t b = 0, j = first;
  for (; j < count && b < kGatherPieceBlocks; ++b) {
    WideGatherBlock& block = blocks[b];
    // Starting at one pixel guarantees that each block moves forward, even if the very next source
    // does not fit.
    int32_t lo = sources[j], hi = lo, n = 1;
    for (; n < kWideBlockPixels && j + n < count; ++n) {
      const int32_t v = sources[j + n];
      // Sources may differ by at most 31. For sources 0, 3, 6 and so on, 30 still fits and 33 does
      // not, so the block ends after 11 pixels with the mask 0x7FF.
      if (std::max(hi, v) - std::min(lo, v) >= kWideWindow) break;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    block.first = j;
    // Against the right edge the window starts further left, but never so
    // far that a source beyond the edge leaves it.
    block.window = std::min(lo, std::max(sourceWidth, hi + 1) - kWideWindow);
    block.pixels = uint16_t((1u << n) - 1);
    // With a source width of 100 and sources 90 to 99, the window starts at 68 and the places are
    // 22 to 31. Unused places are set to 0 and their pixels are kept from being stored by the
    // mask.
    for (int32_t k = 0; k < kWideBlockPixels; ++k) block.order[k] = k < n ? sources[j + k] - block.window : 0;
    j += n;
  }
  *blockCount = b;
  // This can be short of count when the block array fills up first; the caller then continues from
  // here.
  return j;
}

// Needs source rows of at least 32 pixels, which GatherPathAvailable checks, because each row of a
// block loads a full window.
__attribute__((target("avx512f"))) void GatherRows32AVX512(const uint32_t* source, int32_t sourceRowLength,
                                                          int32_t sourceWidth, uint32_t* dest, int32_t destRowLength,
                                                          int32_t rows, const int32_t* sources, int32_t count) {
  WideGatherBlock blocks[kGatherPieceBlocks];
  for (int32_t first = 0, blockCount = 0; first < count;) {
    const int32_t end = PlanWideGather(sources, first, count, sourceWidth, blocks, &blockCount);
    const auto [lo, hi] = std::minmax_element(sources + first, sources + end);
    for (int32_t y = 0; y < rows; y += kGatherTileRows) {
      const int32_t tile = std::min(kGatherTileRows, rows - y);
      FetchNextTile(reinterpret_cast<const char*>(source), intptr_t(sourceRowLength) * 4, y, rows, *lo, *hi, 4);
      for (int32_t b = 0; b < blockCount; ++b) {
        const WideGatherBlock& block = blocks[b];
        const __m512i order = _mm512_load_si512(block.order);
        const uint32_t* s = RowAt(source, sourceRowLength, block.window, y);
        uint32_t* d = RowAt(dest, destRowLength, block.first, y);
        // A full block can use the plain store. In a shorter one the masked store protects the
        // pixels after it, which belong to the next block or lie beyond the destination's columns.
        if (block.pixels == 0xFFFF) {
          for (int32_t r = 0; r < tile; ++r, s += sourceRowLength, d += destRowLength)
            _mm512_storeu_si512(d, _mm512_permutex2var_epi32(_mm512_loadu_si512(s), order, _mm512_loadu_si512(s + 16)));
          continue;
        }
        for (int32_t r = 0; r < tile; ++r, s += sourceRowLength, d += destRowLength)
          _mm512_mask_storeu_epi32(d, block.pixels,
                                   _mm512_permutex2var_epi32(_mm512_loadu_si512(s), order, _mm512_loadu_si512(s + 16)));
      }
    }
    first = end;
  }
}

}  // namespace

// The processor is queried once and the answers kept in statics. Sizes other than 4 are judged as
// 2-byte pixels, which have no wide kernel.
bool GatherPathAvailable(GatherPath path, int32_t bytesPerPixel, int32_t sourceWidth) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  switch (path) {
    case GatherPath::Plain: return true;
    case GatherPath::Blocks: return bytesPerPixel == 4 ? avx2 : ssse3;
    case GatherPath::Wide: return bytesPerPixel == 4 && avx512 && sourceWidth >= kWideWindow;
  }
  return false;
}

void GatherRowsUsing(GatherPath path, const void* source, int32_t sourceRowLength, int32_t sourceWidth, void* dest,
                     int32_t destRowLength, int32_t rows, int32_t bytesPerPixel, const int32_t* sources,
                     int32_t count) {
  if (bytesPerPixel != 2 && bytesPerPixel != 4) return;
  // The fallback goes straight to the plain path: asking for the wide path with 2-byte pixels does
  // not try the block path.
  if (!GatherPathAvailable(path, bytesPerPixel, sourceWidth)) path = GatherPath::Plain;
  if (bytesPerPixel == 4) {
    const auto* s = static_cast<const uint32_t*>(source);
    auto* d = static_cast<uint32_t*>(dest);
    if (path == GatherPath::Wide)
      GatherRows32AVX512(s, sourceRowLength, sourceWidth, d, destRowLength, rows, sources, count);
    else if (path == GatherPath::Blocks)
      GatherRowsInBlocks(s, sourceRowLength, sourceWidth, d, destRowLength, rows, sources, count,
                         GatherTileBlock32AVX2);
    else GatherRowsPlain(s, sourceRowLength, d, destRowLength, rows, sources, count);
    return;
  }
  const auto* s = static_cast<const uint16_t*>(source);
  auto* d = static_cast<uint16_t*>(dest);
  if (path == GatherPath::Blocks)
    GatherRowsInBlocks(s, sourceRowLength, sourceWidth, d, destRowLength, rows, sources, count, GatherTileBlock16SSSE3);
  else GatherRowsPlain(s, sourceRowLength, d, destRowLength, rows, sources, count);
}

// Source and destination must not overlap: the paths read ahead by different amounts, so
// overlapping rows would give results that depend on the processor. Every listed source must lie
// inside the source row.
void GatherRows(const void* source, int32_t sourceRowLength, int32_t sourceWidth, void* dest, int32_t destRowLength,
                int32_t rows, int32_t bytesPerPixel, const int32_t* sources, int32_t count) {
  // A path the processor lacks falls back to the plain one.
  const GatherPath path = GatherPathAvailable(GatherPath::Wide, bytesPerPixel, sourceWidth) ? GatherPath::Wide
                                                                                           : GatherPath::Blocks;
  GatherRowsUsing(path, source, sourceRowLength, sourceWidth, dest, destRowLength, rows, bytesPerPixel, sources,
                  count);
}

void RipplePixel(double phase, int32_t x, int32_t y, RippleParams& p) {
  constexpr double kTwoPi = 6.28318530717959;
  const int32_t dist = *p.distance_cursor;
  // The cursor advances once per call, even with a radius of 0, so calls must visit pixels in the
  // order of the distance table.
  ++p.distance_cursor;
  double k = 0.0;  // a radius of 0 has no ripple: the pixel stays
  if (p.radius != 0) {
    const double angle = WrapIntoPeriod((dist / p.wavelength) * kTwoPi - phase, kTwoPi);
    // Table entries are 0.001 radian apart, so an angle near 1.57 reads around entry 1570. The
    // upper bound keeps the index inside the table.
    const int32_t index = TruncateToRange(angle / 0.001, kRippleWaveEntries - 1);
    // The first factor fades the ripple with distance: for radius 100 it is 0.75 at distance 25
    // and 0 at the rim. The cast to double keeps the quotient from being cut to an integer.
    k = ((double(p.radius) - dist) / p.radius) * p.amplitude * p.wave_table[index];
    // At distance 0 this factor would divide by zero, so it is left out there.
    if (dist != 0) k *= p.wavelength / dist;
  }
  // The pixel is shifted along the line through the centre in proportion to its offset: x = 60,
  // centre 50 and k = 0.1 give 61. The upper bound is the last column, and the last row for y.
  p.result_x = TruncateToRange((double(x) - p.centre_x) * k + x, p.width - 1);
  p.result_y = TruncateToRange((double(y) - p.centre_y) * k + y, p.height - 1);
}

}  // namespace ov
