// Fuzz target: arbitrary geometry through the rasterisers and blits. Any read
// or write outside a buffer, or a hang, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/kernels/aa_lines.h"
#include "graphics/kernels/flood_fill.h"
#include "graphics/kernels/polygon_mask.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  // Missing bytes count as zero, so a spent input goes on yielding 0 and callers needn't test for
  // the end.
  int32_t Next() {
    int32_t v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
  // Mostly small values, sometimes anything.
  int32_t Coordinate() {
    const int32_t v = Next();
    // Gives -63 to 63. A value with both low bits clear passes through whole, however large.
    return (v & 3) == 0 ? v : (v >> 2) % 64;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ov;
  Reader in{data, size};
  constexpr int32_t kW = 23, kH = 17;

  // Polygon mask bits.
  std::vector<uint8_t> mask(static_cast<size_t>(MaskBytesPerRow(kW)) * kH);
  PolygonPoint points[8];
  // Gives 2 to 8, the capacity of both arrays: 0 to 6 are added to 2, and 7 wraps round to 0.
  const int32_t count = 2 + (in.Next() & 7) % 7;
  for (int32_t i = 0; i < count; ++i) points[i] = {in.Coordinate(), in.Coordinate()};
  int32_t intersections[8];
  FillPolygonBits(mask.data(), MaskBytesPerRow(kW), kH, intersections, points, count);

  // Flood fill over a picture built from the input.
  std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
  // Takes 23 * 17 * 4 = 1564 bytes, so after a shorter input the later values are all 0 and the
  // blit loop doesn't run.
  for (auto& p : px) p = static_cast<uint32_t>(in.Next() & 1);
  FloodFillArea area{px.data(), kW, kH, kW, 1, 2, 0, 0};
  FloodFillPixels32(area, in.Coordinate(), in.Coordinate(), 0x00FFFFFF);

  // An anti-aliased line and coverage through a span context.
  SpanContext ctx{};
  // The line draws on the flood-filled picture, through the polygon's bits as its mask.
  ctx.dest = px.data();
  ctx.destRowLength = kW;
  ctx.bytesPerPixel = 4;
  ctx.format = 10;
  ctx.opacity = in.Next() & 0xFF;
  ctx.lineOpacity = in.Next() & 0xFF;
  ctx.mask = mask.data();
  ctx.maskRowBytes = MaskBytesPerRow(kW);
  ctx.maskMode = in.Next() & 7;
  ctx.clipFlag = in.Next() & 1;
  // The clip rectangle can lie anywhere and have negative sizes, so the true bounds are those in
  // destWidth and destHeight.
  ctx.clipX = in.Coordinate();
  ctx.clipY = in.Coordinate();
  ctx.clipWidth = in.Coordinate();
  ctx.clipHeight = in.Coordinate();
  ctx.destWidth = kW;
  ctx.destHeight = kH;
  // Between -2999 and 2999: far outside the picture, but with a bounded length.
  const int32_t x0 = in.Next() % 3000, y0 = in.Next() % 3000, x1 = in.Next() % 3000, y1 = in.Next() % 3000;
  DrawAALine(&ctx, x0, y0, x1, y1);

  // Blits between bitmaps with arbitrary rectangles.
  BitmapHandle* src = CreateBitmap(kW, kH, 0, nullptr);
  // Width and height are swapped against the source, so a rectangle cut to the wrong bitmap's size
  // can show up.
  BitmapHandle* dst = CreateBitmap(kH, kW, 0, nullptr);
  BitmapHandle* alpha = CreateAlphaChannel(kW, kH, true, nullptr, 0);
  BitmapHandle* m = CreateMask(src, kW, kH, true, nullptr, 0);
  if (src && dst && alpha && m) {
    for (int k = 0; k < 4 && in.size > 0; ++k) {
      const int32_t sx = in.Coordinate(), sy = in.Coordinate(), dx = in.Coordinate(), dy = in.Coordinate();
      const int32_t w = in.Coordinate(), h = in.Coordinate();
      BltBitmap(src, sx, sy, dst, dx, dy, w, h);
      BltBitmapMasked(src, sx, sy, dst, dx, dy, w, h, m);
      BltBitmapAlpha(src, sx, sy, dst, dx, dy, w, h, alpha);
      FillBitmapRect(dst, dx, dy, w, h, 0x00FFFFFF);
      // The mask is copied onto itself, so the two rectangles can overlap.
      BltMaskToMask(m, sx, sy, m, dx, dy, w, h, in.Next() & 7, nullptr, 0);
      const int32_t tileW = in.Coordinate(), tileH = in.Coordinate();
      // Tiles run from 1 x 1 up to the source's size, while their position stays arbitrary.
      if (tileW > 0 && tileH > 0 && tileW <= kW && tileH <= kH)
        BltBitmapTiled(dst, dx, dy, w % 100, h % 100, src, sx, sy, tileW, tileH, false, 0);
    }
  }
  DeleteBitmap(src);
  DeleteBitmap(dst);
  DeleteAlphaBitmap(alpha);
  DeleteMaskBitmap(m);

  PolygonPoint ellipse[64];
  // The last two values come unreduced from Next, so they can be anything an int32_t holds.
  EllipsePoints(ellipse, 64, in.Coordinate(), in.Coordinate(), in.Next(), in.Next());
  return 0;
}
