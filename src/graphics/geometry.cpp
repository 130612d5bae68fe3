/*
 * Turns script-style positions, sizes, angles and colours into the plain numbers that drawing
 * needs. The position resolvers first find an axis's origin and reference size, asking the
 * installed target reader when no size is given, and then decode the special coordinate. Ellipse
 * points come from whole-degree tables built on first use, and polygon clipping handles one edge
 * per call, so a rectangle takes four passes. Results are computed in 64 bits or double and
 * clamped to 32 bits where they could leave that range.
 */
#include "graphics/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/arg_helpers.h"
#include "graphics/display_adapter.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

OutputTargetGeometryReader g_targetReader = nullptr;

// Truncation toward zero of a double into 32 bits; NaN gives INT32_MIN.
int32_t TruncToInt32(double v) {
  // NaN would pass through clamp unchanged, and casting it to an integer is undefined, so it is
  // caught first.
  if (std::isnan(v)) return INT32_MIN;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

struct AxisConstants {
  int32_t start, end, outStart, outEnd;  // LEFT/TOP, RIGHT/BOTTOM, LEFTOUT/TOPOUT, RIGHTOUT/BOTTOMOUT
};

// Decodes one coordinate: the distance from a special constant is the offset o, added to the place
// the constant names. With size 100, reference 640, origin 0 and anchor 0, the value -99990 is
// CENTER + 10 and gives 10 + 270 = 280.
int32_t Resolve(int32_t value, int32_t size, int32_t origin, int32_t reference, double anchor, const AxisConstants& c) {
  // The anchor moves special positions only, by the truncated part of the size that lies before
  // the anchor point.
  const int64_t shift = int64_t{origin} + TruncToInt32(size * anchor);
  const auto offset = [value](int32_t constant, int64_t* o) {
    *o = int64_t{value} - constant;
    // The constants lie 10000 apart, so windows of 4999 either way cannot overlap and the order of
    // the tests below does not matter.
    return *o >= -4999 && *o <= 4999;
  };
  int64_t o;
  if (offset(COORD_CENTER, &o)) return ClampToInt32(o + shift + (int64_t{reference} - size) / 2);
  if (offset(c.end, &o)) return ClampToInt32(o + shift + reference - size);
  if (offset(c.start, &o)) return ClampToInt32(o + shift);
  if (offset(c.outStart, &o)) return ClampToInt32(o + shift - size);
  if (offset(c.outEnd, &o)) return ClampToInt32(o + shift + reference);
  // An ordinary coordinate is returned as given, without the clip region's origin or the anchor
  // shift.
  return value;
}

struct TrigTables {
  std::array<int32_t, 360> cos{}, sin{};
};

// 1024 * the exact value, cut toward zero; values that are whole numbers in
// exact arithmetic (cos 120 = -1/2) are stored whole, not one short.
int32_t Table1024(double exact) {
  const double scaled = 1024.0 * exact;
  const double nearest = std::round(scaled);
  // The tolerance only absorbs floating-point noise around whole numbers; other values are cut, so
  // 1024 * cos 45 = 724.07 is stored as 724.
  return static_cast<int32_t>(std::fabs(scaled - nearest) < 1e-9 ? nearest : std::trunc(scaled));
}

const TrigTables& Trig() {
  // A function-local static is initialised once, on the first call, and later calls share the same
  // tables.
  static const TrigTables tables = [] {
    TrigTables t;
    constexpr double kPi = 3.14159265358979323846;
    for (int32_t a = 0; a < 360; ++a) {
      t.cos[static_cast<size_t>(a)] = Table1024(std::cos(a * kPi / 180.0));
      t.sin[static_cast<size_t>(a)] = Table1024(std::sin(a * kPi / 180.0));
    }
    return t;
  }();
  return tables;
}

// The angle brought into 0..359 whatever its sign.
int32_t Degrees360(int32_t angle) { return ((angle % 360) + 360) % 360; }

}  // namespace

void SetOutputTargetGeometryReader(OutputTargetGeometryReader reader) { g_targetReader = reader; }

namespace {

// Origin and reference size of one axis: the given size, or with 0 the
// output target's clip region or the target itself.
void AxisReference(int32_t given, bool vertical, int32_t* origin, int32_t* reference) {
  *origin = 0;
  *reference = given;
  // An explicit size is measured from 0, so the clip region's origin plays no part then.
  if (given != 0) return;
  const OutputTargetGeometry g = g_targetReader ? g_targetReader() : OutputTargetGeometry{};
  if (g.hasClipRegion) {
    *origin = vertical ? g.clipRegion.y : g.clipRegion.x;
    *reference = vertical ? g.clipRegion.height : g.clipRegion.width;
  } else {
    *reference = vertical ? g.height : g.width;
  }
}

}  // namespace

int32_t ResolveXPosition(int32_t x, int32_t width, int32_t referenceWidth, double anchor) {
  int32_t origin, reference;
  AxisReference(referenceWidth, false, &origin, &reference);
  return Resolve(x, width, origin, reference, anchor, {COORD_LEFT, COORD_RIGHT, COORD_LEFTOUT, COORD_RIGHTOUT});
}

int32_t ResolveYPosition(int32_t y, int32_t height, int32_t referenceHeight, double anchor) {
  int32_t origin, reference;
  AxisReference(referenceHeight, true, &origin, &reference);
  return Resolve(y, height, origin, reference, anchor, {COORD_TOP, COORD_BOTTOM, COORD_TOPOUT, COORD_BOTTOMOUT});
}

void SetIdentityMatrix(double matrix[4]) {
  matrix[0] = 1.0;
  matrix[1] = 0.0;
  matrix[2] = 0.0;
  matrix[3] = 1.0;
}

bool IsIdentityMatrix(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height, const double matrix[4], int32_t* outX,
                          int32_t* outY, int32_t* outWidth, int32_t* outHeight, double anchorX, double anchorY) {
  // The anchor is a fraction of the size; corners are taken relative to it, transformed and moved
  // back, so the anchor point itself stays put.
  const double ax = width * anchorX, ay = height * anchorY;
  // Corners are the outermost pixels, not the outer edges, which is why 1 is added to the extents
  // below: under the identity a width of 10 spans 0 to 9 and comes out as 10 again.
  const double corners[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
  // From the extremes: a box transformed beyond any fixed start still gets
  // its own bounds.
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const auto& c : corners) {
    const double px = c[0] - ax, py = c[1] - ay;
    const double tx = matrix[0] * px + matrix[2] * py + ax;
    const double ty = matrix[1] * px + matrix[3] * py + ay;
    minX = std::min(minX, tx);
    maxX = std::max(maxX, tx);
    minY = std::min(minY, ty);
    maxY = std::max(maxY, ty);
  }
  if (outX) *outX = TruncToInt32(x + minX);
  if (outY) *outY = TruncToInt32(y + minY);
  if (outWidth) *outWidth = TruncToInt32(maxX - minX + 1);
  if (outHeight) *outHeight = TruncToInt32(maxY - minY + 1);
}

int32_t ClipPolygonEdge(int32_t count, PolygonPoint* points, PolygonPoint* out, int32_t value, int32_t edge) {
  // Without points there is no first point to close the polygon with.
  if (count <= 0) return 0;
  points[count] = points[0];
  const auto inside = [value, edge](const PolygonPoint& p) {
    switch (edge) {
      case EDGE_KEEP_X_AT_LEAST: return p.x >= value;
      case EDGE_KEEP_Y_AT_LEAST: return p.y >= value;
      case EDGE_KEEP_X_AT_MOST: return p.x <= value;
      default: return p.y <= value;
    }
  };
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    const PolygonPoint a = points[i], b = points[i + 1];
    const bool inA = inside(a), inB = inside(b);
    // Each side contributes its start point if inside and a crossing point if its ends lie on
    // different sides, hence at most two points per side. Clipping (0,0)-(10,20) to x at most 5
    // writes (0,0) and then, with slope 2, (5,10).
    if (inA) out[written++] = a;
    if (inA == inB) continue;
    // For an x edge the ends differ in x, so the slope is finite. For a y edge a vertical side
    // gives an infinite slope, and dividing by it adds 0 to a.x, which is the right crossing.
    const double slope = (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x);
    if (edge == EDGE_KEEP_X_AT_LEAST || edge == EDGE_KEEP_X_AT_MOST)
      out[written++] = {value, ClampToInt32(int64_t{a.y} + TruncToInt32(slope * (static_cast<double>(value) - a.x)))};
    else
      out[written++] = {ClampToInt32(int64_t{a.x} + TruncToInt32((static_cast<double>(value) - a.y) / slope)), value};
  }
  return written;
}

int32_t CosTable1024(int32_t degrees) { return Trig().cos[static_cast<size_t>(Degrees360(degrees))]; }
int32_t SinTable1024(int32_t degrees) { return Trig().sin[static_cast<size_t>(Degrees360(degrees))]; }

int32_t EllipsePoints(PolygonPoint* out, int32_t capacity, int32_t radiusX, int32_t radiusY, int32_t startAngle,
                      int32_t endAngle) {
  int32_t written = 0;
  const auto put = [&](PolygonPoint p) {
    if (written < capacity) out[written++] = p;
  };
  const auto point = [&](int32_t angle) {
    const int64_t rx = radiusX, ry = radiusY;
    // The half-width is radius + 0.5, written as (2r + 1) / 2 to stay in integers. Radius 50 gives
    // 50 + 101 * 1024 / 2048 = 100 at 0 degrees and 0 at 180, since the division cuts toward zero.
    return PolygonPoint{ClampToInt32(rx + (2 * rx + 1) * CosTable1024(angle) / 2048),
                        ClampToInt32(ry + (2 * ry + 1) * SinTable1024(angle) / 2048)};
  };
  const PolygonPoint first = point(startAngle);
  put(first);
  // The 64-bit counter can step past an end angle of INT32_MAX without overflow. With the start
  // after the end, only the start point is made here.
  if (startAngle <= endAngle)
    for (int64_t a = int64_t{startAngle} + 1; a <= endAngle && written < capacity; ++a) put(point(static_cast<int32_t>(a)));
  // An arc gets two more points, the centre and its first point again: 0 to 90 makes 91 + 2 = 93
  // points. The full ellipse closes itself, as 360 maps to the same point as 0.
  if (startAngle != 0 || endAngle != 360) {
    put({radiusX, radiusY});
    put(first);
  }
  return written;
}

uint32_t MixColors(uint32_t colour1, uint32_t colour2, int32_t ratio) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t c1 = static_cast<int32_t>((colour1 >> shift) & 0xFF);
    const int32_t c2 = static_cast<int32_t>((colour2 >> shift) & 0xFF);
    // The shift rounds down for falling channels too: 255 to 0 at ratio 128 gives 255 - 128 = 127.
    // Full colour2 needs ratio 256; at 255, 0 to 255 reaches 254.
    const int64_t c = c1 + ((int64_t{c2 - c1} * ratio) >> 8);
    out |= (static_cast<uint32_t>(c) & 0xFFu) << shift;
  }
  return out;
}

uint32_t AdapterColor(uint32_t colour) {
  const DisplayAdapter* a = ActiveDisplayAdapter();
  if (!a || !(a->flags & ADAPTERFLAG_ALPHA_IS_TRANSPARENCY)) return colour;
  // Only the top byte changes, so opaque 0xFF112233 becomes 0x00112233.
  return ((255 - (colour >> 24)) << 24) | (colour & 0x00FFFFFFu);
}

int32_t KeepAspectSize(int32_t pictureWidth, int32_t pictureHeight, int32_t* width, int32_t* height) {
  // Work is done on copies so that an error leaves the caller's sizes untouched.
  int32_t w = *width, h = *height;
  if (w == KEEPASPRAT && h == KEEPASPRAT) return ERR_WRONGUSAGE;
  if (w == KEEPASPRAT || h == KEEPASPRAT) {
    if (pictureWidth < 1 || pictureHeight < 1) return ERR_BADDIMENSIONS;
    auto keep = [](int32_t other, int32_t numerator, int32_t denominator) {
      // For a 3 x 2 picture and a height of 101 this is 151.5, which rounds to a width of 152. The
      // product is formed in double, where it cannot overflow an integer.
      const double exact = static_cast<double>(other) * numerator / denominator;
      const double whole = std::trunc(exact);
      return TruncToInt32(exact - whole >= 0.5 ? whole + 1 : whole);
    };
    if (w == KEEPASPRAT) w = keep(h, pictureWidth, pictureHeight);
    else h = keep(w, pictureHeight, pictureWidth);
  }
  // A side that follows a narrow picture can come out below a pixel too.
  if (!IsValidSize(w, false) || !IsValidSize(h, false)) return ERR_BADDIMENSIONS;
  *width = w;
  *height = h;
  return 0;
}

}  // namespace ov
