// What a plugin with the VECTOR capability (32) receives: the records handed
// to its eight exports, in the slot order GetPathExtents, DrawPath,
// TranslatePath, GetCurrentPoint, CreateVectorFont, FreeVectorFont,
// OpenFont, CloseFont. Fields keep their order and natural alignment on this
// host (doubles on 8-byte boundaries, pointers 8 bytes).
//
// The path command buffer is packed in native byte order: a u32 code and its
// operands, 8-byte numbers on any 4-byte boundary (copy them out):
//   0 end; 1 move to {u32 relative, f64 x, y}; 2 line to {same};
//   3 cubic {u32 relative, f64 x1, y1, x2, y2, x3, y3}; 5 new sub-path;
//   6 close; 7 arc {f64 cx, cy, rx, ry, start, end (degrees), u32 direction};
//   8 box {f64 x, y, w, h, u32 corner levels a, b, c, d};
//   9 text {u32 font handle, u32 size in pixels, UTF-8 text with its 0 in
//     (length + 5) rounded down to a multiple of 4 bytes}.
#pragma once

#include <cstdint>

namespace ov {

struct VectorStyle {
  uint32_t join;        // 0 miter, 1 round, 2 bevel
  uint32_t cap;         // 0 butt, 1 round, 2 square
  uint32_t fillRule;    // 0 non-zero winding, 1 even-odd
  uint32_t antiAlias;   // drawing only
  double dashOffset;
  const double* dashes; // or null
  uint32_t dashCount;   // 0 = solid
};

// x' = a x + c y, y' = b x + d y.
struct VectorMatrix {
  double a, b, c, d;
};

struct PathExtentsRequest {
  const uint8_t* buffer;
  const VectorStyle* style;
  int32_t filled;
  int32_t lineWidth;
  double offsetX, offsetY;
  double x1, y1, x2, y2;  // out
  const VectorMatrix* matrix;
};

struct PathDrawRequest {
  const uint8_t* buffer;
  const VectorStyle* style;
  int32_t filled;
  int32_t lineWidth;
  uint32_t reserved;
  uint8_t* target;        // 8-bit coverage, 0 uncovered to 255 covered
  int32_t bytesPerRow;
  int32_t width, height;
  // The path point that lands on the target's top-left pixel: in the
  // translate pair when the VECTOR extension word has bit 0 set, else in
  // the origin pair (the other pair is 0, 0).
  double originX, originY, translateX, translateY;
  const VectorMatrix* matrix;
};

struct PathTranslateRequest {
  uint8_t* buffer;
  double dx, dy;
};

// Bit 0 of the VECTOR capability's extension word (extension_words[5]).
inline constexpr uint32_t VECTOR_ORIGIN_IN_TRANSLATE = 1;
inline constexpr int VECTOR_EXTENSION_WORD = 5;

using VectorGetPathExtentsFn = int32_t (*)(PathExtentsRequest* request);
using VectorDrawPathFn = int32_t (*)(PathDrawRequest* request);
using VectorTranslatePathFn = int32_t (*)(PathTranslateRequest* request);
using VectorGetCurrentPointFn = int32_t (*)(const uint8_t* buffer, const VectorStyle* style, double* x, double* y);
using VectorCreateFontFn = uint32_t (*)(void* face);
using VectorFreeFontFn = void (*)(uint32_t handle);
using VectorOpenFontFn = void* (*)(const void* data, int64_t size);
using VectorCloseFontFn = void (*)(void* face);

}  // namespace ov
