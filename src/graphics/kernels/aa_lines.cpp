/*
 * Plots single pixels, anti-aliased lines and coverage maps into a 16- or 32-bit picture with an
 * optional mask and alpha channel. The line and map code sets an opacity in the shared context and
 * calls the plotter for one position at a time; the plotter clips, copies or blends the colour,
 * then updates mask and alpha. The context is working state: after a call its opacity, and its
 * colour channels when a texture was blended, hold what the last pixel needed. Two threads must
 * not draw through one context.
 */
#include "graphics/kernels/aa_lines.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"

namespace ov {

namespace {

// The 8-bit working channels of a stored pixel value.
void WorkingChannels(uint32_t stored, int32_t format, int32_t bytesPerPixel, int32_t ch[3]) {
  // The value is brought into the working layout first, so the same shifts hold for every format.
  // 16-bit channels are widened to 8 bits, which lets one blend serve both depths.
  if (bytesPerPixel == 2) {
    const uint32_t v = PixelFromNative16(format, stored);
    ch[0] = static_cast<int32_t>(Red8Of565(v));
    ch[1] = static_cast<int32_t>(Green8Of565(v));
    ch[2] = static_cast<int32_t>(Blue8Of565(v));
  } else {
    const uint32_t v = PixelFromNative32(format, stored);
    ch[0] = static_cast<int32_t>((v >> 16) & 0xFF);
    ch[1] = static_cast<int32_t>((v >> 8) & 0xFF);
    ch[2] = static_cast<int32_t>(v & 0xFF);
  }
}

uint32_t LoadPixel(const void* base, int32_t rowLength, int32_t bpp, int32_t x, int32_t y) {
  // Row lengths count pixels, so the byte size multiplies the whole index: row length 100, x 3, y
  // 2 and 4 bytes give offset 812. The index is formed in intptr_t so that a large picture does
  // not overflow 32 bits.
  const auto* p = static_cast<const uint8_t*>(base) + (static_cast<intptr_t>(y) * rowLength + x) * bpp;
  if (bpp == 2) {
    uint16_t v;
    // memcpy puts no demand on the buffer's alignment or declared type.
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StorePixel(void* base, int32_t rowLength, int32_t bpp, int32_t x, int32_t y, uint32_t value) {
  auto* p = static_cast<uint8_t*>(base) + (static_cast<intptr_t>(y) * rowLength + x) * bpp;
  if (bpp == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

}  // namespace

void BlendPlotPixel(SpanContext* ctx, int32_t x, int32_t y) {
  // This test also guards the mask, alpha and texture accesses below, which use the same x and y.
  if (x < 0 || y < 0 || x >= ctx->destWidth || y >= ctx->destHeight) return;
  if (ctx->clipFlag) {
    // In 64 bits: a clip origin far from the pixel must not wrap the
    // distance back into the clip rectangle (or the mask).
    const int64_t dx = int64_t{x} - ctx->clipX, dy = int64_t{y} - ctx->clipY;
    if (dx < 0 || dy < 0 || dx >= ctx->clipWidth || dy >= ctx->clipHeight) return;
    // The mask is read only after the rectangle test, so dx is known to fit 32 bits and to lie
    // inside the clip.
    if (ctx->clipMask &&
        !MaskBit(ctx->clipMask + static_cast<intptr_t>(dy) * ctx->clipMaskRowBytes, static_cast<int32_t>(dx)))
      return;
  }
  const int32_t bpp = ctx->bytesPerPixel;
  if (ctx->dest && (bpp == 2 || bpp == 4)) {
    // With an alpha channel the colour is stored whole and the opacity goes into that channel at
    // the end; mixing here as well would apply it twice.
    const bool copy = ctx->opacity >= 255 || ctx->alpha;
    uint32_t colour = ctx->colourPixel;
    if (ctx->texture) {
      colour = LoadPixel(ctx->texture, ctx->textureRowLength, bpp, x, y);
      if (!copy) {
        int32_t ch[3];
        WorkingChannels(colour, ctx->format, bpp, ch);
        // The blend below takes its colour from the context, so the texture pixel's channels
        // replace the ones set there.
        ctx->red = ch[0];
        ctx->green = ch[1];
        ctx->blue = ch[2];
      }
    }
    if (copy) {
      StorePixel(ctx->dest, ctx->destRowLength, bpp, x, y, colour);
    } else {
      int32_t d[3];
      WorkingChannels(LoadPixel(ctx->dest, ctx->destRowLength, bpp, x, y), ctx->format, bpp, d);
      const int32_t o = ctx->opacity;
      const auto r = static_cast<uint32_t>(BlendChannel(d[0], ctx->red, o));
      const auto g = static_cast<uint32_t>(BlendChannel(d[1], ctx->green, o));
      const auto b = static_cast<uint32_t>(BlendChannel(d[2], ctx->blue, o));
      const uint32_t out = bpp == 2 ? PixelToNative16(ctx->format, Pack565(r, g, b))
                                    : PixelToNative32(ctx->format, ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
      StorePixel(ctx->dest, ctx->destRowLength, bpp, x, y, out);
    }
  }
  // Mask and alpha are updated even if no colour was written, as with a null destination. The mask
  // change depends on the mode alone, not on the opacity.
  if (ctx->mask) {
    uint8_t* row = ctx->mask + static_cast<intptr_t>(y) * ctx->maskRowBytes;
    switch (ctx->maskMode) {
      case 0:
      case 2:
      case 5: SetMaskBit(row, x); break;
      case 1: ClearMaskBit(row, x); break;
      case 3: ToggleMaskBit(row, x); break;
      default: break;
    }
  }
  if (ctx->alpha) ctx->alpha[static_cast<intptr_t>(y) * ctx->alphaRowBytes + x] = static_cast<uint8_t>(ctx->opacity);
}

void DrawAALine(SpanContext* ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DrawAALineWide(ctx, x0, y0, x1, y1);
}

void DrawAALineWide(SpanContext* ctx, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int32_t lineOpacity = ctx->lineOpacity;
  // Intensity is this pixel's share of the line, scaled by the line's own opacity: 128 at line
  // opacity 128 gives 16384 / 255 = 64.
  const auto plot = [&](int64_t px, int64_t py, int32_t intensity) {
    ctx->opacity = lineOpacity == 255 ? intensity : intensity * lineOpacity / 255;
    // Positions beyond 32 bits are outside every destination.
    if (px < 0 || py < 0 || px > INT32_MAX || py > INT32_MAX) return;
    BlendPlotPixel(ctx, static_cast<int32_t>(px), static_cast<int32_t>(py));
  };
  // A single point has no major axis and would divide by zero in the step below.
  if (x0 == x1 && y0 == y1) {
    plot(x0, y0, 255);
    return;
  }
  // 64-bit fixed point: a coordinate times 65536 stays far inside 64 bits.
  int64_t dx = x1 - x0;
  int64_t dy = y1 - y0;
  // An exact diagonal counts as y-major. As the points differ, the delta chosen as divisor is
  // never 0.
  const bool xMajor = std::llabs(dx) > std::llabs(dy);
  // The loop only counts upwards, so the end points are exchanged when the major delta is
  // negative.
  if (xMajor ? dx < 0 : dy < 0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dx = -dx;
    dy = -dy;
  }
  // Minor movement per major step in 1/65536 pixel. From (0,0) to (4,1) the step is 16384; at x =
  // 1, f is 64, so row 0 gets 191 and row 1 gets 64.
  const int64_t step = xMajor ? dy * 65536 / dx : dx * 65536 / dy;
  int64_t p = (xMajor ? y0 : x0) * 65536;
  int64_t from = xMajor ? x0 : y0, to = xMajor ? x1 : y1;
  // Steps whose major coordinate lies outside the destination plot nothing:
  // start at the first one inside (p grows by exactly `step` per step).
  const int64_t majorSize = xMajor ? ctx->destWidth : ctx->destHeight;
  if (from < 0) {
    p += -from * step;
    from = 0;
  }
  // A line wholly before or beyond the destination now has from > to and plots nothing.
  if (to > majorSize - 1) to = majorSize - 1;
  for (int64_t m = from; m <= to; ++m, p += step) {
    // The shift rounds down for negative positions too: p = -16384 gives minor -1 and f = 192, so
    // row 0 still receives its proper share.
    const int32_t f = static_cast<int32_t>((p >> 8) & 0xFF);
    const int64_t minor = p >> 16;
    if (xMajor) {
      plot(m, minor, 255 - f);
      plot(m, minor + 1, f);
    } else {
      plot(minor, m, 255 - f);
      plot(minor + 1, m, f);
    }
  }
}

void PlotCoverageMap(const uint8_t* coverage, int32_t x, int32_t y, SpanContext* ctx, int32_t width, int32_t height,
                     int32_t coverageRowBytes, int32_t full) {
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* row = coverage + static_cast<intptr_t>(j) * coverageRowBytes;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t c = row[i];
      if (c == 0) continue;
      // With `full` the opacity already in the context applies to every covered pixel, so the
      // caller must have set it.
      if (!full) ctx->opacity = ctx->lineOpacity == 255 ? c : c * ctx->lineOpacity / 255;
      BlendPlotPixel(ctx, x + i, y + j);
    }
  }
}

}  // namespace ov
