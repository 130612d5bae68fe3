/*
 * Turns a buffer of path commands into a colour bitmap and an alpha channel. RenderPath measures
 * the path, checks the sizes, draws separate coverage for body and edge, paints a gradient or
 * texture if there is one, and has the pieces composed with the shadow. Measuring and rendering
 * share one choice of outer extents, so both start from the same untransformed box. Plain shapes
 * take the same route: they are written into a temporary path, wrapped in a drawing record and
 * freed after use. Rendering also changes the record, both its text commands and its final place
 * and size.
 */
#include "draw/path_render.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "draw/inbuilt_path_engine.h"
#include "draw/path_object.h"
#include "draw/shape_geometry.h"
#include "draw/shape_pieces.h"
#include "graphics/gradient_def.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Bounds as the engine reports them, in fractions of a pixel. Finite has to be asked before a size
// is cast to an integer, because casting a NaN or an infinity is undefined.
struct Extents {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool Finite() const { return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2); }
  // Rounds outwards to whole pixels, so partly covered columns count: x1 = 0.4 and x2 = 10.2 give
  // 11 - 0 = 11, not 10.
  double Width() const { return std::ceil(x2) - std::floor(x1); }
  double Height() const { return std::ceil(y2) - std::floor(y1); }
};

// Swaps the font handles of text commands for those of the drawing engine.
int32_t PrepareTextHandles(uint8_t* buffer, const VectorEngine* engine) {
  // Walks command by command until the end code. A length of 0 also stops the walk, since p would
  // not advance and the loop would not end.
  for (uint8_t* p = buffer;;) {
    const uint32_t code = ReadPathWord(p);
    const size_t length = PathCommandLength(p);
    if (code == PATHCMD_END || length == 0) return 0;
    if (code == PATHCMD_TEXT) {
      const VectorTextHooks& hooks = GetVectorTextHooks();
      VectorTextFont font{};
      // The word at p + 4 is both the key of this lookup and the place the engine's handle is
      // written, so a later render of the same buffer looks up the handle stored here. On an
      // error, text commands already passed keep their new handles.
      if (!hooks.findFontByVectorFont || !hooks.findFontByVectorFont(ReadPathWord(p + 4), &font)) return ERR_VFONT;
      uint32_t handle = 0;
      if (int32_t err = GetVectorFontHandle(font.vectorFonts, font.face, engine, &handle)) return err;
      std::memcpy(p + 4, &handle, 4);
    }
    p += length;
  }
}

// Owns what a render makes until it is handed out.
struct Pieces {
  RenderPathOutput out{};
  BitmapHandle* body = nullptr;
  BitmapHandle* edge = nullptr;
  BitmapHandle* fill = nullptr;
  // Frees whatever is still held, which lets RenderPath return from the middle with a bare error
  // code. Members not yet made are null and are skipped.
  ~Pieces() {
    FreeRenderPathOutput(&out);
    if (body) DeleteAlphaBitmap(body);
    if (edge) DeleteAlphaBitmap(edge);
    if (fill) DeleteBitmap(fill);
  }
};

// The edge's silhouette is the edge stroke together with the body.
void MergeBodyIntoEdge(const BitmapHandle* body, BitmapHandle* edge, int32_t dx, int32_t dy) {
  // Keeps the larger of the two coverages for a pixel, so the result stays within a byte: body 200
  // over edge 128 gives 200, body 0 leaves 128. (dx, dy) is the body's corner inside the edge
  // bitmap, and body pixels that fall outside it are dropped.
  const PlaneData b = AlphaData(body), e = AlphaData(edge);
  for (int32_t y = 0; y < b.height; ++y) {
    const int32_t ey = y + dy;
    if (ey < 0 || ey >= e.height) continue;
    const uint8_t* br = b.data + static_cast<std::ptrdiff_t>(y) * b.bytesPerRow;
    uint8_t* er = e.data + static_cast<std::ptrdiff_t>(ey) * e.bytesPerRow;
    for (int32_t x = 0; x < b.width; ++x) {
      const int32_t ex = x + dx;
      if (ex >= 0 && ex < e.width && br[x] > er[ex]) er[ex] = br[x];
    }
  }
}

// Takes doubles so that huge sizes are refused before they are cast. The side limits come first
// and keep the product small; the area limit then bites on its own: 8192 x 8192 is exactly 1 << 26
// and passes, while 32767 x 2049 does not. A NaN fails the first comparison.
bool SizeAllowed(double w, double h) {
  return w >= 1 && h >= 1 && w <= kMaxPathBitmapSide && h <= kMaxPathBitmapSide &&
         static_cast<int64_t>(w) * static_cast<int64_t>(h) <= kMaxPathBitmapArea;
}

int32_t Draw(const VectorEngine* engine, const VectorLayerData& rec, const VectorStyle& style, bool filled,
             int32_t width, const VectorMatrix* matrix, BitmapHandle* target, const Extents& origin) {
  const PlaneData t = AlphaData(target);
  // The origin is floored just as Extents::Width floors it, so drawing and bitmap size start from
  // the same pixel. The engine answers non-zero for success, the reverse of the error codes used
  // here.
  const int32_t ok = EngineDrawPath(engine, rec.buffer, &style, filled, width, matrix, t.data, t.bytesPerRow, t.width,
                                    t.height, std::floor(origin.x1), std::floor(origin.y1));
  return ok ? 0 : ERR_DRAWPATH;
}

// Paints a fill bitmap with the record's gradient or texture.
int32_t FillPathPaint(VMState* L, const VectorLayerData& rec, BitmapHandle* bitmap, int32_t w, int32_t h,
                      const double* matrix) {
  // The flat colour goes down first and is what remains when the style is neither gradient nor
  // texture. The matrix reaches textures alone; a gradient is laid over the w x h box regardless
  // of the transform.
  FillBitmapRect(bitmap, 0, 0, w, h, rec.colour & 0xFFFFFF);
  if (rec.style.fillStyle == FILLGRADIENT) {
    DrawGradient(bitmap, 0, 0, w, h, &rec.style.gradient);
    return 0;
  }
  if (rec.style.fillStyle == FILLTEXTURE) return PrepareFillTexture(L, bitmap, 0, 0, w, h, &rec.style, matrix);
  return 0;
}

// Copies the dash pointer, not the dashes, so the record's dash array has to outlive the returned
// style.
VectorStyle StyleOf(const VectorLayerData& rec) {
  return VectorStyle{rec.join,       rec.cap,     rec.fillRule, (rec.style.flags & FORMSTYLE_ANTIALIAS) ? 1u : 0u,
                     rec.dashOffset, rec.dashes, rec.dashCount};
}

// What the path covers untransformed: the edge stroke when the filled path
// has an edge, else the body (the fill, or the stroke of an unfilled path).
Extents OuterExtents(const VectorEngine* engine, const VectorLayerData& rec, const VectorStyle& style,
                     const VectorMatrix* matrix) {
  const FormStyle& s = rec.style;
  const bool filled = s.fillStyle != FILLNONE;
  const bool edge = filled && (s.flags & FORMSTYLE_EDGE);
  Extents e;
  // A stroke straddles the outline, so an edge of 3 needs a width of 6 to show 3 pixels outside
  // it. The edge is measured as a stroke, hence filled is passed as false for it.
  const int32_t width = edge ? 2 * s.edgeSize : (filled ? 1 : s.lineWidth);
  EngineGetPathExtents(engine, rec.buffer, &style, edge ? false : filled, width, matrix, &e.x1, &e.y1, &e.x2, &e.y2, 0,
                       0);
  return e;
}

}  // namespace

// Both sizes are zeroed first, so a caller that gets an error reads 0 x 0.
int32_t MeasurePathSize(const VectorLayerData* rec, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!rec->buffer || ReadPathWord(rec->buffer) == PATHCMD_END) return ERR_EMPTYPATH;
  const VectorEngine* engine = rec->engine ? rec->engine : InbuiltVectorEngine();
  const Extents e = OuterExtents(engine, *rec, StyleOf(*rec), nullptr);
  // Has to precede the size tests: a NaN compares false with everything and would slip through
  // them to the casts.
  if (!e.Finite()) return ERR_BITMAP;
  if (e.Width() <= 0 || e.Height() <= 0) return ERR_EMPTYPATH;
  // A transform may still shrink a large path to a drawable size; only a
  // size beyond any integer is refused here.
  if (e.Width() > INT32_MAX || e.Height() > INT32_MAX) return ERR_BITMAP;
  *width = static_cast<int32_t>(e.Width());
  *height = static_cast<int32_t>(e.Height());
  return 0;
}

void FillVectorLayerData(const PathObject* path, uint32_t colour, VectorLayerData* r) {
  *r = VectorLayerData{};
  // The buffer and the dashes are borrowed, so the record is usable only while their owners live.
  // The form style is copied, and later changes to the current one do not reach this record.
  r->buffer = path->buffer;
  r->capacity = path->capacity;
  const ScriptVectorStyle& s = GetScriptVectorStyle();
  r->join = s.join;
  r->cap = s.cap;
  r->dashOffset = s.dashOffset;
  r->dashCount = s.dashCount;
  r->dashes = s.dashes;
  r->fillRule = s.fillRule;
  r->style = *GetFormStyle();
  r->colour = colour;
  r->engine = CurrentVectorEngine();
}

// Clearing the pointers makes a second call do nothing. The place and size fields keep their
// values.
void FreeRenderPathOutput(RenderPathOutput* out) {
  if (out->bitmap) DeleteBitmap(out->bitmap);
  if (out->alpha) DeleteAlphaBitmap(out->alpha);
  out->bitmap = nullptr;
  out->alpha = nullptr;
}

// The output is filled in at the very end, so on an error it stays zeroed and the record keeps its
// old place and size.
int32_t RenderPath(VMState* L, VectorLayerData* rec, const ShapeTransform* transform, int32_t x, int32_t y,
                   RenderPathOutput* out) {
  *out = RenderPathOutput{};
  const VectorEngine* engine = rec->engine ? rec->engine : InbuiltVectorEngine();
  if (!rec->buffer || ReadPathWord(rec->buffer) == PATHCMD_END) return ERR_EMPTYPATH;
  // Must come before measuring, because the engine reads this same buffer for the extents as well
  // as for the drawing.
  if (int32_t err = PrepareTextHandles(rec->buffer, engine)) return err;

  const FormStyle& s = rec->style;
  const bool filled = s.fillStyle != FILLNONE;
  // Edge and shadow need a filled path. An unfilled one is stroked with the line width and ignores
  // both flags.
  const bool edge = filled && (s.flags & FORMSTYLE_EDGE);
  const bool shadow = filled && (s.flags & FORMSTYLE_SHADOW);
  const int32_t bodyWidth = filled ? 1 : s.lineWidth, edgeWidth = 2 * s.edgeSize;
  const VectorStyle style = StyleOf(*rec);
  const bool transformed = transform && !IsIdentityMatrix(transform->matrix);
  VectorMatrix m{1, 0, 0, 1};
  if (transformed) m = VectorMatrix{transform->matrix[0], transform->matrix[1], transform->matrix[2], transform->matrix[3]};

  const auto measure = [&](bool f, int32_t width, const VectorMatrix* matrix) {
    Extents e;
    EngineGetPathExtents(engine, rec->buffer, &style, f, width, matrix, &e.x1, &e.y1, &e.x2, &e.y2, 0, 0);
    return e;
  };
  const Extents outer = OuterExtents(engine, *rec, style, nullptr);
  if (!outer.Finite()) return ERR_BITMAP;
  if (outer.Width() <= 0 || outer.Height() <= 0) return ERR_EMPTYPATH;
  // With an edge, the outer box belongs to the wide stroke, so the body needs a measurement of its
  // own. Without one the two boxes are the same.
  Extents outerT = outer, bodyT = edge ? measure(true, 1, nullptr) : outer;
  double shiftX = 0, shiftY = 0;
  if (transformed) {
    // Turned about the anchor point of the extents rather than the origin.
    const double ax = outer.x1 + (transform->anchorX) * (outer.x2 - outer.x1);
    const double ay = outer.y1 + (transform->anchorY) * (outer.y2 - outer.y1);
    // The matrix turns about the origin, so the shift is the anchor minus its own image, which
    // puts the anchor back in place. For a quarter turn (a = 0, b = 1, c = -1, d = 0) and the
    // anchor (50, 20), the image is (-20, 50) and the shift (70, -30).
    shiftX = ax - (m.a * ax + m.c * ay);
    shiftY = ay - (m.b * ax + m.d * ay);
    outerT = OuterExtents(engine, *rec, style, &m);
    bodyT = edge ? measure(true, 1, &m) : outerT;
  }
  // Checked again because a matrix can turn finite extents into infinite ones.
  if (!outerT.Finite() || !bodyT.Finite()) return ERR_BITMAP;
  int32_t left, top, right, bottom;
  const int32_t shadowSize = shadow ? s.shadowSize : 0;
  GetShadowSides(shadowSize, s.shadowDirection, &left, &top, &right, &bottom);
  // Sizes are checked before any bitmap is made.
  double fullW = outerT.Width(), fullH = outerT.Height();
  const double bodyW = bodyT.Width(), bodyH = bodyT.Height();
  if (fullW <= 0 || fullH <= 0 || bodyW <= 0 || bodyH <= 0) return ERR_EMPTYPATH;
  // The shadow size is added to both sides whatever its direction. Passing this test also keeps
  // the integer casts below in range.
  if (!SizeAllowed(fullW + shadowSize, fullH + shadowSize) || !SizeAllowed(bodyW, bodyH)) return ERR_BITMAP;
  int32_t w = static_cast<int32_t>(fullW), h = static_cast<int32_t>(fullH);
  // The size without shadow is kept here, since AddShadowSize changes w and h while the edge
  // coverage still needs the old values.
  const int32_t ow = w, oh = h, bw = static_cast<int32_t>(bodyW), bh = static_cast<int32_t>(bodyH);
  AddShadowSize(s.shadowDirection, shadowSize, &w, &h);

  Pieces p;
  p.out.bitmap = CreateBitmap(w, h, 0, nullptr);
  if (!p.out.bitmap) return ERR_BITMAP;
  FillBitmapRect(p.out.bitmap, 0, 0, w, h, rec->colour & 0xFFFFFF);
  p.out.alpha = CreateAlphaChannel(w, h, true, nullptr, 0);
  p.body = CreateAlphaChannel(bw, bh, true, nullptr, 0);
  if (edge) p.edge = CreateAlphaChannel(ow, oh, true, nullptr, 0);
  if (!p.out.alpha || !p.body || (edge && !p.edge)) return ERR_ALLOCALPHA;
  const VectorMatrix* matrix = transformed ? &m : nullptr;
  if (int32_t err = Draw(engine, *rec, style, filled, bodyWidth, matrix, p.body, edge ? measure(true, 1, nullptr) : outer))
    return err;
  // Both corners are floored before subtracting, as the two bitmaps were sized: an outer x1 of
  // -3.5 and a body x1 of -0.5 give -1 - (-4) = 3. Without an edge the offset is 0.
  const int32_t bodyX = static_cast<int32_t>(std::floor(bodyT.x1) - std::floor(outerT.x1));
  const int32_t bodyY = static_cast<int32_t>(std::floor(bodyT.y1) - std::floor(outerT.y1));
  if (edge) {
    if (int32_t err = Draw(engine, *rec, style, false, edgeWidth, matrix, p.edge, outer)) return err;
    MergeBodyIntoEdge(p.body, p.edge, bodyX, bodyY);
  }
  // The paint covers the body's box, without edge or shadow. For a plain colour p.fill stays null
  // and the body colour below is what the composition gets.
  if (s.fillStyle == FILLGRADIENT || s.fillStyle == FILLTEXTURE) {
    p.fill = CreateBitmap(bw, bh, 0, nullptr);
    if (!p.fill) return ERR_BITMAP;
    if (int32_t err = FillPathPaint(L, *rec, p.fill, bw, bh, transformed ? transform->matrix : nullptr)) return err;
  }

  ShapeComposition c{};
  // The composition borrows these bitmaps; body, edge and fill are still owned by p and go away
  // when this function returns.
  c.bodyCoverage = p.body;
  c.edgeCoverage = p.edge;
  c.bitmap = p.out.bitmap;
  c.alpha = p.out.alpha;
  c.shadowOn = shadowSize > 0;
  c.edgeOn = edge;
  c.shapeX = left;
  c.shapeY = top;
  c.bodyX = left + bodyX;
  c.bodyY = top + bodyY;
  // The sides play two parts: left and top move the shape in from the bitmap's corner, right and
  // bottom place the shadow.
  c.shadowX = right;
  c.shadowY = bottom;
  c.edgeWidth = ow;
  c.edgeHeight = oh;
  c.bodyWidth = bw;
  c.bodyHeight = bh;
  c.bitmapWidth = w;
  c.bitmapHeight = h;
  c.bodyColour = rec->colour & 0xFFFFFF;
  c.shadowColour = s.shadowColour & 0xFFFFFF;
  c.edgeColour = s.edgeColour & 0xFFFFFF;
  // The top byte of a colour is its transparency and is split from the lower 24 bits: 0x80FF0000
  // becomes transparency 128 and colour 0xFF0000.
  c.shadowTransparency = static_cast<int32_t>(s.shadowColour >> 24);
  c.edgeTransparency = static_cast<int32_t>(s.edgeColour >> 24);
  c.bodyTransparency = static_cast<int32_t>(rec->colour >> 24);
  c.fill = p.fill;
  ComposeShapePieces(c);

  // Drops the fraction towards zero, so base 10 and v = -2.7 give 8. The sum is made in double and
  // clamped before the cast, since an out-of-range cast is undefined.
  const auto place = [](int32_t base, double v) {
    const double r = base + std::trunc(v);
    return static_cast<int32_t>(std::fmax(-2147483647.0, std::fmin(2147483647.0, r)));
  };
  // The shape sits left and top pixels inside the bitmap, so these are taken off to keep the shape
  // itself, not its shadow, at the requested point.
  p.out.x = place(x, outerT.x1 + shiftX) - left;
  p.out.y = place(y, outerT.y1 + shiftY) - top;
  p.out.width = w;
  p.out.height = h;
  rec->x = p.out.x;
  rec->y = p.out.y;
  rec->width = w;
  rec->height = h;
  *out = p.out;
  // Hands ownership to the caller. Without this the destructor of p would delete the bitmaps just
  // given out.
  p.out = RenderPathOutput{};
  return 0;
}

// Lays the shape out from the origin towards positive coordinates, and stops appending at the
// first error.
int32_t AddShapeToPath(PathObject* path, int32_t kind, double a, double b, double start, double end,
                       uint32_t direction, const int32_t* levels, const DoublePoint* points) {
  const auto arc = [&](double cx, double cy, double rx, double ry, double s0, double s1, uint32_t dir) {
    return AppendPathCommand(path, PATHCMD_ARC,
                             {PathOperand::Number(cx), PathOperand::Number(cy), PathOperand::Number(rx),
                              PathOperand::Number(ry), PathOperand::Number(s0), PathOperand::Number(s1),
                              PathOperand::Word(dir)});
  };
  const auto point = [&](uint32_t code, double px, double py) {
    return AppendPathCommand(path, code, {PathOperand::Word(0), PathOperand::Number(px), PathOperand::Number(py)});
  };
  int32_t err = 0;
  switch (kind) {
    case SHAPE_BOX: {
      static constexpr int32_t kSquare[4] = {0, 0, 0, 0};
      const int32_t* l = levels ? levels : kSquare;
      err = AppendPathCommand(path, PATHCMD_BOX,
                              {PathOperand::Number(0), PathOperand::Number(0), PathOperand::Number(a),
                               PathOperand::Number(b), PathOperand::Word(static_cast<uint32_t>(l[0])),
                               PathOperand::Word(static_cast<uint32_t>(l[1])),
                               PathOperand::Word(static_cast<uint32_t>(l[2])),
                               PathOperand::Word(static_cast<uint32_t>(l[3]))});
      break;
    }
    // The centre lies one radius in from the origin, so a radius of 10 spans 0 to 20 on both axes.
    case SHAPE_CIRCLE: err = arc(a, a, a, a, 0, 360, 1); break;
    case SHAPE_ELLIPSE: err = arc(a, b, a, b, 0, 360, 1); break;
    case SHAPE_POLYGON: {
      // For a polygon a carries the number of points: 4 gives one move and three lines, and the
      // close below adds the last side.
      const int32_t n = static_cast<int32_t>(a);
      for (int32_t i = 0; i < n && !err; ++i)
        err = point(i == 0 ? PATHCMD_MOVE : PATHCMD_LINE, points[i].x, points[i].y);
      break;
    }
    case SHAPE_ARC:
      // Moves to the centre before the arc is added, and skips the arc if that move could not be
      // stored.
      err = point(PATHCMD_MOVE, a, b);
      if (!err) err = arc(a, b, a, b, start, end, direction);
      break;
    // An unknown kind adds no outline, yet the close below is still appended.
    default: break;
  }
  if (!err) err = AppendPathCommand(path, PATHCMD_CLOSE, {});
  return err;
}

int32_t WithShapePath(VMState* L, int32_t kind, uint32_t colour, double a, double b, double start, double end,
                      uint32_t direction, const int32_t* cornerLevels, const DoublePoint* points,
                      const std::function<int32_t(VectorLayerData*)>& use) {
  PathObject* path = nullptr;
  if (int32_t err = CreatePath(true, 0, &path)) return err;
  int32_t err = AddShapeToPath(path, kind, a, b, start, end, direction, cornerLevels, points);
  if (!err) {
    // Filled after the commands are in, so it carries the buffer and capacity as they then stand.
    // The record is a local and its buffer belongs to the path freed below, so the callback must
    // not keep either.
    VectorLayerData record;
    FillVectorLayerData(path, colour, &record);
    err = use(&record);
  }
  FreePath(L, path);
  return err;
}

// The output is cleared here as well because creating the path can fail before RenderPath runs.
// The finished bitmaps do not depend on the temporary path and outlive it.
int32_t RenderShapeAsPath(VMState* L, int32_t kind, int32_t x, int32_t y, uint32_t colour, double a, double b,
                          double start, double end, uint32_t direction, const int32_t* cornerLevels,
                          const DoublePoint* points, const ShapeTransform* transform, RenderPathOutput* out) {
  *out = RenderPathOutput{};
  return WithShapePath(L, kind, colour, a, b, start, end, direction, cornerLevels, points,
                       [&](VectorLayerData* record) { return RenderPath(L, record, transform, x, y, out); });
}

}  // namespace ov
