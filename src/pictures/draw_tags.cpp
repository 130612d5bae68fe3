/*
 * Turns the optional table of a drawing command into a transformation and a style. ParseDrawTags
 * starts from shared defaults, overlays the keys it finds and builds a 2x2 matrix from size, scale
 * and rotation, unless the table gives a matrix itself. Style keys go through ParseStyleKeys,
 * which also decides whether the draw needs effects at all. UpdateTransformMatrix builds the
 * matrix again later for an object of another size, and DecomposeTransformMatrix splits one into
 * scales and a remainder.
 */
#include "pictures/draw_tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/arg_helpers.h"
#include "imaging/bitmap_transform.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "pictures/bgpic_record.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

DrawTagsTransform g_default_transform;
DrawTagsStyle g_default_style;
// The defaults are filled on first use, so code here reaches them through the two accessor
// functions and not directly.
bool g_defaults_ready = false;

void EnsureDefaults() {
  if (!g_defaults_ready) ResetDrawTagsDefaults();
}

// cos and sin of whole quarter turns are exact.
void CosSinDegrees(double degrees, double* c, double* s) {
  const double q = degrees / 90.0;
  if (q == std::floor(q)) {
    static constexpr double kCos[4] = {1, 0, -1, 0};
    static constexpr double kSin[4] = {0, 1, 0, -1};
    // The inner fmod can be negative and the outer one folds a sum of 4 back to 0. For -90 degrees
    // q is -1, then -1 + 4 = 3, giving cos 0 and sin -1; for 360 degrees q is 4 and the index 0.
    const int32_t i = static_cast<int32_t>(std::fmod(std::fmod(q, 4.0) + 4.0, 4.0));
    *c = kCos[i];
    *s = kSin[i];
    return;
  }
  const double r = degrees * M_PI / 180.0;
  *c = std::cos(r);
  *s = std::sin(r);
}

int32_t ClampLevel(double v) { return std::clamp(NumberToInt32(v), 0, 255); }

// A key that is absent leaves the value already in s, so defaults survive. effects is only ever
// set here, not cleared. An error can leave s partly changed.
int32_t ParseStyleKeys(VMState* L, int32_t t, DrawTagsStyle* s) {
  int32_t flag = 0;
  if (GetTableIntField(L, t, "hidden", &flag, nullptr)) s->hidden = flag != 0;
  double level = 0;
  int fraction = 0;
  if (GetTableNumberOrPercentField(L, t, "transparency", 255, true, &level, &fraction, nullptr))
    s->transparency = ClampLevel(level);
  FilterSlot& tint = s->filters[kTintFilterSlot];
  if (GetTableNumberOrPercentField(L, t, "tint", 255, true, &level, &fraction, nullptr)) {
    tint.intArgs[1] = ClampLevel(level);
    // A level of 0 doesn't switch the tint on, nor does it switch off a slot the defaults had
    // enabled. tintcolor alone only stores the colour.
    if (tint.intArgs[1] > 0) tint.enabled = 1;
  }
  uint32_t colour = 0;
  if (GetTableUIntField(L, t, "tintcolor", &colour, nullptr)) tint.intArgs[0] = static_cast<int32_t>(colour);

  int32_t position = 0;
  if (GetTableLayerField(L, t, "insertpos", &position, nullptr)) {
    if (position < 0) return ERR_INVINSERT;
    const LayerEngine& engine = GetLayerEngine();
    BGPic* target = CurrentOutputTarget();
    const int32_t count = engine.countLayers && target ? engine.countLayers(target) : 0;
    // Positions past the end mean the end. With 3 layers, 9 becomes 4, which like 0 needs no
    // effects, while 2 inserts between layers and does. Without a layer engine or target the count
    // is 0, so any positive position becomes 1, the end.
    if (position > count + 1) position = count + 1;
    s->insert_position = position;
    if (position != 0 && position != count + 1) s->effects = 1;
  }

  ShadowOptions& sh = s->shadow;
  if (GetTableIntField(L, t, "shadow", &flag, nullptr)) sh.on = flag != 0;
  // Also true when only the defaults switch the shadow on. With the shadow off its other keys are
  // neither read nor checked, whereas the border's colour and size are stored either way.
  if (sh.on) {
    GetTableUIntField(L, t, "shadowcolor", &sh.colour, nullptr);
    GetTableIntField(L, t, "shadowdir", &sh.direction, nullptr);
    GetTableIntField(L, t, "shadowsize", &sh.size, nullptr);
    GetTableNumberField(L, t, "shadowradius", &sh.radius, nullptr);
    GetTableNumberField(L, t, "shadowsigma", &sh.sigma, nullptr);
    if (!IsShadowRadius(sh.radius) || sh.size < 0 || !IsShadowSigma(sh.sigma)) return ERR_WRONGUSAGE;
  }
  BorderOptions& b = s->border;
  if (GetTableIntField(L, t, "border", &flag, nullptr)) b.on = flag != 0;
  GetTableUIntField(L, t, "bordercolor", &b.colour, nullptr);
  GetTableIntField(L, t, "bordersize", &b.size, nullptr);
  if (b.on && b.size < 1) return ERR_WRONGUSAGE;

  if (GetLayerEngine().parseFilterTable) {
    VMPushString(L, "filters");
    // The pushed key moves relative indices by one: a table at -1 is now at -2. The value is
    // popped again before parseFilterTable runs, so t is valid for it unchanged.
    VMGetTable(L, t < 0 ? t - 1 : t);
    const bool present = VMGetType(L, -1) != VT_NIL;
    VMSetTop(L, -2);
    if (present)
      if (int32_t e = GetLayerEngine().parseFilterTable(L, t, s->filters)) return e;
  }

  char name[260];
  if (GetTableStringField(L, t, "name", name, sizeof(name), nullptr)) {
    // Equal length is refused too, because the terminating zero needs a place.
    if (std::strlen(name) >= sizeof(s->name)) return ERR_NAMETOOLONG;
    std::memcpy(s->name, name, std::strlen(name) + 1);
  }

  // Has to come last, since both the tint key and the filter table can enable slots.
  bool filterOn = false;
  for (const FilterSlot& f : s->filters) filterOn = filterOn || f.enabled;
  if (s->hidden || s->transparency || filterOn || sh.on || b.on) s->effects = 1;
  return 0;
}

}  // namespace

// Returns the live defaults by reference: a change made through it applies to later draws, which
// start from a copy.
DrawTagsTransform& DefaultDrawTagsTransform() {
  EnsureDefaults();
  return g_default_transform;
}
DrawTagsStyle& DefaultDrawTagsStyle() {
  EnsureDefaults();
  return g_default_style;
}

void ResetDrawTagsDefaults() {
  g_default_transform = DrawTagsTransform{};
  // The identity matrix and factors of 1 make a draw without any tags come out at its own size and
  // unrotated.
  g_default_transform.matrix[0] = g_default_transform.matrix[3] = 1.0;
  g_default_transform.scale_x = g_default_transform.scale_y = 1.0;
  g_default_style = DrawTagsStyle{};
  g_default_style.shadow = ShadowOptions{0, 0x80000000u, 4, 3, 5.0, 5.0 / 3.0};
  g_default_style.border.size = 2;
  for (int32_t i = 0; i < kLayerFilterCount; ++i) g_default_style.filters[i] = DefaultFilterSlot(i);
  g_defaults_ready = true;
}

void InitDrawTagsTransform(DrawTagsTransform* transform) { *transform = DefaultDrawTagsTransform(); }
void InitDrawTagsStyle(DrawTagsStyle* style) { *style = DefaultDrawTagsStyle(); }

void InitDrawTags(DrawTagsTransform* transform, DrawTagsStyle* style, int32_t width, int32_t height, uint32_t smooth,
                  uint32_t flags) {
  InitDrawTagsTransform(transform);
  if (style) InitDrawTagsStyle(style);
  transform->width = width;
  transform->height = height;
  // With DRAWTAGS_ROTATE_SMOOTH the caller's smooth value is held back until ParseDrawTags finds a
  // rotation other than 0.
  if (!(flags & DRAWTAGS_ROTATE_SMOOTH)) transform->smooth_scale = smooth;
}

// The determinant is the factor by which the matrix changes area. {1, 2, 2, 4} gives 4 - 4 = 0 and
// is singular; the quarter turn {0, 1, -1, 0} gives 1 and is not.
bool IsSingularMatrix(const double m[4]) {
  return std::fabs(m[0] * m[3] - m[1] * m[2]) < kSingularDeterminant;
}

void MakeTransformMatrix(DrawTagsTransform* t, int32_t width, int32_t height, int32_t objectWidth,
                         int32_t objectHeight, double scaleX, double scaleY, double angle) {
  // A size not given is the object's own; a size other than the object's
  // wins over both scale factors.
  if (width == 0) width = objectWidth;
  if (height == 0) height = objectHeight;
  // For a 100x50 object with width 200 and height 0, the height becomes 50 and the factors are 2
  // and 1, whatever scaleX and scaleY say. The tests for positive object sizes keep the divisions
  // below from dividing by zero.
  const bool sized = (width != objectWidth || height != objectHeight) && objectWidth > 0 && objectHeight > 0;
  const double sx = sized ? static_cast<double>(width) / objectWidth : scaleX;
  const double sy = sized ? static_cast<double>(height) / objectHeight : scaleY;
  double c, s;
  // Taking the angle from 360 reverses the sense of the turn. At 90 degrees this looks up 270, so
  // c = 0 and s = -1, and with factors of 1 the matrix is {0, -1, 1, 0}.
  CosSinDegrees(360.0 - std::fmod(angle, 360.0), &c, &s);
  t->matrix[0] = c * sx;
  t->matrix[1] = s * sx;
  t->matrix[2] = -s * sy;
  t->matrix[3] = c * sy;
}

// Each scale is the length of a matrix row and so positive; mirroring stays in rest. {-2, 0, 0, 1}
// gives scales 2 and 1 and rest {-1, 0, 0, 1}.
bool DecomposeTransformMatrix(const double m[4], double* sx, double* sy, double rest[4]) {
  *sx = std::hypot(m[0], m[1]);
  *sy = std::hypot(m[2], m[3]);
  // Written as a negated test so that NaN fails as well. On false, rest is not filled.
  if (!(*sx > 1e-6 && *sy > 1e-6 && *sx < 1e6 && *sy < 1e6)) return false;
  rest[0] = m[0] / *sx;
  rest[1] = m[1] / *sx;
  rest[2] = m[2] / *sy;
  rest[3] = m[3] / *sy;
  // Plain scales leave exact signs, not a rounding off them.
  for (int i = 0; i < 4; ++i)
    if (std::fabs(rest[i] - std::round(rest[i])) < 1e-12) rest[i] = std::round(rest[i]);
  return true;
}

void UpdateTransformMatrix(DrawTagsTransform* t, int32_t objectWidth, int32_t objectHeight) {
  // A matrix from the script doesn't depend on the object's size, so it is restored as given.
  if (t->matrix_given) {
    std::memcpy(t->matrix, t->given_matrix, sizeof(t->matrix));
    return;
  }
  MakeTransformMatrix(t, t->width, t->height, objectWidth, objectHeight, t->scale_x, t->scale_y, t->rotate);
}

int32_t ParseDrawTags(VMState* L, int32_t index, int32_t objectWidth, int32_t objectHeight, int32_t targetWidth,
                      int32_t targetHeight, uint32_t smooth, DrawTagsTransform* t, DrawTagsStyle* style,
                      uint32_t flags) {
  // A target size equal to the object's is passed as 0, meaning no size was asked for, so it
  // doesn't trigger a matrix build below.
  if (flags & DRAWTAGS_INIT)
    InitDrawTags(t, style, targetWidth != objectWidth ? targetWidth : 0,
                 targetHeight != objectHeight ? targetHeight : 0, smooth, flags);
  // Only positive indices within the stack count. An argument that is missing or nil is accepted
  // even with DRAWTAGS_TABLE_REQUIRED.
  const bool table = index > 0 && index <= VMGetTop(L) && VMGetType(L, index) == VT_TABLE;
  if (!table && (flags & DRAWTAGS_TABLE_REQUIRED) && index > 0 && index <= VMGetTop(L) &&
      VMGetType(L, index) != VT_NIL) {
    SetErrorNumber(index);  // the message names the argument
    return ERR_TABEXPECTED;
  }
  bool build = false;
  if (table) {
    double m[4];
    if (GetTableFourNumbersField(L, index, "transform", m, nullptr)) {
      // A matrix that maps the picture onto a line has no image; any other,
      // a quarter turn {0, 1, -1, 0} included, is drawn.
      if (IsSingularMatrix(m)) return ERR_WRONGUSAGE;
      // Kept apart from matrix so that UpdateTransformMatrix can bring it back. With a matrix
      // given, the scale, size and rotation keys are not read.
      std::memcpy(t->given_matrix, m, sizeof(m));
      std::memcpy(t->matrix, m, sizeof(m));
      t->matrix_given = 1;
    } else {
      int sxFound = 0, syFound = 0;
      GetTableNumberField(L, index, "scalex", &t->scale_x, &sxFound);
      GetTableNumberField(L, index, "scaley", &t->scale_y, &syFound);
      if ((sxFound && t->scale_x == 0) || (syFound && t->scale_y == 0)) return ERR_WRONGUSAGE;
      build = sxFound || syFound;
      // A single scale factor is enough to make width and height ignored. A size of 0 leaves the
      // earlier value in place.
      if (!sxFound && !syFound && !(flags & DRAWTAGS_NO_SIZE)) {
        int32_t v = 0;
        if (GetTableWholeSizeField(L, index, "width", objectWidth, &v, nullptr) && v != 0) {
          t->width = v;
          build = true;
        }
        if (GetTableWholeSizeField(L, index, "height", objectHeight, &v, nullptr) && v != 0) {
          t->height = v;
          build = true;
        }
      }
      double rotate = 0;
      if (!(flags & DRAWTAGS_NO_ROTATE) && GetTableNumberField(L, index, "rotate", &rotate, nullptr)) {
        // The remainder keeps its sign: 450 becomes 90 and -450 becomes -90.
        t->rotate = std::fmod(rotate, 360.0);
        build = true;
        if ((flags & DRAWTAGS_ROTATE_SMOOTH) && t->rotate != 0) t->smooth_scale = smooth;
      }
    }
    int32_t v = 0;
    // Read after the rotation so that an explicit smoothscale overrides what the rotation chose.
    if (GetTableIntField(L, index, "smoothscale", &v, nullptr)) t->smooth_scale = v != 0;
    if (GetTableNumberField(L, index, "anchorx", &t->anchor_x, nullptr) && !IsAnchorFraction(t->anchor_x))
      return ERR_WRONGUSAGE;
    if (GetTableNumberField(L, index, "anchory", &t->anchor_y, nullptr) && !IsAnchorFraction(t->anchor_y))
      return ERR_WRONGUSAGE;
    if (style)
      if (int32_t e = ParseStyleKeys(L, index, style)) return e;
  }
  // When nothing asks for a change, the matrix already in t stays. One marked as given is not
  // overwritten, even if it came in with t and not from this table.
  if (!t->matrix_given && (build || (t->width != 0 && t->width != objectWidth) ||
                           (t->height != 0 && t->height != objectHeight)))
    MakeTransformMatrix(t, t->width, t->height, objectWidth, objectHeight, t->scale_x, t->scale_y, t->rotate);
  return 0;
}

}  // namespace ov
