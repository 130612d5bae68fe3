/*
 * Turns script table keys into a new record for a shape or vector path layer, and a layer's record
 * back into table fields. An edit starts from a copy of the old record or from the current styles,
 * takes the form style keys and then the keys of its kind, and ends up in a ShapeStyleEdit; the
 * layer itself is read but not written. The edit also collects whether a key was present, so that
 * the caller can tell a real change from an empty table. Reading and writing share one idea of
 * where the layer shows the shape now, because a line's stored ends go stale when its layer moves.
 */
#include "layers/shape_layer_styles.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/arg_helpers.h"
#include "display/gradient_options.h"
#include "draw/draw_commands.h"
#include "draw/form_style.h"
#include "draw/path_object.h"
#include "draw/shape_layer.h"
#include "draw/vector_engine.h"
#include "layers/layer_model.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr GradientColorKeys kGradientKeys{"gradientcenterx", "gradientcentery", "gradientbalance", "gradientborder",
                                          "gradientcolors"};

// Pushes the field; its type (VT_NIL when absent) stays on top.
int PushField(VMState* L, int table, const char* key) {
  VMPushString(L, key);
  VMGetTable(L, table);
  return VMGetType(L, -1);
}

// Tests for presence and leaves the stack as it was, whatever the type of the value.
bool HasField(VMState* L, int table, const char* key) {
  const bool found = PushField(L, table, key) != VT_NIL;
  VMPop(L, 1);
  return found;
}

// Leaves a new table on top of the stack, filled from index 0 as ReadDashes expects it; a count of
// 0 gives an empty table.
void PushNumbers(VMState* L, const double* values, size_t count) {
  VMNewTable(L);
  for (size_t i = 0; i < count; ++i) {
    VMPushNumber(L, values[i]);
    VMRawSetI(L, -2, static_cast<int>(i));
  }
}

// How far the layer moved a line since its end points were drawn.
void LineMove(const ovLayer* layer, const ShapeLayerRecord& r, int32_t* dx, int32_t* dy) {
  int32_t ox, oy;
  // The layer's origin stands for the smaller x and the smaller y of the two ends, which may come
  // from different ends. With ends (50,20) and (10,40) and the origin now at (15,25), the move is
  // 15 - 10 = 5 across and 25 - 20 = 5 down.
  CurrentShapeOrigin(layer, r, &ox, &oy);
  *dx = ox - std::min(r.x1, r.x2);
  *dy = oy - std::min(r.y1, r.y2);
}

// The ends of a line moved to where the layer shows it now.
void LineEndsNow(const ovLayer* layer, ShapeLayerRecord* r) {
  int32_t dx, dy;
  LineMove(layer, *r, &dx, &dy);
  r->x1 += dx;
  r->x2 += dx;
  r->y1 += dy;
  r->y2 += dy;
}

// Reads optional keys and records in *changed that one was found. The flag is set but not cleared
// here, and a key counts as a change even if it repeats the value the record already has.
struct KeyReader {
  VMState* L;
  int table;
  bool* changed;

  bool Int(const char* key, int32_t* out) { return Found(GetTableIntField(L, table, key, out, nullptr)); }
  bool UInt(const char* key, uint32_t* out) { return Found(GetTableUIntField(L, table, key, out, nullptr)); }
  bool Num(const char* key, double* out) { return Found(GetTableNumberField(L, table, key, out, nullptr)); }
  bool Found(int found) {
    if (found) *changed = true;
    return found != 0;
  }
};

// Merges the form style keys into the record's style. Shadow and edge are effects of the layer, so
// their bits go out through shadowOn and borderOn, which stay untouched when neither key mentions
// them.
int32_t ReadFormStyleKeys(KeyReader& k, ShapeLayerRecord* r, int32_t* shadowOn, int32_t* borderOn) {
  FormStyle& s = r->style;
  k.UInt("color", &r->colour);
  constexpr uint32_t kLayerBits = FORMSTYLE_NORMAL | FORMSTYLE_SHADOW | FORMSTYLE_EDGE;
  int32_t bits = 0;
  if (k.Int("formstyle", &bits)) {
    const auto b = static_cast<uint32_t>(bits);
    // FORMSTYLE_NORMAL replaces the flags and drops the earlier ones; without it the given bits
    // are added to those already set. The other bits of the same value are added below, so they
    // survive the reset.
    if (b & FORMSTYLE_NORMAL) s.flags = FORMSTYLE_NORMAL;
    if (b & FORMSTYLE_SHADOW) *shadowOn = 1;
    if (b & FORMSTYLE_EDGE) *borderOn = 1;
    s.flags |= b & ~kLayerBits;
  }
  // Comes after "formstyle", so a bit named in both keys ends up cleared.
  if (k.Int("formstyleclear", &bits)) {
    const auto b = static_cast<uint32_t>(bits);
    if (b & FORMSTYLE_SHADOW) *shadowOn = 0;
    if (b & FORMSTYLE_EDGE) *borderOn = 0;
    s.flags &= ~b;
  }
  k.UInt("fillstyle", &s.fillStyle);
  k.UInt("gradientstyle", &s.gradient.type);
  k.Int("gradientangle", &s.gradient.angle);
  k.UInt("gradientstartcolor", &s.gradient.startColour);
  k.UInt("gradientendcolor", &s.gradient.endColour);
  // Depends on "fillstyle" having been read above: a table that switches to a gradient fill can
  // bring its colours along, while for other fills these keys are ignored and do not count as a
  // change.
  if (s.fillStyle == FILLGRADIENT) {
    // ParseGradientColors does not go through the KeyReader, so the presence of its keys has to be
    // noted separately.
    for (const char* key : {kGradientKeys.centre_x, kGradientKeys.centre_y, kGradientKeys.balance,
                            kGradientKeys.border, kGradientKeys.colours})
      if (HasField(k.L, k.table, key)) *k.changed = true;
    if (int32_t e = ParseGradientColors(k.L, k.table, &s.gradient, kGradientKeys, nullptr)) return e;
  }
  ObjectID texture;
  if (k.Found(GetTableIDField(k.L, k.table, "texturebrush", &texture, nullptr))) s.texture = texture;
  k.Int("texturex", &s.textureOffsetX);
  k.Int("texturey", &s.textureOffsetY);
  // Runs after the keys are merged, because it looks at the whole style and not at single values.
  ValidateFormStyle(&s);
  return 0;
}

// "dashes": a list of numbers from index 0, possibly empty.
int32_t ReadDashes(KeyReader& k, ShapeLayerRecord* r) {
  if (PushField(k.L, k.table, "dashes") == VT_NIL) {
    VMPop(k.L, 1);
    return 0;
  }
  *k.changed = true;
  if (VMGetType(k.L, -1) != VT_TABLE) {
    VMPop(k.L, 1);
    return ERR_TABEXPECTED;
  }
  // An absolute index, since -1 would no longer mean the list once an element is pushed.
  const int list = VMGetTop(k.L);
  std::vector<double> dashes;
  int32_t e = 0;
  // The first nil ends the list, so a gap cuts it short: values at 0, 1 and 3 give two dashes.
  for (int i = 0;; ++i) {
    VMRawGetI(k.L, list, i);
    const int type = VMGetType(k.L, -1);
    const double v = VMToNumber(k.L, -1);
    VMPop(k.L, 1);
    if (type == VT_NIL) break;
    // The check is on the type itself, so a string that looks like a number is refused too.
    if (type != VT_NUMBER) {
      SetErrorString("dashes");
      e = ERR_NUMTABLEARG;
      break;
    }
    // Running out of memory becomes an error code here, so the list is still popped below.
    try {
      dashes.push_back(v);
    } catch (const std::bad_alloc&) {
      e = ERR_MEM;
      break;
    }
  }
  // The loop's exits all lead here, which keeps the stack balanced on success and on error. An
  // empty list goes on with a count of 0.
  VMPop(k.L, 1);
  if (e) return e;
  return SetShapeRecordDashes(r, dashes.data(), static_cast<uint32_t>(dashes.size()));
}

// A layer that becomes a path must name one with "id"; an existing path layer may omit it and
// keeps the path data of its copied record.
int32_t ReadPathKeys(KeyReader& k, ShapeLayerRecord* r, bool newType) {
  ObjectID id;
  if (k.Found(GetTableIDField(k.L, k.table, "id", &id, nullptr))) {
    PathObject* path = nullptr;
    if (int32_t e = GetPathByID(id, &path)) return e;
    if (int32_t e = SetShapeRecordPath(r, path->buffer, path->capacity)) return e;
    r->path = id;
  } else if (newType) {
    return ERR_MISSINGPARAMTR;
  }
  VectorLayerData& v = r->vector;
  k.UInt("linejoin", &v.join);
  k.UInt("linecap", &v.cap);
  k.UInt("fillrule", &v.fillRule);
  k.Num("dashoffset", &v.dashOffset);
  char name[256];
  if (k.Found(GetTableStringField(k.L, k.table, "vectorengine", name, sizeof(name), nullptr))) {
    const VectorEngine* engine = SelectVectorEngine(name);
    if (!engine) {
      SetErrorString(name);
      return ERR_FINDPLUGIN;
    }
    // A null engine stands for the inbuilt one; PushShapeStyleKeys reports it as "default".
    v.engine = IsInbuiltVectorEngine(engine) ? nullptr : engine;
  }
  return ReadDashes(k, r);
}

// Replaces the polygon's points as a whole. Without the key an existing polygon keeps its copied
// points, while a new one is an error.
int32_t ReadVertices(KeyReader& k, ShapeLayerRecord* r, bool newType, ShapeStyleEdit* edit) {
  if (PushField(k.L, k.table, "vertices") == VT_NIL) {
    VMPop(k.L, 1);
    return newType ? ERR_MISSINGPARAMTR : 0;
  }
  *k.changed = true;
  if (VMGetType(k.L, -1) != VT_TABLE) {
    VMPop(k.L, 1);
    return ERR_TABEXPECTED;
  }
  std::unique_ptr<PolygonVertices> v(new (std::nothrow) PolygonVertices);
  int32_t e = v ? ReadPolygonVertices(k.L, VMGetTop(k.L), 0, v.get()) : ERR_MEM;
  VMPop(k.L, 1);
  if (e) return e;
  // A single point is refused; two are the least a polygon can have here.
  if (v->count < 2) return ERR_WRONGUSAGE;
  if (int32_t err = SetShapeRecordPoints(r, v->points, v->count)) return err;
  // The size follows from the new points, and their smallest x and y go to the caller through the
  // edit, as the points need not start at 0,0.
  r->width = v->width;
  r->height = v->height;
  edit->vertexOffsetX = v->minX;
  edit->vertexOffsetY = v->minY;
  return 0;
}

// A radius key, required for a new type unless the old one had radii.
int32_t ReadRadius(KeyReader& k, const char* key, int32_t* out, bool required) {
  // An absent radius that is not required leaves *out at the value the record came with.
  if (k.Int(key, out)) return 0;
  return required ? ERR_MISSINGPARAMTR : 0;
}

// r->kind is already the new kind; oldType tells which values the copied record can still supply.
int32_t ReadKindKeys(KeyReader& k, ShapeLayerRecord* r, int32_t oldType, bool newType, ShapeStyleEdit* edit) {
  switch (r->kind) {
    case OBJ_BOX: {
      k.Int("sizex", &r->width);
      k.Int("sizey", &r->height);
      int32_t level = 0;
      // The level goes to all four corners before the single keys are read, so those win:
      // "roundlevel" 20 with "cornerb" 0 gives 20, 0, 20, 20.
      if (k.Int("roundlevel", &level)) std::fill(std::begin(r->cornerLevels), std::end(r->cornerLevels), level);
      static const char* const kCorners[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
      for (int i = 0; i < 4; ++i) k.Int(kCorners[i], &r->cornerLevels[i]);
      return 0;
    }
    case OBJ_CIRCLE: {
      // An ellipse or arc already has radii, so "radius" may be left out: an ellipse of 40 by 20
      // becomes a circle of radius 40, as radiusY is then set from radiusX.
      const bool required = newType && oldType != OBJ_ELLIPSE && oldType != OBJ_ARC;
      if (int32_t e = ReadRadius(k, "radius", &r->radiusX, required)) return e;
      r->radiusY = r->radiusX;
      return 0;
    }
    case OBJ_ELLIPSE: {
      const bool required = newType && oldType != OBJ_CIRCLE && oldType != OBJ_ARC;
      if (int32_t e = ReadRadius(k, "radiusa", &r->radiusX, required)) return e;
      return ReadRadius(k, "radiusb", &r->radiusY, required);
    }
    case OBJ_ARC: {
      const bool required = newType && oldType != OBJ_CIRCLE && oldType != OBJ_ARC;
      // The angles have no usable default when another kind becomes an arc, so both keys must be
      // there.
      if (!k.Int("startangle", &r->startAngle) && newType) return ERR_MISSINGPARAMTR;
      if (!k.Int("endangle", &r->endAngle) && newType) return ERR_MISSINGPARAMTR;
      k.UInt("clockwise", &r->clockwise);
      if (int32_t e = ReadRadius(k, "radiusa", &r->radiusX, required)) return e;
      return ReadRadius(k, "radiusb", &r->radiusY, required);
    }
    case OBJ_LINE: {
      // Ends not named keep what StartRecord put there: the line's present position, or the
      // corners of the old kind's box. lineEnds tells the caller that the script placed the line
      // itself.
      for (auto [key, out] : {std::pair{"x1", &r->x1}, {"y1", &r->y1}, {"x2", &r->x2}, {"y2", &r->y2}})
        if (k.Int(key, out)) edit->lineEnds = true;
      k.Int("thickness", &r->thickness);
      return 0;
    }
    case OBJ_POLYGON: return ReadVertices(k, r, newType, edit);
    case OBJ_VECTORPATH: return ReadPathKeys(k, r, newType);
    default: return ERR_WRONGUSAGE;
  }
}

// The record a layer that becomes a shape or path starts from: its old
// record, or the current form style; a path the current vector style.
int32_t StartRecord(const ovLayer* layer, int32_t type, ShapeLayerRecord** out) {
  const ShapeLayerRecord* old = layer->shapeRecord;
  ShapeLayerRecord* r = nullptr;
  if (old) {
    if (int32_t e = CopyShapeLayerRecord(*old, &r)) return e;
    // Brings the ends up to date first, so that a script changing just "x2" leaves the other end
    // where it is seen now.
    if (old->kind == OBJ_LINE) LineEndsNow(layer, r);
  } else {
    r = NewShapeLayerRecord(type);
    if (!r) return ERR_MEM;
    r->style = *GetFormStyle();
  }
  *out = r;
  // The caller's edit owns the record from here on, so an error further down needs no freeing.
  if (old && old->kind == type) return 0;
  // A new kind takes the old one's box.
  const LayerData* src = layer->sourceView;
  const int32_t oldKind = old ? old->kind : layer->type;
  // Without a record the layer's draw position is the origin; with one, the record's offset has to
  // be taken off as well.
  int32_t ox = src->drawX, oy = src->drawY;
  if (old) CurrentShapeOrigin(layer, *r, &ox, &oy);
  // The copied size is kept for kinds that maintain it. A path, a line or a record without a size
  // takes the size of the layer's image instead.
  if (r->width < 1 || oldKind == OBJ_VECTORPATH || oldKind == OBJ_LINE) {
    r->width = src->width;
    r->height = src->height;
  }
  if (type == OBJ_LINE) {
    r->x1 = ox;
    r->y1 = oy;
    // The ends are inclusive: an origin of 10 and a width of 100 give x2 = 109. The new line is
    // the diagonal from top left to bottom right.
    r->x2 = ox + r->width - 1;
    r->y2 = oy + r->height - 1;
    r->thickness = 1;
  }
  if (type == OBJ_BOX) std::fill(std::begin(r->cornerLevels), std::end(r->cornerLevels), 0);
  // Radii carry over between the round kinds; for the others ReadKindKeys insists on "radius", so
  // this 0 does not reach a finished circle.
  if (type == OBJ_CIRCLE && oldKind != OBJ_ELLIPSE && oldKind != OBJ_ARC) r->radiusX = r->radiusY = 0;
  if (type == OBJ_VECTORPATH && oldKind != OBJ_VECTORPATH) {
    // Starting values from the script's current vector style, which ReadPathKeys may then override
    // key by key.
    const ScriptVectorStyle& v = GetScriptVectorStyle();
    r->vector.join = v.join;
    r->vector.cap = v.cap;
    r->vector.fillRule = v.fillRule;
    r->vector.dashOffset = v.dashOffset;
    const VectorEngine* engine = CurrentVectorEngine();
    r->vector.engine = IsInbuiltVectorEngine(engine) ? nullptr : engine;
    if (int32_t e = SetShapeRecordDashes(r, v.dashes, v.dashCount)) return e;
  }
  return 0;
}

}  // namespace

// The edit owns its record, so a caller that wants to keep it must take it out and leave null
// behind.
ShapeStyleEdit::~ShapeStyleEdit() { FreeShapeLayerRecord(record); }

bool IsShapeRecordType(int32_t type) { return IsShapeLayerType(type) || type == OBJ_VECTORPATH; }

void CurrentShapeOrigin(const ovLayer* layer, const ShapeLayerRecord& r, int32_t* x, int32_t* y) {
  *x = layer->sourceView->drawX - r.offsetX;
  *y = layer->sourceView->drawY - r.offsetY;
}

// Needs a layer with a shape record. The anchor point is cut to a whole pixel before scaling: with
// origin 10, width 101, anchor 0.5 and fx 2, 50.5 becomes 50 and atX is (10 + 50) * 2 = 120. The
// 64-bit sum cannot overflow.
void ShapeViewPlacement(const ovLayer* layer, const double matrix[4], double fx, double fy, ShapeTransform* t,
                        int32_t* atX, int32_t* atY) {
  const ShapeLayerRecord& r = *layer->shapeRecord;
  int32_t ox = 0, oy = 0, w = 0, h = 0;
  CurrentShapeOrigin(layer, r, &ox, &oy);
  ShapeRecordBoxSize(r, &w, &h);
  for (int i = 0; i < 4; ++i) t->matrix[i] = matrix[i];
  t->anchorX = layer->anchorX;
  t->anchorY = layer->anchorY;
  *atX = NumberToInt32((int64_t{ox} + static_cast<int32_t>(w * layer->anchorX)) * fx);
  *atY = NumberToInt32((int64_t{oy} + static_cast<int32_t>(h * layer->anchorY)) * fy);
}

// Returns 0 or an error code. On an error the edit may hold a half-filled record, which must not
// be applied to the layer.
int32_t ReadShapeStyleKeys(VMState* L, int table, const ovLayer* layer, int32_t type, bool newType,
                           int32_t* shadowOn, int32_t* borderOn, ShapeStyleEdit* edit) {
  // A layer of this kind that was not drawn by the draw group (none is)
  // has nothing to draw anew.
  if (!newType && !layer->shapeRecord) return 0;
  if (int32_t e = StartRecord(layer, type, &edit->record)) return e;
  ShapeLayerRecord* r = edit->record;
  // Taken from the layer, because the record's own kind is overwritten on the next line.
  const int32_t oldType = layer->shapeRecord ? layer->shapeRecord->kind : layer->type;
  r->kind = type;
  // A change of kind counts as a change even if the table has no other key.
  edit->changed = newType;
  KeyReader k{L, table, &edit->changed};
  if (int32_t e = ReadFormStyleKeys(k, r, shadowOn, borderOn)) return e;
  return ReadKindKeys(k, r, oldType, newType, edit);
}

// Adds the fields to the table on top of the stack, under the same names the reading side takes; a
// layer without a record adds nothing.
void PushShapeStyleKeys(VMState* L, const ovLayer* layer) {
  const ShapeLayerRecord* r = layer->shapeRecord;
  if (!r) return;
  const FormStyle& s = r->style;
  const bool path = r->kind == OBJ_VECTORPATH;
  if (path) SetTableIDField(L, "id", r->path);
  SetTableUIntField(L, "color", r->colour);
  SetTableUIntField(L, "formstyle", s.flags);
  SetTableUIntField(L, "fillstyle", s.fillStyle);
  SetTableUIntField(L, "gradientstyle", s.gradient.type);
  SetTableIntField(L, "gradientangle", s.gradient.angle);
  SetTableUIntField(L, "gradientstartcolor", s.gradient.startColour);
  SetTableUIntField(L, "gradientendcolor", s.gradient.endColour);
  SetTableIDField(L, "texturebrush", s.texture);
  SetTableIntField(L, "texturex", s.textureOffsetX);
  SetTableIntField(L, "texturey", s.textureOffsetY);
  switch (r->kind) {
    case OBJ_BOX: {
      SetTableIntField(L, "sizex", r->width);
      SetTableIntField(L, "sizey", r->height);
      const int32_t* c = r->cornerLevels;
      // Four equal corners are reported as one "roundlevel", otherwise each by its own key, so a
      // script sees either form but not both.
      if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) {
        SetTableIntField(L, "roundlevel", c[0]);
      } else {
        SetTableIntField(L, "cornera", c[0]);
        SetTableIntField(L, "cornerb", c[1]);
        SetTableIntField(L, "cornerc", c[2]);
        SetTableIntField(L, "cornerd", c[3]);
      }
      break;
    }
    case OBJ_CIRCLE: SetTableIntField(L, "radius", r->radiusX); break;
    case OBJ_ELLIPSE:
      SetTableIntField(L, "radiusa", r->radiusX);
      SetTableIntField(L, "radiusb", r->radiusY);
      break;
    case OBJ_LINE: {
      int32_t dx, dy;
      // The stored ends are where the line was drawn; the move is added on output and the record
      // stays as it is.
      LineMove(layer, *r, &dx, &dy);
      SetTableIntField(L, "thickness", r->thickness);
      SetTableIntField(L, "x1", r->x1 + dx);
      SetTableIntField(L, "y1", r->y1 + dy);
      SetTableIntField(L, "x2", r->x2 + dx);
      SetTableIntField(L, "y2", r->y2 + dy);
      break;
    }
    case OBJ_POLYGON: {
      // The points become one flat list of x and y in turn: (0,0) and (10,5) give 0, 0, 10, 5 at
      // indices 0 to 3, with "numvertices" 2.
      std::vector<double> flat;
      flat.reserve(r->points.size() * 2);
      for (const DoublePoint& p : r->points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
      }
      VMPushString(L, "vertices");
      PushNumbers(L, flat.data(), flat.size());
      VMSetTable(L, -3);
      SetTableIntField(L, "numvertices", static_cast<int32_t>(r->points.size()));
      break;
    }
    case OBJ_ARC:
      SetTableIntField(L, "startangle", r->startAngle);
      SetTableIntField(L, "endangle", r->endAngle);
      SetTableUIntField(L, "clockwise", r->clockwise);
      SetTableIntField(L, "radiusa", r->radiusX);
      SetTableIntField(L, "radiusb", r->radiusY);
      break;
    case OBJ_VECTORPATH: {
      const VectorLayerData& v = r->vector;
      SetTableUIntField(L, "linejoin", v.join);
      SetTableUIntField(L, "linecap", v.cap);
      SetTableUIntField(L, "fillrule", v.fillRule);
      SetTableNumberField(L, "dashoffset", v.dashOffset);
      SetTableStringField(L, "vectorengine", v.engine && v.engine->name ? v.engine->name : "default");
      VMPushString(L, "dashes");
      PushNumbers(L, r->dashes.data(), r->dashes.size());
      VMSetTable(L, -3);
      break;
    }
    default: break;
  }
}

}  // namespace ov
