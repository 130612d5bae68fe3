/*
 * Turns path command buffers, shape requests and vector-font text into FreeType outlines, then
 * measures them or renders them as 8-bit coverage. RecordPath or the arc and box helpers first
 * write sub-paths to a PathRecorder in 26.6 units; FeedStroker passes these to an FT_Stroker,
 * whose borders become the outline that is transformed, boxed and rasterised. Font handles live in
 * one table shared by the create, free and text code, which borrows the faces. The library comes
 * from DrawFreeTypeLibrary, so strokers, outlines and opened faces depend on it staying open.
 */
#include "draw/inbuilt_path_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include FT_STROKER_H
#include FT_BBOX_H
#include FT_SIZES_H

#include "draw/freetype_library.h"
#include "draw/path_object.h"
#include "draw/utf8_decoder.h"

namespace ov {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Miter joins fall back to bevels only beyond 4096 half widths, so sharp
// corners keep their points as applets drew them; a path whose spike
// outgrows the largest path bitmap is refused when it is drawn.
constexpr FT_Fixed kMiterLimit = 0x10000000;
// Coordinates beyond this (26.6 units, about four million pixels) are held
// there: the rasteriser works in 32-bit cells.
constexpr double kMaxFixed = static_cast<double>(1 << 28);

// Converts pixels to 26.6 units, dropping the fraction: 1.5 becomes 96. NaN is caught first and
// becomes 0, because std::clamp would pass it on and converting it to an integer is undefined.
FT_Pos ToFixed(double pixels) {
  const double v = pixels * 64.0;
  if (!(v == v)) return 0;
  return static_cast<FT_Pos>(std::clamp(v, -kMaxFixed, kMaxFixed));
}

FT_Vector Fixed(double x, double y) { return FT_Vector{ToFixed(x), ToFixed(y)}; }

// Both bounds are exclusive, so the default of 2 accepts differences of -1, 0 and 1 unit.
bool IsSmall(FT_Pos v, FT_Pos within = 2) { return v > -within && v < within; }
bool Near(const FT_Vector& a, const FT_Vector& b, FT_Pos within = 2) {
  return IsSmall(a.x - b.x, within) && IsSmall(a.y - b.y, within);
}
// Curves that stay within an eighth of a pixel of their start are drawn as
// lines: FreeType's stroker reads outside its points on such specks (a
// sub-pixel arc), and no pixel shows the difference.
constexpr FT_Pos kSpeck = 8;

// ---------------------------------------------------------------------------
// Sub-paths as recorded from a command buffer.

enum SegmentKind : uint8_t { SEG_LINE, SEG_CONIC, SEG_CUBIC };
struct Segment {
  SegmentKind kind;
  FT_Vector c1, c2, to;
};
struct SubPath {
  FT_Vector start;
  std::vector<Segment> segments;
  bool closed;
};

// Collects sub-paths so that one recording can be fed to the stroker twice, once for the fill and
// once for the line. At most one sub-path is open: Begin ends an open one as not closed, and Add
// ignores segments while none is open. last_ is the pen position that the segment tests compare
// with.
class PathRecorder {
 public:
  void Begin(FT_Vector p) {
    End(false);
    subPaths_.push_back(SubPath{p, {}, false});
    open_ = true;
    last_ = p;
  }
  bool open() const { return open_; }
  // Segments that would not move the pen are left out: FreeType's stroker
  // drops them and fails on sub-paths left without any.
  void Line(FT_Vector to) {
    if (to.x == last_.x && to.y == last_.y) return;
    Add(Segment{SEG_LINE, {}, {}, to});
  }
  void Conic(FT_Vector c, FT_Vector to) {
    // The speck goes through Line, so it still moves the pen, or vanishes if its end equals the
    // pen position.
    if (Near(c, last_, kSpeck) && Near(to, last_, kSpeck)) return Line(to);
    Add(Segment{SEG_CONIC, c, {}, to});
  }
  void Cubic(FT_Vector c1, FT_Vector c2, FT_Vector to) {
    if (Near(c1, last_, kSpeck) && Near(c2, last_, kSpeck) && Near(to, last_, kSpeck)) return Line(to);
    Add(Segment{SEG_CUBIC, c1, c2, to});
  }
  void End(bool closed) {
    if (!open_) return;
    subPaths_.back().closed = closed;
    open_ = false;
  }
  const std::vector<SubPath>& subPaths() const { return subPaths_; }

 private:
  void Add(const Segment& s) {
    if (!open_) return;
    subPaths_.back().segments.push_back(s);
    last_ = s.to;
  }
  std::vector<SubPath> subPaths_;
  bool open_ = false;
  FT_Vector last_{};
};

// Feeds the recorded sub-paths to a stroker; with `asEnded` each is ended as
// its path ended it, otherwise every one is closed (the fill outline).
void FeedStroker(FT_Stroker stroker, const std::vector<SubPath>& subPaths, bool asEnded) {
  for (const SubPath& s : subPaths) {
    if (s.segments.empty()) continue;
    FT_Vector start = s.start;
    // The last argument makes FreeType put caps on an open sub-path; a closed one gets a join
    // where its end meets its start.
    FT_Stroker_BeginSubPath(stroker, &start, asEnded && !s.closed);
    for (const Segment& g : s.segments) {
      FT_Vector c1 = g.c1, c2 = g.c2, to = g.to;
      switch (g.kind) {
        case SEG_LINE: FT_Stroker_LineTo(stroker, &to); break;
        case SEG_CONIC: FT_Stroker_ConicTo(stroker, &c1, &to); break;
        case SEG_CUBIC: FT_Stroker_CubicTo(stroker, &c1, &c2, &to); break;
      }
    }
    FT_Stroker_EndSubPath(stroker);
  }
}

// ---------------------------------------------------------------------------
// Arcs as cubic segments.

double MatrixScale(const double* m) {
  // The result is the matrix's larger singular value, the most it can stretch a length. For {2, 0,
  // 0, 3}, p is 4, q is 9 and r is 0, so the root of 6.5 + 2.5 gives 3; a rotation gives 1.
  if (!m) return 1.0;
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double p = a * a + b * b, q = c * c + d * d, r = a * c + b * d;
  return std::sqrt((p + q) / 2 + std::sqrt((p - q) * (p - q) / 4 + r * r));
}

// The radial error of one cubic approximating an arc of unit radius.
double ArcError(double angle) {
  const double s = std::sin(angle / 4), c = std::cos(angle / 4);
  return 2.0 / 27.0 * std::pow(s, 6) / (c * c);
}

// The arc helpers keep the pen here in unrounded pixels, beside the recorder's fixed-point
// position, so RecordPath can read back where an arc ended.
struct ArcPen {
  PathRecorder* recorder;
  double curX, curY;  // pixels
};

constexpr double kTurn = 2 * kPi;

// Whole turns are taken off in one step: huge angles would keep a loop of
// single turns going for ever. Where the angles are too large for a turn to
// change them, what is left is kept within two turns.
double WithinTwoTurns(double lower, double upper) {
  // A span of 900 degrees exceeds two turns by 180, so one turn goes and 540 degrees remain.
  if (upper - lower > 2 * kTurn) upper -= kTurn * std::ceil((upper - lower - 2 * kTurn) / kTurn);
  return upper - lower > 2 * kTurn ? lower + 2 * kTurn : upper;
}

// Writes the arc as cubics, running from lower to upper when direction is nonzero and back from
// upper to lower otherwise. The caller orders the two bounds either way; an empty, reversed or NaN
// span adds nothing.
void FlattenArc(ArcPen& pen, int32_t direction, double matrixScale, double cx, double cy, double rx, double ry,
                double lower, double upper) {
  upper = WithinTwoTurns(lower, upper);
  if (upper - lower > kPi) {
    // Spans above half a turn are halved, and the halves are visited in drawing order so that the
    // pen moves on without a jump.
    const double mid = (lower + upper) / 2;
    if (direction) {
      FlattenArc(pen, direction, matrixScale, cx, cy, rx, ry, lower, mid);
      FlattenArc(pen, direction, matrixScale, cx, cy, rx, ry, mid, upper);
    } else {
      FlattenArc(pen, direction, matrixScale, cx, cy, rx, ry, mid, upper);
      FlattenArc(pen, direction, matrixScale, cx, cy, rx, ry, lower, mid);
    }
    return;
  }
  if (!(upper > lower)) return;
  const int32_t n = ArcSegmentCount(upper - lower, std::max(std::fabs(rx), std::fabs(ry)), matrixScale);
  double h = (upper - lower) / n;
  double a = lower;
  if (!direction) {
    h = -h;
    a = upper;
  }
  // Control points lie along the tangents at this multiple of the radius, about 0.5523 for a
  // quarter turn. Running backwards h is negative, and so is f, which turns the tangents round as
  // well.
  const double f = 4.0 / 3.0 * std::tan(h / 4);
  for (int32_t i = 0; i < n; ++i) {
    const double b = a + h;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    pen.recorder->Cubic(Fixed(cx + rx * ca - f * rx * sa, cy + ry * sa + f * ry * ca),
                        Fixed(cx + rx * cb + f * rx * sb, cy + ry * sb - f * ry * cb),
                        Fixed(cx + rx * cb, cy + ry * sb));
    pen.curX = cx + rx * cb;
    pen.curY = cy + ry * sb;
    a = b;
  }
}

// An arc from start to end degrees; open = 0 makes a pie through the
// centre. Begins a sub-path when none is open.
void ArcToRecorder(ArcPen& pen, bool open, int32_t direction, double matrixScale, double cx, double cy, double rx,
                   double ry, double startDeg, double endDeg) {
  const bool full = startDeg == 0 && endDeg == 360;
  double start = startDeg * kPi / 180, end = endDeg * kPi / 180;
  // Keeps the caller's end angle, so that equal angles, which stay an empty arc, can be told from
  // angles that only became equal when whole turns were added or taken.
  const double given = end;
  // Moves end to the side of start that direction asks for: with direction 1, 350 to 10 becomes
  // 350 to 370; with direction 0, 10 to 350 becomes 10 to -10.
  if (direction && start > end) end += kTurn * std::ceil((start - end) / kTurn);
  if (!direction && start < end) end -= kTurn * std::ceil((end - start) / kTurn);
  // Angles whole turns apart (0 and 360 running backwards, the full
  // ellipse that measures an arc) make a whole turn, not an empty arc.
  if (given != start && std::fabs(end - start) <= 1e-12 * std::max(1.0, std::fabs(start)))
    end = direction ? start + kTurn : start - kTurn;
  const double firstX = cx + rx * std::cos(start), firstY = cy + ry * std::sin(start);
  // Only exactly 0 to 360 counts as full and goes without the two lines to the centre.
  const bool pie = !open && !full;
  if (!pen.recorder->open()) {
    const double bx = pie ? cx : firstX, by = pie ? cy : firstY;
    pen.recorder->Begin(Fixed(bx, by));
    pen.curX = bx;
    pen.curY = by;
  }
  // In a sub-path that was already open this draws the connecting line from the pen to the arc,
  // and for a new pie the first radius. After a fresh Begin at the same point the recorder drops
  // it.
  pen.recorder->Line(Fixed(firstX, firstY));
  pen.curX = firstX;
  pen.curY = firstY;
  if (direction) FlattenArc(pen, 1, matrixScale, cx, cy, rx, ry, start, end);
  else FlattenArc(pen, 0, matrixScale, cx, cy, rx, ry, end, start);
  if (pie) {
    pen.recorder->Line(Fixed(cx, cy));
    pen.curX = cx;
    pen.curY = cy;
  }
}

// A box with rounded corners, counter-clockwise on screen from the top
// edge; begins its own sub-path. Levels: a top left, b bottom left, c bottom
// right, d top right, 0..100 percent of half the shorter side.
void RoundedBoxToRecorder(ArcPen& pen, const int32_t levels[4], double matrixScale, double x0, double y0, double x1,
                          double y1) {
  const double w = std::trunc(x1 - x0), h = std::trunc(y1 - y0);
  // For a 100 by 40 box half is 20, so level 50 gives a radius of 10 and level 100 or more gives
  // 20; two corners on one side still fit.
  const double half = std::min(w, h) / 2;
  double r[4];
  for (int k = 0; k < 4; ++k) r[k] = levels[k] > 0 ? std::min(levels[k], 100) / 100.0 * half : 0;
  pen.recorder->Begin(Fixed(x0 + r[0], y0));
  pen.curX = x0 + r[0];
  pen.curY = y0;
  // A rounded corner is reached by ArcToRecorder's own connecting line; a square one is a line to
  // the corner point (sx, sy). As y grows downwards, 270 degrees is the top of the circle and 180
  // its left, so falling angles run counter-clockwise.
  const auto corner = [&](double radius, double cx, double cy, double sx, double sy, double from, double to) {
    if (radius > 0) {
      ArcToRecorder(pen, true, 0, matrixScale, cx, cy, radius, radius, from, to);
    } else {
      pen.recorder->Line(Fixed(sx, sy));
      pen.curX = sx;
      pen.curY = sy;
    }
  };
  corner(r[0], x0 + r[0], y0 + r[0], x0, y0, 270, 180);
  corner(r[1], x0 + r[1], y1 - r[1], x0, y1, 180, 90);
  corner(r[2], x1 - r[2], y1 - r[2], x1, y1, 90, 0);
  corner(r[3], x1 - r[3], y0 + r[3], x1, y0, 360, 270);
  // The caller must end the sub-path as closed, which adds the rest of the top edge back to the
  // start.
  pen.recorder->Line(Fixed(x1 - r[3], y0));
}

// ---------------------------------------------------------------------------
// Vector fonts.

uint32_t g_nextFontHandle = 1;
// Entries are borrowed pointers: erasing one does not free the face, and the face must outlive its
// handle.
std::map<uint32_t, FT_Face>& FontTable() {
  static std::map<uint32_t, FT_Face> table;
  return table;
}

// Glyph contours as closed sub-paths.
struct GlyphSink {
  PathRecorder* recorder;
  FT_Vector origin;
};
FT_Vector GlyphPoint(const FT_Vector* v, const GlyphSink* s) { return FT_Vector{v->x + s->origin.x, v->y + s->origin.y}; }
// Each contour's move first closes the contour before it, since FreeType reports no contour end.
// The last one stays open and must be ended by whoever calls FT_Outline_Decompose.
int GlyphMove(const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->recorder->End(true);
  s->recorder->Begin(GlyphPoint(to, s));
  return 0;
}
int GlyphLine(const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->recorder->Line(GlyphPoint(to, s));
  return 0;
}
int GlyphConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->recorder->Conic(GlyphPoint(c, s), GlyphPoint(to, s));
  return 0;
}
int GlyphCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->recorder->Cubic(GlyphPoint(c1, s), GlyphPoint(c2, s), GlyphPoint(to, s));
  return 0;
}

// The glyphs of a text at the pen; false when the font handle is unknown.
// A size object of its own and a plain transform while a face is borrowed.
class FaceStateGuard {
 public:
  // ok_ stays false if the new size cannot be made or activated; the destructor still runs then
  // and restores what was saved.
  explicit FaceStateGuard(FT_Face face) : face_(face), old_(face->size) {
    FT_Get_Transform(face_, &matrix_, &delta_);
    if (FT_New_Size(face_, &size_) != 0 || FT_Activate_Size(size_) != 0) return;
    FT_Set_Transform(face_, nullptr, nullptr);
    ok_ = true;
  }
  // The old size is activated before the temporary one is freed, because freeing the active size
  // would leave the face without the size its owner chose.
  ~FaceStateGuard() {
    FT_Set_Transform(face_, &matrix_, &delta_);
    if (old_) FT_Activate_Size(old_);
    if (size_) FT_Done_Size(size_);
  }
  FaceStateGuard(const FaceStateGuard&) = delete;
  FaceStateGuard& operator=(const FaceStateGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  FT_Face face_;
  FT_Size old_;
  FT_Size size_ = nullptr;
  FT_Matrix matrix_{};
  FT_Vector delta_{};
  bool ok_ = false;
};

// Adds each glyph's contours as closed sub-paths on the baseline penY and moves penX by the
// glyph's advance, so the caller's pen ends up behind the text.
bool RecordText(PathRecorder& recorder, uint32_t handle, uint32_t size, const char* text, double* penX, double penY) {
  FT_Face face = InbuiltVectorFontFace(handle);
  if (!face) return false;
  // The face is the text font's own: its size and transform are borrowed
  // for the outlines and given back, or the font's text would change size.
  FaceStateGuard guard(face);
  if (!guard.ok()) return false;
  // At 72 dpi a point equals a pixel, so size is in pixels per em; it is capped at 32767.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::min<uint32_t>(size, 0x7FFF)) * 64, 72, 72) != 0)
    return false;
  static const FT_Outline_Funcs funcs = {GlyphMove, GlyphLine, GlyphConic, GlyphCubic, 0, 0};
  // FreeType's y axis points up while path coordinates grow downwards, so glyphs are mirrored
  // about the baseline before the pen position is added.
  FT_Matrix flip{0x10000, 0, 0, -0x10000};
  for (uint32_t ch; (ch = NextUtf8Character(&text)) != 0;) {
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    // A glyph that fails to load ends the text there; the glyphs before it are kept and the call
    // still succeeds.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) break;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Transform(&slot->outline, &flip);
      GlyphSink sink{&recorder, Fixed(*penX, penY)};
      FT_Outline_Decompose(&slot->outline, &funcs, &sink);
      recorder.End(true);
    }
    *penX += slot->advance.x / 64.0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading a command buffer.

struct ParseResult {
  bool ok = true;
  double curX = 0, curY = 0;
};

// Walks the buffer until PATHCMD_END or a command of length 0, so a buffer has to be terminated.
// Absolute points get the offset added; relative ones get the current point, which carries the
// offset once an absolute point has been read. The result holds the last current point, and ok
// turns false only for text that could not be recorded.
ParseResult RecordPath(const uint8_t* buffer, double offsetX, double offsetY, PathRecorder& recorder) {
  ParseResult r;
  double startX = 0, startY = 0;
  ArcPen pen{&recorder, 0, 0};
  const auto point = [&](const uint8_t* p, bool relative, double* x, double* y) {
    *x = ReadPathNumber(p) + (relative ? r.curX : offsetX);
    *y = ReadPathNumber(p + 8) + (relative ? r.curY : offsetY);
  };
  for (const uint8_t* p = buffer;;) {
    const uint32_t code = ReadPathWord(p);
    const size_t length = PathCommandLength(p);
    if (code == PATHCMD_END || length == 0) break;
    switch (code) {
      case PATHCMD_MOVE: {
        double x, y;
        point(p + 8, ReadPathWord(p + 4) != 0, &x, &y);
        recorder.End(false);
        const uint8_t* next = p + length;
        // A move directly before text only sets the pen, as the glyph callbacks begin a sub-path
        // for each contour themselves.
        if (ReadPathWord(next) != PATHCMD_TEXT) recorder.Begin(Fixed(x, y));
        r.curX = startX = x;
        r.curY = startY = y;
        break;
      }
      case PATHCMD_LINE: {
        double x, y;
        point(p + 8, ReadPathWord(p + 4) != 0, &x, &y);
        if (recorder.open()) {
          recorder.Line(Fixed(x, y));
        } else {
          recorder.Begin(Fixed(x, y));
          startX = r.curX;
          startY = r.curY;
        }
        r.curX = x;
        r.curY = y;
        break;
      }
      case PATHCMD_CURVE: {
        const bool relative = ReadPathWord(p + 4) != 0;
        double x1, y1, x2, y2, x3, y3;
        // All three points are relative to the pen before the curve, not to one another, since
        // curX and curY change only after it. With the pen at x = 10, distances of 5, 10 and 15
        // give 15, 20 and 25.
        point(p + 8, relative, &x1, &y1);
        point(p + 24, relative, &x2, &y2);
        point(p + 40, relative, &x3, &y3);
        if (!recorder.open()) {
          recorder.Begin(Fixed(x1, y1));
          startX = x1;
          startY = y1;
        }
        recorder.Cubic(Fixed(x1, y1), Fixed(x2, y2), Fixed(x3, y3));
        r.curX = x3;
        r.curY = y3;
        break;
      }
      case PATHCMD_CLOSE:
        if (recorder.open()) recorder.End(true);
        // After closing, the pen returns to the sub-path's start, so a relative command that
        // follows counts from there.
        r.curX = startX;
        r.curY = startY;
        break;
      case PATHCMD_ARC: {
        double v[6];
        for (int i = 0; i < 6; ++i) v[i] = ReadPathNumber(p + 4 + 8 * i);
        const uint32_t direction = ReadPathWord(p + 52);
        const bool wasOpen = recorder.open();
        pen.curX = r.curX;
        pen.curY = r.curY;
        ArcToRecorder(pen, true, direction != 0, 1.0, v[0] + offsetX, v[1] + offsetY, v[2], v[3], v[4], v[5]);
        // When the arc began the sub-path itself, its first point becomes the point a later close
        // returns to; dividing by 64 turns it back into pixels.
        if (!wasOpen) {
          const SubPath& s = recorder.subPaths().back();
          startX = s.start.x / 64.0;
          startY = s.start.y / 64.0;
        }
        r.curX = pen.curX;
        r.curY = pen.curY;
        break;
      }
      case PATHCMD_BOX: {
        double v[4];
        for (int i = 0; i < 4; ++i) v[i] = ReadPathNumber(p + 4 + 8 * i);
        int32_t levels[4];
        for (int i = 0; i < 4; ++i) levels[i] = static_cast<int32_t>(ReadPathWord(p + 36 + 4 * i));
        const double x0 = v[0] + offsetX, y0 = v[1] + offsetY;
        RoundedBoxToRecorder(pen, levels, 1.0, x0, y0, x0 + v[2], y0 + v[3]);
        // A box is complete in itself: it is closed at once, and the pen goes to its start on the
        // top edge. Its Begin has already ended a sub-path that was left open.
        recorder.End(true);
        const SubPath& s = recorder.subPaths().back();
        r.curX = startX = s.start.x / 64.0;
        r.curY = startY = s.start.y / 64.0;
        break;
      }
      case PATHCMD_TEXT:
        recorder.End(false);
        // RecordText advances curX through the pointer, so further text or relative commands
        // continue behind the last glyph.
        if (!RecordText(recorder, ReadPathWord(p + 4), ReadPathWord(p + 8), reinterpret_cast<const char*>(p + 12),
                        &r.curX, r.curY)) {
          r.ok = false;
          return r;
        }
        break;
      default: break;  // new sub-path and codes without meaning
    }
    p += length;
  }
  recorder.End(false);
  return r;
}

// Allocates room for the given counts, or returns null on failure. The callers wrap the result in
// an OwnedOutline, which frees it.
FT_Outline* NewOutline(FT_UInt points, FT_UInt contours) {
  FT_Library lib = DrawFreeTypeLibrary();
  if (!lib) return nullptr;
  auto* outline = new (std::nothrow) FT_Outline{};
  if (!outline) return nullptr;
  if (FT_Outline_New(lib, points, static_cast<FT_Int>(contours), outline) != 0) {
    delete outline;
    return nullptr;
  }
  // FT_Outline_New sets both counts to the full capacity, while the stroker's export appends after
  // the points already counted, so they must start at 0.
  outline->n_points = 0;
  outline->n_contours = 0;
  return outline;
}

// Owns one FT_Stroker for a scope. get() is null when the library or the stroker cannot be had, so
// callers test it before use.
class Stroker {
 public:
  Stroker() {
    if (FT_Library lib = DrawFreeTypeLibrary()) {
      if (FT_Stroker_New(lib, &stroker_) != 0) stroker_ = nullptr;
    }
  }
  ~Stroker() {
    if (stroker_) FT_Stroker_Done(stroker_);
  }
  Stroker(const Stroker&) = delete;
  Stroker& operator=(const Stroker&) = delete;
  FT_Stroker get() const { return stroker_; }

 private:
  FT_Stroker stroker_ = nullptr;
};

// The fill outline of the recorded sub-paths: the left border of a stroker
// of radius 0, every sub-path closed.
OwnedOutline FillOutline(FT_Stroker stroker, const std::vector<SubPath>& subPaths, bool evenOdd) {
  // FT_Stroker_Set also rewinds the stroker, which lets one stroker build a fill and then a line
  // without mixing their borders.
  FT_Stroker_Set(stroker, 0, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, kMiterLimit);
  FeedStroker(stroker, subPaths, false);
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetBorderCounts(stroker, FT_STROKER_BORDER_LEFT, &points, &contours) != 0) return nullptr;
  OwnedOutline outline(NewOutline(points, contours));
  if (!outline) return nullptr;
  FT_Stroker_ExportBorder(stroker, FT_STROKER_BORDER_LEFT, outline.get());
  // The flag is added rather than assigned, because flags also holds FT_OUTLINE_OWNER, which
  // FT_Outline_Done needs to free the points.
  if (evenOdd) outline->flags |= FT_OUTLINE_EVEN_ODD_FILL;
  return outline;
}

// Unlike FillOutline this exports both borders, as the line is the area between them, and keeps
// open sub-paths open so that they get caps.
OwnedOutline StrokeOutline(FT_Stroker stroker, const std::vector<SubPath>& subPaths, FT_Fixed radius,
                           FT_Stroker_LineCap cap, FT_Stroker_LineJoin join) {
  FT_Stroker_Set(stroker, radius, cap, join, kMiterLimit);
  FeedStroker(stroker, subPaths, true);
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(stroker, &points, &contours) != 0) return nullptr;
  OwnedOutline outline(NewOutline(points, contours));
  if (!outline) return nullptr;
  FT_Stroker_Export(stroker, outline.get());
  return outline;
}

// Numbers other than 1 and 2 give a miter, which is also what a missing style gets through 0.
FT_Stroker_LineJoin JoinOf(uint32_t join) {
  switch (join) {
    case 1: return FT_STROKER_LINEJOIN_ROUND;
    case 2: return FT_STROKER_LINEJOIN_BEVEL;
    default: return FT_STROKER_LINEJOIN_MITER_FIXED;
  }
}

// Numbers other than 1 and 2 give a butt cap, which stops flush with the end point.
FT_Stroker_LineCap CapOf(uint32_t cap) {
  switch (cap) {
    case 1: return FT_STROKER_LINECAP_ROUND;
    case 2: return FT_STROKER_LINECAP_SQUARE;
    default: return FT_STROKER_LINECAP_BUTT;
  }
}

// The comparison is exact, so a matrix that is off by a rounding error is still applied; null
// counts as the identity.
bool IsIdentity(const VectorMatrix* m) { return !m || (m->a == 1 && m->b == 0 && m->c == 0 && m->d == 1); }

// Converts to the 16.16 numbers of FT_Matrix: 1.0 becomes 65536. Factors beyond about 32768 are
// held at the 32-bit limit, and NaN becomes 0.
FT_Fixed ToFixed16(double v) {
  const double f = v * 65536.0;
  if (!(f == f)) return 0;
  return static_cast<FT_Fixed>(std::clamp(f, -2147483647.0, 2147483647.0));
}

void TransformOutline(FT_Outline* outline, const VectorMatrix* m) {
  if (IsIdentity(m)) return;
  // FT_Matrix lists xx, xy, yx, yy, so b and c change places: x' = a * x + c * y and y' = b * x +
  // d * y.
  FT_Matrix fm{ToFixed16(m->a), ToFixed16(m->c), ToFixed16(m->b), ToFixed16(m->d)};
  FT_Outline_Transform(outline, &fm);
}

// The stroker wants half the width in 26.6 units, hence 32 rather than 64: width 3 gives 96, or
// 1.5 pixels. Negative widths count as 0.
FT_Fixed StrokeRadius(int32_t lineWidth) { return static_cast<FT_Fixed>(std::max(lineWidth, 0)) * 32; }

// Renders an outline whose box starts at (0, 0) into 8-bit coverage, row 0
// at y = 0; without anti-aliasing through a 1-bit bitmap copied as 0 / 255.
bool RenderCoverage(FT_Outline* outline, uint8_t* target, int32_t bytesPerRow, int32_t width, int32_t height,
                    bool antiAlias) {
  FT_Library lib = DrawFreeTypeLibrary();
  // An empty area is a success with nothing to draw, provided FreeType is available.
  if (!lib || width <= 0 || height <= 0) return lib != nullptr;
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(height);
  bm.width = static_cast<unsigned>(width);
  // FreeType's 1-bit rasteriser fills by non-zero winding whatever the
  // outline asks: an even-odd fill is rendered in grey levels and cut at
  // half coverage, which for every straight edge through a pixel is exactly
  // whether the pixel's centre lies inside.
  const bool evenOddHard = !antiAlias && (outline->flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
  if (antiAlias || evenOddHard) {
    // A negative pitch makes FreeType place y = 0 in the first row of memory; a positive one would
    // put it in the last. Only covered spans are written, so other pixels keep what target held.
    bm.pitch = -bytesPerRow;
    bm.buffer = target;
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(lib, outline, &bm) != 0) return false;
    if (evenOddHard) {
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = target + static_cast<ptrdiff_t>(y) * bytesPerRow;
        for (int32_t x = 0; x < width; ++x) row[x] = row[x] >= 128 ? 255 : 0;
      }
    }
    return true;
  }
  // Rows of the 1-bit bitmap are padded to 16 bits: a width of 16 takes 2 bytes, a width of 17
  // takes 4.
  const int32_t monoPitch = ((width + 15) / 8) & ~1;
  std::vector<uint8_t> mono;
  // A bitmap too large for memory becomes a failed render instead of an exception leaving the
  // engine.
  try {
    mono.assign(static_cast<size_t>(monoPitch) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bm.pitch = -monoPitch;
  bm.buffer = mono.data();
  bm.num_grays = 2;
  bm.pixel_mode = FT_PIXEL_MODE_MONO;
  if (FT_Outline_Get_Bitmap(lib, outline, &bm) != 0) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = mono.data() + static_cast<size_t>(y) * monoPitch;
    uint8_t* out = target + static_cast<ptrdiff_t>(y) * bytesPerRow;
    // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 0x20 of byte 1.
    for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
  return true;
}

}  // namespace

// FT_Outline_Done frees the point arrays but not the struct, which NewOutline made with new. The
// library therefore has to be open still when an outline is dropped.
void OutlineDeleter::operator()(FT_Outline* outline) const {
  if (!outline) return;
  if (FT_Library lib = DrawFreeTypeLibrary()) FT_Outline_Done(lib, outline);
  delete outline;
}

// Tells how many cubics an arc of span radians needs. With radius 100 and scale 1 the tolerance is
// 0.001; one cubic per half turn errs by 0.0185 and one per quarter turn by 0.00027, so k becomes
// 2 and a full circle takes 4. A span that is not positive gives 0, others at least 1.
int32_t ArcSegmentCount(double span, double radius, double matrixScale) {
  if (!(span > 0)) return 0;
  const double scaled = std::fabs(radius) * (matrixScale > 0 ? matrixScale : 1.0);
  // ArcError is for a unit radius, so the tenth of a pixel is divided by the radius as it appears
  // after the matrix.
  const double tolerance = scaled > 0 ? 0.1 / scaled : 1.0;
  // Quarter turns and finer: cubics of pi / k for the first k whose error
  // stays within a tenth of a pixel (a half turn as one cubic is off by 2%).
  int32_t k = 1;
  while (k < 1024 && ArcError(kPi / k) > tolerance) ++k;
  // Taking off 1e-9 keeps a rounding error from turning an exact quotient of 4 into 5 segments.
  return std::max<int32_t>(1, static_cast<int32_t>(std::ceil(span / (kPi / k) - 1e-9)));
}

// Gives null for a missing or empty buffer, for text that cannot be recorded and when FreeType
// fails; currentX and currentY are written only on success. lineWidth matters only when filled is
// false, and a null style means non-zero winding, butt caps and miter joins.
OwnedOutline BuildPathOutline(const uint8_t* buffer, const VectorStyle* style, int32_t lineWidth, bool filled,
                              double* currentX, double* currentY, double offsetX, double offsetY) {
  if (!buffer || ReadPathWord(buffer) == PATHCMD_END) return nullptr;
  PathRecorder recorder;
  const ParseResult parsed = RecordPath(buffer, offsetX, offsetY, recorder);
  if (!parsed.ok) return nullptr;
  Stroker stroker;
  if (!stroker.get()) return nullptr;
  // The fill outline is built for unfilled paths too, so a path it fails for is refused either
  // way.
  OwnedOutline outline = FillOutline(stroker.get(), recorder.subPaths(), style && style->fillRule == 1);
  if (!outline) return nullptr;
  if (!filled) {
    outline = StrokeOutline(stroker.get(), recorder.subPaths(), StrokeRadius(lineWidth), CapOf(style ? style->cap : 0),
                            JoinOf(style ? style->join : 0));
    if (!outline) return nullptr;
  }
  if (currentX) *currentX = parsed.curX;
  if (currentY) *currentY = parsed.curY;
  return outline;
}

// Rewrites the coordinates in place with the same walk as RecordPath, so the command layouts used
// in both must stay in step.
void TranslatePathBuffer(uint8_t* buffer, double dx, double dy) {
  if (!buffer) return;
  const auto shift = [&](uint8_t* p) {
    WritePathNumber(p, ReadPathNumber(p) + dx);
    WritePathNumber(p + 8, ReadPathNumber(p + 8) + dy);
  };
  for (uint8_t* p = buffer;;) {
    const uint32_t code = ReadPathWord(p);
    const size_t length = PathCommandLength(p);
    if (code == PATHCMD_END || length == 0) break;
    switch (code) {
      case PATHCMD_MOVE:
      case PATHCMD_LINE:
        // Relative points stay as they are, because they move along with the absolute point they
        // follow.
        if (!ReadPathWord(p + 4)) shift(p + 8);
        break;
      case PATHCMD_CURVE:
        if (!ReadPathWord(p + 4)) {
          shift(p + 8);
          shift(p + 24);
          shift(p + 40);
        }
        break;
      case PATHCMD_ARC:
      // Both commands hold their position right after the code word; the radii, angles and sizes
      // behind it do not change with a shift.
      case PATHCMD_BOX: shift(p + 4); break;
      default: break;
    }
    p += length;
  }
}

// The offset is added while recording, before the matrix, and so is transformed too. On failure
// the four box fields keep their old values.
int32_t InbuiltGetPathExtents(PathExtentsRequest* r) {
  OwnedOutline outline =
      BuildPathOutline(r->buffer, r->style, r->lineWidth, r->filled != 0, nullptr, nullptr, r->offsetX, r->offsetY);
  if (!outline) return 0;
  TransformOutline(outline.get(), r->matrix);
  FT_BBox box;
  if (FT_Outline_Get_BBox(outline.get(), &box) != 0) return 0;
  r->x1 = box.xMin / 64.0;
  r->y1 = box.yMin / 64.0;
  r->x2 = box.xMax / 64.0;
  r->y2 = box.yMax / 64.0;
  return 1;
}

// The translation is taken off before the matrix is applied.
int32_t InbuiltDrawPath(PathDrawRequest* r) {
  OwnedOutline outline = BuildPathOutline(r->buffer, r->style, r->lineWidth, r->filled != 0, nullptr, nullptr,
                                          -r->translateX, -r->translateY);
  if (!outline) return 0;
  TransformOutline(outline.get(), r->matrix);
  FT_BBox box;
  if (FT_Outline_Get_BBox(outline.get(), &box) != 0) return 0;
  // RenderCoverage expects the box at the origin, so the path's own position is lost here and the
  // caller has to place the result.
  FT_Outline_Translate(outline.get(), -box.xMin, -box.yMin);
  // A null style draws with hard edges, just like one whose antiAlias is 0.
  return RenderCoverage(outline.get(), r->target, r->bytesPerRow, r->width, r->height,
                        r->style && r->style->antiAlias != 0)
             ? 1
             : 0;
}

int32_t InbuiltTranslatePath(PathTranslateRequest* r) {
  TranslatePathBuffer(r->buffer, r->dx, r->dy);
  return 1;
}

// Only replays the commands, without building an outline. Text still needs its font, because its
// advances move the pen; x and y are untouched on failure.
int32_t InbuiltGetCurrentPoint(const uint8_t* buffer, const VectorStyle*, double* x, double* y) {
  if (!buffer || ReadPathWord(buffer) == PATHCMD_END) return 0;
  PathRecorder recorder;
  const ParseResult parsed = RecordPath(buffer, 0, 0, recorder);
  if (!parsed.ok) return 0;
  *x = parsed.curX;
  *y = parsed.curY;
  return 1;
}

// Handles count up from 1, and 0 means failure. Once the counter has wrapped to 0 no more are
// handed out, so a handle is not used for two faces.
uint32_t InbuiltCreateVectorFont(void* face) {
  if (!face || g_nextFontHandle == 0) return 0;
  const uint32_t handle = g_nextFontHandle++;
  FontTable()[handle] = static_cast<FT_Face>(face);
  return handle;
}

// Forgets the handle but leaves the face open. Do this before closing the face, or a lookup would
// return a dangling pointer.
void InbuiltFreeVectorFont(uint32_t handle) { FontTable().erase(handle); }

FT_Face InbuiltVectorFontFace(uint32_t handle) {
  const auto it = FontTable().find(handle);
  return it == FontTable().end() ? nullptr : it->second;
}

// FreeType reads from data without copying it, so the memory must stay in place until
// InbuiltCloseFont has closed the face.
void* InbuiltOpenFont(const void* data, int64_t size) {
  FT_Library lib = DrawFreeTypeLibrary();
  FT_Face face = nullptr;
  if (!lib || !data || size <= 0 ||
      FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) != 0)
    return nullptr;
  return face;
}

void InbuiltCloseFont(void* face) {
  if (face) FT_Done_Face(static_cast<FT_Face>(face));
}

// Builds a shape's outline from the origin: a rounded box for kind 14, an ellipse or pie for other
// kinds. On success the caller owns *out; on failure it is null.
int32_t ShapeToFTOutline(const ShapeCoverageRequest* r, int32_t startAngle, int32_t endAngle, FT_Outline** out) {
  *out = nullptr;
  const double g = r->grow;
  // grow widens the shape on all sides: with grow 2 a width of 100 becomes 104 and a radius of 50
  // becomes 52, so an ellipse still fills its box.
  const double w = r->width + 2 * g, h = r->height + 2 * g;
  const double rx = r->radiusX + g, ry = r->radiusY + g;
  PathRecorder recorder;
  ArcPen pen{&recorder, 0, 0};
  const VectorMatrix m = r->matrix ? VectorMatrix{r->matrix[0], r->matrix[1], r->matrix[2], r->matrix[3]}
                                   : VectorMatrix{1, 0, 0, 1};
  // The curves are recorded before the matrix enlarges them, so its scale goes into the segment
  // count to keep them smooth afterwards.
  const double scale = MatrixScale(r->matrix);
  if (r->kind == 14) {
    static constexpr int32_t kSquare[4] = {0, 0, 0, 0};
    RoundedBoxToRecorder(pen, r->cornerLevels ? r->cornerLevels : kSquare, scale, 0, 0, w, h);
  } else {
    ArcToRecorder(pen, false, r->clockwise != 0, scale, rx, ry, rx, ry, startAngle, endAngle);
  }
  recorder.End(true);
  Stroker stroker;
  if (!stroker.get()) return 0;
  OwnedOutline outline = FillOutline(stroker.get(), recorder.subPaths(), false);
  if (!outline) return 0;
  if (!r->filled) {
    // The matrix is applied before stroking, so the line keeps its given width in every direction
    // instead of being stretched with the shape.
    TransformOutline(outline.get(), &m);
    // The transformed fill outline, stroked as closed contours.
    PathRecorder again;
    // The glyph callbacks serve here with a zero origin to read the contours back into sub-paths
    // the stroker can take.
    GlyphSink sink{&again, {0, 0}};
    static const FT_Outline_Funcs funcs = {GlyphMove, GlyphLine, GlyphConic, GlyphCubic, 0, 0};
    FT_Outline_Decompose(outline.get(), &funcs, &sink);
    again.End(true);
    outline = StrokeOutline(stroker.get(), again.subPaths(), StrokeRadius(r->lineWidth), FT_STROKER_LINECAP_ROUND,
                            FT_STROKER_LINEJOIN_ROUND);
    if (!outline) return 0;
  } else {
    TransformOutline(outline.get(), &m);
  }
  *out = outline.release();
  return 1;
}

// Works in two calls: without pixels it only stores the size needed in resultWidth and
// resultHeight, and with pixels it renders using those same fields.
bool RenderShapeCoverage(ShapeCoverageRequest* r) {
  FT_Outline* raw = nullptr;
  FT_BBox box{};
  // A partial arc takes its box from the whole ellipse, so it keeps its place inside that ellipse
  // and the bitmap size does not change with the angles.
  const bool partialArc = r->kind == 31 && !(r->startAngle == 0 && r->endAngle == 360);
  if (partialArc) {
    if (!ShapeToFTOutline(r, 0, 360, &raw)) return false;
    OwnedOutline full(raw);
    if (FT_Outline_Get_BBox(full.get(), &box) != 0) return false;
  }
  if (!ShapeToFTOutline(r, r->startAngle, r->endAngle, &raw)) return false;
  OwnedOutline outline(raw);
  if (!partialArc && FT_Outline_Get_BBox(outline.get(), &box) != 0) return false;
  FT_Outline_Translate(outline.get(), -box.xMin, -box.yMin);
  if (!r->pixels) {
    // Adding 63 before the shift rounds up to whole pixels: 640 units give 10, 641 give 11.
    const FT_Pos width = ((box.xMax - box.xMin + 63) >> 6), height = ((box.yMax - box.yMin + 63) >> 6);
    r->resultWidth = static_cast<int32_t>(std::min<FT_Pos>(width, 0x7FFFFFFF));
    r->resultHeight = static_cast<int32_t>(std::min<FT_Pos>(height, 0x7FFFFFFF));
    return true;
  }
  return RenderCoverage(outline.get(), r->pixels, r->bytesPerRow, r->resultWidth, r->resultHeight, true);
}

}  // namespace ov
