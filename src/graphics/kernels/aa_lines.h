// The span context the shape rasteriser draws through, its one-pixel plotter,
// and the anti-aliased line and coverage-map plotter built on it.
#pragma once

#include <cstdint>

namespace ov {

struct SpanContext {
  void* dest;
  int32_t destRowLength;       // pixels
  int32_t bytesPerPixel;       // 2 or 4; other sizes plot no pixels
  const void* texture;         // same size and format as the destination, or null
  int32_t textureRowLength;
  uint8_t* mask;               // the destination's mask, changed by the mask mode, or null
  int32_t maskRowBytes;
  uint8_t* alpha;              // the destination's alpha channel, or null
  int32_t alphaRowBytes;
  int32_t lineWidth;           // the shape rasteriser's fields, not read here
  int32_t rasteriserFields[4];
  int32_t format;
  uint32_t colourARGB;         // not read here
  uint32_t colourPixel;        // stored value (16-bit: low 16 bits)
  int32_t opacity;             // of the pixel being plotted, 0 to 255 (255 = copy)
  int32_t lineOpacity;         // of the whole line or area, 0 to 255
  int32_t red, green, blue;    // 8-bit channels of the working layout
  int32_t clipFlag;
  int32_t clipX, clipY, clipWidth, clipHeight;
  const uint8_t* clipMask;     // bit (x - clipX) of row (y - clipY), or null
  int32_t clipMaskRowBytes;
  int32_t maskMode;            // 0, 2, 5 set; 1 clears; 3 toggles; 4 and above leave
  // The destination's size: positions outside it are never written, whatever
  // the clip fields say.
  int32_t destWidth, destHeight;
};

void BlendPlotPixel(SpanContext* ctx, int32_t x, int32_t y);

// Wu-style line between two 16-bit points: two pixels per step across the
// line, weighted by the fractional position.
void DrawAALine(SpanContext* ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The same for end points anywhere within 2^46: the walk starts at the first
// step inside the destination with the position the whole walk has there.
void DrawAALineWide(SpanContext* ctx, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// Plots every pixel whose coverage byte is not 0; with `full` at the current
// opacity, otherwise at the coverage (scaled by the line opacity).
void PlotCoverageMap(const uint8_t* coverage, int32_t x, int32_t y, SpanContext* ctx, int32_t width, int32_t height,
                     int32_t coverageRowBytes, int32_t full);

}  // namespace ov
