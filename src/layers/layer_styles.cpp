// Layer styles: a table of keys changes anything about an existing layer
// with the least work that is correct (a pure style change only marks
// rectangles dirty, a transform change renders the transformed view again,
// a content change re-creates the layer in its place), the style commands
// that build such tables, and the report of a layer's style.
#include "layers/layer_styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/clip_regions.h"
#include "graphics/geometry.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "layers/shape_layer_styles.h"
#include "draw/shape_layer.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/draw_tags.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "pictures/video_access.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int32_t kTintSlot = 16;

// Rectangles marked here are refreshed by the caller: into the display's
// list while a picture is the output target, else into the pending list.
DirtyRectList* DirtyList() {
  Display* d = CurrentDisplay;
  return d && d->output_kind == OUTPUT_BGPIC ? &d->dirty_rects : PendingRects();
}

void MarkDirty(const ovLayer* layer) { MarkLayerDirty(DirtyList(), layer, layer->displayedView); }

// The style fields that a re-created layer takes over.
void CopyStyleFields(ovLayer* to, const ovLayer& from) {
  to->hidden = from.hidden;
  to->transparency = from.transparency;
  to->shadowOn = from.shadowOn;
  to->shadowColor = from.shadowColor;
  to->shadowSize = from.shadowSize;
  to->shadowDir = from.shadowDir;
  to->shadowRadius = from.shadowRadius;
  to->shadowSigma = from.shadowSigma;
  to->shadowFade = from.shadowFade;
  to->borderOn = from.borderOn;
  to->borderColor = from.borderColor;
  to->borderSize = from.borderSize;
  to->borderFade = from.borderFade;
  std::memcpy(to->filters, from.filters, sizeof(to->filters));
  to->displacingFilter = from.displacingFilter;
  to->anchorX = from.anchorX;
  to->anchorY = from.anchorY;
}

bool SameShadow(const ovLayer& a, const ovLayer& b) {
  return a.shadowOn == b.shadowOn && a.shadowColor == b.shadowColor && a.shadowSize == b.shadowSize &&
         a.shadowDir == b.shadowDir && a.shadowRadius == b.shadowRadius && a.shadowSigma == b.shadowSigma;
}

bool SameBorder(const ovLayer& a, const ovLayer& b) {
  return a.borderOn == b.borderOn && a.borderColor == b.borderColor && a.borderSize == b.borderSize;
}

int32_t DisplacingFilterOf(const FilterSlot slots[kLayerFilterCount]) {
  for (int32_t i = 0; i < kLayerFilterCount; ++i)
    if (slots[i].enabled && IsDisplacingFilter(i)) return 1;
  return 0;
}

// The size of the object an image layer shows; layer-owned records are
// found only for the object the layer already shows.
int32_t ImageObjectSize(VMState* L, int32_t type, const ObjectID& id, bool shownAlready, int32_t* w, int32_t* h) {
  if (type == OBJ_BGPICPART) {
    BGPic* p = nullptr;
    const Display* d = CurrentDisplay;
    if (d && d->bgpic && !id.IsAutomatic() && id.number == -1) p = d->bgpic;
    else if (int32_t e = GetBGPic(L, id, &p, shownAlready ? uint32_t{BGPIC_PENDING} : 0u)) return e;
    *w = p->drawing_width;
    *h = p->drawing_height;
    return 0;
  }
  if (type == OBJ_VIDEO) {
    return GetVideoAccess().frameSize(id, w, h);
  }
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, shownAlready ? uint32_t{BRUSH_LAYER_OWNED} : 0u)) return e;
  if (b->kind == IMAGETYPE_VECTOR && !b->bitmap) return ERR_BRUSHTYPE;
  *w = b->width;
  *h = b->height;
  return 0;
}

// Reads the field as a type on top of the stack; VT_NIL when absent.
int PushField(VMState* L, int table, const char* key) {
  VMPushString(L, key);
  VMGetTable(L, table);
  return VMGetType(L, -1);
}

struct StyleParse {
  VMState* L;
  BGPic* bgpic;
  ovLayer* layer;
  int table;
  int32_t* purgeMask;

  ovLayer nl;             // the working copy of the layer
  DrawTagsTransform tf;   // and of its transform
  int32_t type;
  ObjectID object;
  int32_t partX, partY, partW, partH;
  bool partGiven = false, idGiven = false, newType = false;
  bool content = false, position = false, transform = false, clip = false, repaint = false;
  bool directActed = false;
  int32_t x = USELAYERPOSITION, y = USELAYERPOSITION;
  int32_t dx = 0, dy = 0;
  int32_t frame = -1;  // an anim layer's new frame (0-based); -1 keeps it
  // The anim or text object a layer is to show: its size, and where a text
  // object's image lies off its position.
  int32_t objectW = 0, objectH = 0, objectOffsetX = 0, objectOffsetY = 0;
  bool translateX = false, translateY = false;
  // Shapes and paths: the new content and its picture.
  ShapeStyleEdit shape{};
  ShapePieces pieces{};
  // Print and TextOut layers: their text laid out anew.
  TextLayerContent text{};

  ~StyleParse() {
    FreeShapePieces(&pieces);
    DeleteBitmap(text.bitmap);
    DeleteMaskBitmap(text.mask);
    DeleteAlphaBitmap(text.alpha);
    OSFree(text.view);
  }

  int32_t Int(const char* key, int32_t* out) { return GetTableIntField(L, table, key, out, nullptr); }
  int32_t Num(const char* key, double* out) { return GetTableNumberField(L, table, key, out, nullptr); }
  int32_t Colour(const char* key, uint32_t* out) { return GetTableUIntField(L, table, key, out, nullptr); }

  int32_t Fail(int32_t e) {
    // What acted at once is shown, though the rest of the table failed.
    if (directActed) MarkDirty(layer);
    return e;
  }

  int32_t ReadContent();
  // "partx", "party", "partwidth", "partheight" of an image layer.
  int32_t ReadPartKeys();
  // The anim or text object that "id" names, as the script sees it (not
  // the ones only layers still show); an anim's frame count in *frames.
  int32_t FindObject(const ObjectID& id, int32_t* frames);
  // "id" (required for a new type) and an anim layer's "frame".
  int32_t ReadObjectContent();
  int32_t ReadTransform();
  int32_t ReadPosition();
  int32_t ReadStyle();
  int32_t ReadDirect();
  int32_t Apply();
  int32_t Recreate();
  int32_t RenderShape();
  int32_t RecreateShape();
  // Replaces the layer in its place by one of the working type at (nx, ny):
  // showing (sx, sy, w, h) of the object, or the shape's pieces.
  int32_t Replace(const ObjectID* id, int32_t sx, int32_t sy, int32_t nx, int32_t ny, int32_t w, int32_t h);
  int32_t RecreateText();
  // Where a new content of w x h lies: kept, moved or placed by the keys.
  void NewPosition(int32_t w, int32_t h, int32_t* nx, int32_t* ny) const;
};

int32_t StyleParse::ReadContent() {
  int32_t v = 0;
  if (Int("type", &v)) {
    if (v == OBJ_VIDEO) return ERR_WRONGUSAGE;
    if (v != type) {
      newType = true;
      type = v;
      content = true;
    }
  }
  if (IsShapeRecordType(type)) {
    if (int32_t e = ReadShapeStyleKeys(L, table, layer, type, newType, &nl.shadowOn, &nl.borderOn, &shape)) return e;
    if (shape.changed) content = true;
    return 0;
  }
  if (type == OBJ_TEXTOUT || type == OBJ_PRINT) {
    const TextLayerRenderers& r = GetTextLayerRenderers();
    if (int32_t e = r.restyle(L, layer, type, table, &nl, &text)) return e;
    if (text.view) content = true;
    return 0;
  }
  if (type == OBJ_ANIM || type == OBJ_TEXTOBJECT) return ReadObjectContent();
  if (!IsImageLayerType(type)) return newType ? ERR_WRONGUSAGE : 0;
  // A video layer shows its own video: "id" names no other.
  if (type == OBJ_VIDEO) return ReadPartKeys();
  ObjectID id;
  if (GetTableIDField(L, table, "id", &id, nullptr)) {
    object = id;
    idGiven = true;
    content = true;
    if (purgeMask) *purgeMask |= type == OBJ_BGPICPART ? 8 : 1;
  } else if (newType) {
    return ERR_MISSINGPARAMTR;
  }
  return ReadPartKeys();
}

int32_t StyleParse::ReadPartKeys() {
  const auto part = [&](const char* key, int32_t* out) {
    if (!Int(key, out)) return;
    partGiven = true;
    content = true;
  };
  part("partx", &partX);
  part("party", &partY);
  part("partwidth", &partW);
  part("partheight", &partH);
  if (partGiven && type == OBJ_BRUSH) type = OBJ_BRUSHPART;
  return 0;
}

int32_t StyleParse::FindObject(const ObjectID& id, int32_t* frames) {
  if (type == OBJ_TEXTOBJECT) {
    TextObjectImages t;
    if (int32_t e = FindTextObjectImages(L, id, &t)) return e;
    objectW = t.width;
    objectH = t.height;
    objectOffsetX = t.offsetX;
    objectOffsetY = t.offsetY;
    return 0;
  }
  const AnimAccess& anims = GetAnimAccess();
  AnimMoveInfo info;
  if (int32_t e = anims.moveInfo(L, id, &info)) return e;
  objectW = info.width;
  objectH = info.height;
  *frames = info.frameCount;
  return 0;
}

int32_t StyleParse::ReadObjectContent() {
  ObjectID id;
  const bool hasId = GetTableIDField(L, table, "id", &id, nullptr) != 0;
  if (newType && !hasId) return ERR_MISSINGPARAMTR;
  // A layer that becomes an anim shows no frame yet: its next is the first.
  const bool wasAnim = layer->type == OBJ_ANIM;
  const int32_t current = wasAnim ? layer->sourceView->frame : -1;
  int32_t frames = wasAnim ? layer->sourceView->frameCount : 0;
  if (hasId) {
    if (int32_t e = FindObject(id, &frames)) return e;
    object = id;
    idGiven = true;
    content = true;
    if (purgeMask) *purgeMask |= type == OBJ_ANIM ? 2 : 4;
  }
  if (type != OBJ_ANIM) return 0;
  int32_t requested = 0;
  if (Int("frame", &requested)) {
    if (int32_t e = RequestedFrame(current, frames, requested, &frame)) return e;
    repaint = true;
  } else if (content) {
    // Another anim goes on at the frame shown.
    frame = std::max(current, 0);
    if (frame >= frames) return ERR_ANIMFRAME;
  }
  return 0;
}

int32_t StyleParse::ReadTransform() {
  double m[4];
  if (GetTableFourNumbersField(L, table, "transform", m, nullptr)) {
    if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
    std::memcpy(tf.given_matrix, m, sizeof(m));
    tf.matrix_given = 1;
    tf.scale_x = tf.scale_y = 1.0;
    tf.rotate = 0;
    tf.width = tf.height = 0;
    transform = true;
  }
  const auto scale = [&](const char* key, double* factor, int32_t* size) -> int32_t {
    double v = 0;
    if (!Num(key, &v)) return 0;
    if (v == 0) return ERR_BADDIMENSIONS;
    *factor = v;
    *size = 0;
    tf.matrix_given = 0;
    transform = true;
    return 0;
  };
  if (int32_t e = scale("scalex", &tf.scale_x, &tf.width)) return e;
  if (int32_t e = scale("scaley", &tf.scale_y, &tf.height)) return e;
  const auto size = [&](const char* key, double* factor, int32_t* out) -> int32_t {
    double v = 0;
    int fraction = 0;
    if (!GetTableNumberOrPercentField(L, table, key, 0, true, &v, &fraction, nullptr)) return 0;
    if (fraction) {
      if (v == 0) return ERR_BADDIMENSIONS;
      *factor = v;
      *out = 0;
    } else {
      if (!IsValidSize(v, true)) return ERR_BADDIMENSIONS;
      *out = NumberToInt32(v);
      *factor = 1.0;
    }
    tf.matrix_given = 0;
    transform = true;
    return 0;
  };
  if (int32_t e = size("width", &tf.scale_x, &tf.width)) return e;
  if (int32_t e = size("height", &tf.scale_y, &tf.height)) return e;
  double r = 0;
  if (Num("rotate", &r)) {
    tf.rotate = std::fmod(r, 360.0);
    tf.matrix_given = 0;
    transform = true;
  }
  int32_t smooth = 0;
  if (Int("smoothscale", &smooth)) tf.smooth_scale = smooth != 0;
  return 0;
}

int32_t StyleParse::ReadPosition() {
  const auto anchor = [&](const char* key, double* out) -> int32_t {
    double v = 0;
    if (!Num(key, &v)) return 0;
    if (!IsAnchorFraction(v)) return ERR_WRONGUSAGE;
    *out = v;
    position = true;
    return 0;
  };
  if (int32_t e = anchor("anchorx", &nl.anchorX)) return e;
  if (int32_t e = anchor("anchory", &nl.anchorY)) return e;
  if (Int("x", &x)) position = true;
  if (Int("y", &y)) position = true;
  if (Int("translatex", &dx)) position = translateX = true;
  if (Int("translatey", &dy)) position = translateY = true;
  return 0;
}

int32_t StyleParse::ReadStyle() {
  double v = 0;
  int32_t i = 0;
  if (GetTableNumberOrPercentField(L, table, "transparency", 255, true, &v, nullptr, nullptr)) {
    nl.transparency = std::clamp(NumberToInt32(v), 0, 255);
    repaint = true;
  }
  int32_t e = 0;
  if (ParseFilterTable(L, table, nl.filters, &e)) repaint = true;
  if (e) return e;
  FilterSlot& tint = nl.filters[kTintSlot];
  if (GetTableNumberOrPercentField(L, table, "tint", 255, true, &v, nullptr, nullptr)) {
    const int32_t level = NumberToInt32(v);
    tint.enabled = level > 0;
    tint.intArgs[1] = std::clamp(level, 0, 255);
    repaint = true;
  }
  uint32_t colour = 0;
  if (Colour("tintcolor", &colour)) {
    tint.intArgs[0] = static_cast<int32_t>(colour);
    repaint = true;
  }
  if (Int("clearfilters", &i) && i != 0) {
    for (int32_t f = 0; f < kLayerFilterCount; ++f) nl.filters[f] = DefaultFilterSlot(f);
    repaint = true;
  }
  if (Int("hidden", &i)) {
    nl.hidden = i != 0;
    repaint = true;
  }
  if (Int("shadow", &i)) {
    nl.shadowOn = i != 0;
    repaint = true;
  }
  if (nl.shadowOn) {
    Colour("shadowcolor", &nl.shadowColor);
    Int("shadowdir", &nl.shadowDir);
    // The values the table gives are checked: a text's own shadow, which
    // became the layer's, is hard (radius 0) and stays so while other keys
    // change.
    if (Int("shadowsize", &nl.shadowSize) && nl.shadowSize < 0) return ERR_WRONGUSAGE;
    if (Num("shadowradius", &nl.shadowRadius) && !IsShadowRadius(nl.shadowRadius)) return ERR_WRONGUSAGE;
    if (Num("shadowsigma", &nl.shadowSigma) && !IsShadowSigma(nl.shadowSigma)) return ERR_WRONGUSAGE;
  }
  if (Int("border", &i)) nl.borderOn = i != 0;
  if (!Colour("bordercolor", &nl.borderColor)) Colour("edgecolor", &nl.borderColor);
  if (!Int("bordersize", &nl.borderSize))
    if (!Int("edgesize", &nl.borderSize)) Int("outlinethickness", &nl.borderSize);
  if (nl.borderOn && nl.borderSize < 1) return ERR_WRONGUSAGE;
  if (!SameBorder(nl, *layer)) repaint = true;
  return 0;
}

// Keys that act on the layer at once.
int32_t StyleParse::ReadDirect() {
  if (PushField(L, table, "clipregion") != VT_NIL) {
    ClipRegion* region = nullptr;
    if (VMGetType(L, -1) != VT_NUMBER || VMToNumber(L, -1) != -1) {
      ObjectID id;
      GetTableIDField(L, table, "clipregion", &id, nullptr);
      if (int32_t e = FindClipRegion(id, &region, 0)) {
        VMPop(L, 1);
        return e;
      }
    }
    MarkDirty(layer);
    layer->sourceView->clipRegion = region;
    clip = directActed = true;
  }
  VMPop(L, 1);
  int32_t v = 0;
  if (Int("nocliptransform", &v)) {
    // Whether the region turns with the layer decides the region its views
    // keep: they are made anew.
    if ((v != 0) != (layer->noClipTransform != 0) && layer->sourceView->clipRegion) clip = true;
    layer->noClipTransform = v != 0;
    nl.noClipTransform = layer->noClipTransform;
  }
  if (PushField(L, table, "z") != VT_NIL) {
    int32_t z = 0;
    if (VMGetType(L, -1) == VT_STRING) {
      const char* name = VMToString(L, -1);
      if (!FindLayerByName(bgpic, name, &z)) {
        SetErrorString(name);
        VMPop(L, 1);
        return ERR_FINDLAYER;
      }
    } else if (VMGetType(L, -1) == VT_NUMBER) {
      z = NumberToInt32(VMToNumber(L, -1));
    } else {
      VMPop(L, 1);
      SetErrorString("z");
      return ERR_NUMTABLEARG;
    }
    if (z >= 0 && SetLayerListPosition(bgpic, layer, z)) {
      repaint = directActed = true;
      bgpic->layers_changed = 1;
    }
  }
  VMPop(L, 1);
  return 0;
}

int32_t StyleParse::RenderShape() {
  ShapeLayerRecord* r = shape.record;
  const bool line = r->kind == OBJ_LINE;
  int32_t ox = layer->sourceView->drawX, oy = layer->sourceView->drawY;
  if (layer->shapeRecord) CurrentShapeOrigin(layer, *layer->shapeRecord, &ox, &oy);
  if (line && shape.lineEnds) {
    ox = std::min(r->x1, r->x2);
    oy = std::min(r->y1, r->y2);
  }
  if (translateX) ox += dx;
  if (translateY) oy += dy;
  if (int32_t e = RenderShapeLayerContent(L, r, ox, oy, &pieces)) return e;
  // An absolute position places the layer as it places any other: by its
  // anchor point (a line by its top-left); a polygon's given at its
  // vertices' offset.
  int32_t sx = 0, sy = 0;
  const double ax = line ? 0 : nl.anchorX, ay = line ? 0 : nl.anchorY;
  if (!translateX && x != USELAYERPOSITION)
    sx = ResolveXPosition(x + shape.vertexOffsetX, pieces.width, 0, ax) -
         static_cast<int32_t>(pieces.width * ax) - pieces.x;
  if (!translateY && y != USELAYERPOSITION)
    sy = ResolveYPosition(y + shape.vertexOffsetY, pieces.height, 0, ay) -
         static_cast<int32_t>(pieces.height * ay) - pieces.y;
  pieces.x += sx;
  pieces.y += sy;
  if (line) {
    r->x1 += sx;
    r->x2 += sx;
    r->y1 += sy;
    r->y2 += sy;
  }
  return 0;
}

int32_t StyleParse::RecreateShape() {
  const bool line = type == OBJ_LINE;
  const int32_t w = pieces.width, h = pieces.height;
  const int32_t nx = pieces.x + (line ? 0 : static_cast<int32_t>(w * nl.anchorX));
  const int32_t ny = pieces.y + (line ? 0 : static_cast<int32_t>(h * nl.anchorY));
  return Replace(nullptr, 0, 0, nx, ny, w, h);
}

int32_t StyleParse::Replace(const ObjectID* id, int32_t sx, int32_t sy, int32_t nx, int32_t ny, int32_t w,
                            int32_t h) {
  DrawTagsTransform t = tf;
  t.anchor_x = nl.anchorX;
  t.anchor_y = nl.anchorY;
  UpdateTransformMatrix(&t, w, h);
  const int32_t index = GetLayerIndexIn(bgpic, layer);
  char* name = nullptr;
  if (layer->name) {
    name = static_cast<char*>(OSAlloc(std::strlen(layer->name) + 1, 0));
    if (!name) return ERR_MEM;
    std::strcpy(name, layer->name);
  }
  MarkDirty(layer);
  const int32_t flags = ADDLAYER_REPLACE | ADDLAYER_SCALED_VIEW | (nl.hidden ? ADDLAYER_HIDDEN : 0);
  ovLayer* fresh = nullptr;
  // The new layer takes a shape's pieces whatever the outcome.
  const ShapePieces p = pieces;
  pieces = ShapePieces{};
  int32_t e = 0;
  if (LayerData* view = text.view) {
    // The new layer (or its failure) owns the text's view and images.
    text = TextLayerContent{};
    view->x = nx;
    view->y = ny;
    e = AddLayer(L, bgpic, type, nullptr, nx, ny, w, h, &t, nullptr, p.bitmap, p.mask, p.alpha, view, index, flags,
                 &fresh);
  } else if (type == OBJ_ANIM || type == OBJ_TEXTOBJECT) {
    // Drawn as the object is shown, into the place of the old layer (the
    // replace flag of the layer that is added); a text object's image lies
    // off the position by its text's overhang.
    DrawTagsStyle style;
    InitDrawTagsStyle(&style);
    style.name[0] = '\0';
    style.insert_position = index;
    void* made = nullptr;
    e = DrawObjectFrameCore(L, type, *id, type == OBJ_ANIM ? frame : 0, 0, 0, nx - objectOffsetX, ny - objectOffsetY,
                            0, 0, 0, &t, &style, static_cast<uint32_t>(flags) | DRAWOBJ_NO_DIRECT_LAYER, &made);
    fresh = static_cast<ovLayer*>(made);
  } else if (type == OBJ_VIDEO) {
    // The new layer shows its part of the frame shown until its video
    // hands it the next.
    LayerData* src = layer->sourceView;
    BitmapHandle* frame = src->srcBitmap;
    src->srcBitmap = nullptr;
    e = InsertImageLayer(L, type, id, sx, sy, nx, ny, w, h, &t, nullptr, frame, nullptr, nullptr, index, flags,
                         &fresh);
  } else {
    // A shape is drawn through its transform from its record.
    ShapeLayerRecord* record = std::exchange(shape.record, nullptr);
    e = InsertImageLayer(L, type, id, sx, sy, nx, ny, w, h, &t, nullptr, p.bitmap, p.mask, p.alpha, index, flags,
                         &fresh, record);
  }
  if (e == 0) {
    CopyStyleFields(fresh, nl);
    if (name) e = SetLayerNameChecked(bgpic, fresh, name);
    MarkDirty(fresh);
  }
  OSFree(name);
  return e;
}

void StyleParse::NewPosition(int32_t w, int32_t h, int32_t* nx, int32_t* ny) const {
  const LayerData* src = layer->sourceView;
  *nx = src->x;
  *ny = src->y;
  if (translateX) *nx += dx;
  else if (x != USELAYERPOSITION) *nx = ResolveXPosition(x, w, 0, nl.anchorX);
  if (translateY) *ny += dy;
  else if (y != USELAYERPOSITION) *ny = ResolveYPosition(y, h, 0, nl.anchorY);
}

int32_t StyleParse::RecreateText() {
  const int32_t w = text.width, h = text.height;
  int32_t nx = 0, ny = 0;
  NewPosition(w, h, &nx, &ny);
  // A Print text laid out from a new cursor lies where the cursor put it.
  if (text.atCursor) {
    nx = text.x + static_cast<int32_t>(w * nl.anchorX);
    ny = text.y + static_cast<int32_t>(h * nl.anchorY);
  }
  pieces.bitmap = text.bitmap;
  pieces.mask = text.mask;
  pieces.alpha = text.alpha;
  text.bitmap = text.mask = text.alpha = nullptr;
  return Replace(nullptr, 0, 0, nx, ny, w, h);
}

int32_t StyleParse::Recreate() {
  if (shape.record) return RecreateShape();
  if (text.view) return RecreateText();
  int32_t nx = 0, ny = 0;
  if (type == OBJ_ANIM || type == OBJ_TEXTOBJECT) {
    NewPosition(objectW, objectH, &nx, &ny);
    return Replace(&object, 0, 0, nx, ny, objectW, objectH);
  }
  int32_t ow = 0, oh = 0;
  if (int32_t e = ImageObjectSize(L, type, object, !idGiven, &ow, &oh)) return e;
  if (type == OBJ_BRUSH) {
    partX = partY = 0;
    partW = ow;
    partH = oh;
  } else {
    if (partW <= 0 || (newType && !partGiven)) partW = ow;
    if (partH <= 0 || (newType && !partGiven)) partH = oh;
    if (partX < 0 || partY < 0) return ERR_NEGCOORDS;
    if (partX >= ow || partY >= oh) return ERR_COORDSRANGE;
    partW = std::min(partW, ow - partX);
    partH = std::min(partH, oh - partY);
  }
  NewPosition(partW, partH, &nx, &ny);
  return Replace(&object, partX, partY, nx, ny, partW, partH);
}

int32_t StyleParse::Apply() {
  // The new content is drawn before anything changes: a shape that cannot
  // be drawn leaves the layer as it was.
  if (content && shape.record)
    if (int32_t e = RenderShape()) return Fail(e);
  const bool filtersChanged = std::memcmp(nl.filters, layer->filters, sizeof(nl.filters)) != 0;
  const bool shadowChanged = !SameShadow(nl, *layer);
  const bool borderChanged = !SameBorder(nl, *layer);
  nl.displacingFilter = DisplacingFilterOf(nl.filters);
  if (filtersChanged && !content && !transform && !nl.hidden) {
    // The new filters run before anything changes: a filter that fails
    // leaves the layer as it was.
    LayerData* shown = layer->displayedView;
    BitmapHandle *b = shown->bitmap, *m = shown->mask, *a = shown->alpha;
    shown->bitmap = shown->mask = shown->alpha = nullptr;
    if (int32_t e = EnsureFilteredView(L, &nl, shown, false)) {
      shown->bitmap = b;
      shown->mask = m;
      shown->alpha = a;
      return Fail(e);
    }
    std::swap(b, shown->bitmap);
    std::swap(m, shown->mask);
    std::swap(a, shown->alpha);
    FreeLayerBitmaps(layer);
    shown->bitmap = b;
    shown->mask = m;
    shown->alpha = a;
  } else if (filtersChanged) {
    FreeLayerBitmaps(layer);
  }
  if (shadowChanged || borderChanged || filtersChanged || repaint || position || transform) MarkDirty(layer);
  if (shadowChanged || borderChanged || filtersChanged) FreeLayerShadowAlpha(layer);
  if (borderChanged || filtersChanged) FreeLayerBorderBitmaps(layer);
  const bool anchorChanged = nl.anchorX != layer->anchorX || nl.anchorY != layer->anchorY;
  // A new content takes the new style into a new layer; a failure leaves
  // the old one as it is.
  if (content) return Recreate();
  // What the rest of the table changes in place, put back when a later
  // step fails.
  const ovLayer before = *layer;
  const int32_t oldFrame = layer->sourceView->frame;
  const LayerPlace place = KeepLayerPlace(layer);
  const auto undo = [&](int32_t e) {
    CopyStyleFields(layer, before);
    layer->transform = before.transform;
    if (position) RestoreLayerPlace(L, layer, place);
    if (frame >= 0 && frame != oldFrame) SetAnimLayerFrame(L, layer, oldFrame, false);
    // Made for the style that failed.
    FreeLayerBitmaps(layer);
    FreeLayerShadowAlpha(layer);
    FreeLayerBorderBitmaps(layer);
    MarkDirty(layer);
    return e;
  };
  CopyStyleFields(layer, nl);
  if (frame >= 0)
    if (int32_t e = SetAnimLayerFrame(L, layer, frame, false)) return undo(e);
  if (!position && !transform && !clip) {
    layer->transform.smooth_scale = tf.smooth_scale;
    if (repaint) MarkDirty(layer);
    if (filtersChanged) NotifyLayerChanged(layer);
    return 0;
  }
  // A turned layer turns about its new anchor.
  if (position && anchorChanged && !IsIdentityMatrix(layer->transform.matrix)) transform = true;
  if (clip && layer->transformedView != layer->sourceView) transform = true;
  // A table that moves the layer and changes its transform places it under
  // the new transform, as two tables one after the other do.
  if (transform) {
    tf.anchor_x = layer->anchorX;
    tf.anchor_y = layer->anchorY;
    UpdateTransformMatrix(&tf, layer->sourceView->width, layer->sourceView->height);
    layer->transform = tf;
  }
  if (position) {
    const LayerData* src = layer->sourceView;
    int32_t nx = translateX ? src->x + dx : x, ny = translateY ? src->y + dy : y;
    if (!translateX && nx != USELAYERPOSITION) nx = ResolveXPosition(nx, src->width, 0, layer->anchorX);
    if (!translateY && ny != USELAYERPOSITION) ny = ResolveYPosition(ny, src->height, 0, layer->anchorY);
    if (nx == USELAYERPOSITION) nx = src->x;
    if (ny == USELAYERPOSITION) ny = src->y;
    if (int32_t e = SetLayerPosition(L, layer, nullptr, nx, ny, true, 0, nullptr)) return undo(e);
  }
  if (!transform) {
    layer->transform = tf;
    // The display's scaled view of an untransformed layer keeps its own
    // copy of the region.
    if (clip && layer->displayedView != layer->sourceView)
      if (int32_t e = RenderLayerScaledView(L, layer)) return undo(e);
    MarkDirty(layer);
    if (filtersChanged) NotifyLayerChanged(layer);
    return 0;
  }
  if (int32_t e = RenderLayerTransformed(L, layer, 2)) return undo(e);
  MarkDirty(layer);
  return 0;
}

int32_t NotSelected(BGPic** out) {
  // A brush, mask or alpha channel selected on a display whose layers were
  // on: the style of the display's own layers can still be read.
  Display* d = CurrentDisplay;
  if (d && !d->double_buffer &&
      (d->output_kind == OUTPUT_SELECTION || d->output_kind == OUTPUT_MASK || d->output_kind == OUTPUT_ALPHA)) {
    if (!(d->text_state_saved && d->saved_layers_on) || !d->bgpic) return ERR_NOLAYERS;
    *out = d->bgpic;
    return 0;
  }
  return CommonChecks(out);
}

// Pushes {a, b, c, d} as a new list.
void PushList(VMState* L, const double* values, int32_t count) {
  VMNewTable(L);
  for (int32_t i = 0; i < count; ++i) {
    VMPushNumber(L, values[i]);
    VMRawSetI(L, -2, i);
  }
}

const char* FilterName(int32_t filter) { return kLayerFilters[filter].name.data(); }

void PushFilters(VMState* L, const FilterSlot slots[kLayerFilterCount]) {
  VMNewTable(L);
  int32_t n = 0;
  for (int32_t f = 0; f < kLayerFilterCount; ++f) {
    const FilterSlot& s = slots[f];
    if (!s.enabled) continue;
    VMNewTable(L);
    VMPushString(L, "name");
    VMPushLString(L, FilterName(f), kLayerFilters[f].name.size());
    VMSetTable(L, -3);
    SetTableIntField(L, "priority", s.priority);
    double args[5];
    int32_t count = 0, ints = 0, floats = 0;
    for (char kind : kLayerFilters[f].argKinds)
      args[count++] = kind == FILTERARG_FLOAT ? double(s.floatArgs[floats++]) : double(s.intArgs[ints++]);
    VMPushString(L, "args");
    PushList(L, args, count);
    VMSetTable(L, -3);
    VMRawSetI(L, -2, n++);
  }
}

// The pairs from argument `first` on as a layer style change each.
int32_t ModifyPairs(VMState* L, int first, int count, bool noRefresh) {
  BGPic* bgpic = nullptr;
  if (int32_t e = CommonChecks(&bgpic)) return e;
  DirtyRectList* pending = PendingRects();
  ClearDirtyRects(pending);
  int32_t purge = 0;
  int32_t e = 0;
  for (int i = first; i + 1 < first + count && !e; i += 2) {
    ovLayer* layer = nullptr;
    e = ResolveLayerArg(L, i, bgpic, &layer);
    if (!e) e = ParseLayerStyle(L, bgpic, layer, i + 1, &purge);
  }
  const Display* d = CurrentDisplay;
  bool fx = false;
  for (const ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l)) fx = fx || l->fxMarker;
  // What the pairs before a failing one changed is shown all the same.
  if (!noRefresh && d->output_kind != OUTPUT_BGPIC && !fx) {
    MergeDirtyRects(pending);
    RefreshDirtyRects(L, pending);
  }
  if (e) return e;
  if (purge) PurgePendingFrees(L, purge);
  bgpic->layers_changed = 1;
  return 0;
}

// A style command's table, built on top of the stack, applied to the layer
// of argument 1.
int32_t ApplyBuiltTable(VMState* L) {
  const int table = VMGetTop(L);
  VMPushValue(L, 1);
  VMPushValue(L, table);
  return ModifyPairs(L, table + 1, 2, false);
}

// The argument (of argc given) as a field of the table on top of the stack;
// nothing when it is absent or nil.
void SetFieldFromArg(VMState* L, const char* key, int arg, int argc) {
  if (argc < arg || VMGetType(L, arg) == VT_NIL) return;
  VMPushString(L, key);
  VMPushValue(L, arg);
  VMSetTable(L, -3);
}

// The arguments from 2 on, as the style keys named in order, applied to
// the layer of argument 1.
int32_t StyleFromArgs(VMState* L, std::initializer_list<const char*> keys) {
  const int argc = VMGetTop(L);
  VMNewTable(L);
  int arg = 2;
  for (const char* key : keys) SetFieldFromArg(L, key, arg++, argc);
  return ApplyBuiltTable(L);
}

// Repaints the union of the layer's bounds before and after a change.
void RepaintAround(VMState* L, ovLayer* layer, int32_t ox, int32_t oy, int32_t ow, int32_t oh, bool after) {
  if (after) {
    int32_t x, y, w, h;
    GetLayerBounds(layer, layer->displayedView, &x, &y, &w, &h);
    UnionRect(&ox, &oy, &ow, &oh, x, y, w, h);
  }
  if (!layer->hidden) InvalidateDisplayRect(L, ox, oy, ow, oh);
}

// Switches the border or shadow of the layer of argument 1 by argument 2:
// nothing when it is off and stays off; else its cached images go, `set`
// stores the new values when it goes on, and the union of the old and new
// bounds is repainted.
template <typename Fn>
int32_t SwitchDecoration(VMState* L, bool border, Fn set) {
  BGPic* bgpic = nullptr;
  ovLayer* layer = nullptr;
  if (int32_t e = CheckedLayerArg(L, 1, &bgpic, &layer)) return e;
  const bool on = IntegerArg(L, 2) != 0;
  int32_t& flag = border ? layer->borderOn : layer->shadowOn;
  if (!on && !flag) return 0;
  bgpic->layers_changed = 1;
  int32_t x, y, w, h;
  GetLayerBounds(layer, layer->displayedView, &x, &y, &w, &h);
  if (border) FreeLayerBorderBitmaps(layer);
  FreeLayerShadowAlpha(layer);
  flag = on;
  if (on) set(layer);
  RepaintAround(L, layer, x, y, w, h, on);
  return 0;
}

}  // namespace

int32_t ParseLayerStyle(VMState* L, BGPic* bgpic, ovLayer* layer, int tableIndex, int32_t* purgeMask) {
  const int table = AbsoluteStackIndex(L, tableIndex);
  CheckArgTable(L, table);
  StyleParse p{L, bgpic, layer, table, purgeMask, *layer, layer->transform, layer->type, layer->object, 0, 0, 0, 0};
  const LayerData* src = layer->sourceView;
  p.partX = src->partX;
  p.partY = src->partY;
  p.partW = src->width;
  p.partH = src->height;
  if (int32_t e = p.ReadContent()) return p.Fail(e);
  if (int32_t e = p.ReadTransform()) return p.Fail(e);
  if (int32_t e = p.ReadPosition()) return p.Fail(e);
  if (int32_t e = p.ReadDirect()) return p.Fail(e);
  if (int32_t e = p.ReadStyle()) return p.Fail(e);
  return p.Apply();
}

int32_t ModifyLayerStyle(VMState* L, int count, bool noRefresh) { return ModifyPairs(L, 1, count, noRefresh); }

int32_t SetLayerPosAndFrame(VMState* L, ovLayer* layer, int32_t x, int32_t y, int32_t frame, bool noRefresh) {
  const int top = VMGetTop(L);
  if (layer->name) VMPushString(L, layer->name);
  else VMPushNumber(L, GetLayerIndex(layer));
  VMNewTable(L);
  SetTableIntField(L, "x", x);
  SetTableIntField(L, "y", y);
  SetTableIntField(L, "frame", frame);
  const int32_t e = ModifyPairs(L, top + 1, 2, noRefresh);
  VMSetTop(L, top);
  return e;
}

int32_t SetLayerStyleCommand(VMState* L) {
  CheckArgs(L, 2, 0, 0, 0);
  const int count = VMGetTop(L);
  if (count % 2) return ERR_WRONGUSAGE;
  return ModifyLayerStyle(L, count, false);
}

int32_t SetLayerFilterCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int argc = VMGetTop(L);
  VMNewTable(L);
  if (VMGetType(L, 2) == VT_NUMBER) {
    if (VMToNumber(L, 2) != 0) return ERR_WRONGUSAGE;
    SetTableIntField(L, "clearfilters", 1);
  } else {
    CheckArgTable(L, 2);
    SetFieldFromArg(L, "filters", 2, argc);
  }
  return ApplyBuiltTable(L);
}

int32_t SetLayerAnchorCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  CheckArgNumber(L, 2);
  CheckArgNumber(L, 3);
  return StyleFromArgs(L, {"anchorx", "anchory"});
}

int32_t TransformLayerCommand(VMState* L) {
  CheckArgs(L, 5, 6, 0, 0);
  const int argc = VMGetTop(L);
  double m[4];
  for (int i = 0; i < 4; ++i) m[i] = CheckArgNumber(L, i + 2);
  VMNewTable(L);
  VMPushString(L, "transform");
  PushList(L, m, 4);
  VMSetTable(L, -3);
  SetFieldFromArg(L, "smoothscale", 6, argc);
  return ApplyBuiltTable(L);
}

int32_t RotateLayerCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  CheckArgNumber(L, 2);
  return StyleFromArgs(L, {"rotate", "smoothscale"});
}

int32_t ScaleLayerCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  return StyleFromArgs(L, {"width", "height", "smoothscale"});
}

int32_t SetLayerTintCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  return StyleFromArgs(L, {"tintcolor", "tint"});
}

int32_t SetLayerTransparencyCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return StyleFromArgs(L, {"transparency"});
}

int32_t SetLayerBorderCommand(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const int32_t size = OptionalIntegerArg(L, 4, 2);
  if (size < 1) return ERR_WRONGUSAGE;
  return SwitchDecoration(L, true, [&](ovLayer* layer) {
    layer->borderColor = OptionalColourArg(L, 3, 0);
    layer->borderSize = size;
  });
}

int32_t SetLayerShadowCommand(VMState* L) {
  CheckArgs(L, 2, 7, 0, 0);
  const uint32_t colour = OptionalColourArg(L, 3, 0x80000000);
  const double radius = VMGetTop(L) >= 4 && VMGetType(L, 4) != VT_NIL ? CheckArgNumber(L, 4) : 5.0;
  const int32_t size = OptionalIntegerArg(L, 5, 4);
  const int32_t direction = OptionalIntegerArg(L, 6, 3);
  const double sigma = VMGetTop(L) >= 7 && VMGetType(L, 7) != VT_NIL ? CheckArgNumber(L, 7) : radius / 3.0;
  if (size < 0 || !IsShadowRadius(radius) || !IsShadowSigma(sigma)) return ERR_WRONGUSAGE;
  return SwitchDecoration(L, false, [&](ovLayer* layer) {
    layer->shadowColor = colour;
    layer->shadowRadius = radius;
    layer->shadowSize = size;
    layer->shadowDir = direction;
    layer->shadowSigma = sigma;
  });
}

int32_t GetLayerStyleCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BGPic* bgpic = nullptr;
  if (int32_t e = NotSelected(&bgpic)) return e;
  ovLayer* l = nullptr;
  if (int32_t e = ResolveLayerArg(L, 1, bgpic, &l)) return e;
  const LayerData* src = l->sourceView;
  const DrawTagsTransform& t = l->transform;
  VMNewTable(L);
  if (IsImageLayerType(l->type)) {
    SetTableIDField(L, "id", l->object);
    SetTableIntField(L, "partx", src->partX);
    SetTableIntField(L, "party", src->partY);
    SetTableIntField(L, "partwidth", src->width);
    SetTableIntField(L, "partheight", src->height);
  }
  if (l->type == OBJ_ANIM) SetTableIntField(L, "frame", src->frame + 1);
  if (l->type == OBJ_ANIM || l->type == OBJ_TEXTOBJECT) SetTableIDField(L, "id", l->object);
  if (IsShapeRecordType(l->type)) PushShapeStyleKeys(L, l);
  if (l->type == OBJ_TEXTOUT || l->type == OBJ_PRINT)
    GetTextLayerRenderers().pushStyle(L, l);
  SetTableIntField(L, "type", l->type);
  SetTableIntField(L, "x", src->x);
  SetTableIntField(L, "y", src->y);
  SetTableIntField(L, "width", t.width);
  SetTableIntField(L, "height", t.height);
  SetTableNumberField(L, "rotate", t.rotate);
  SetTableNumberField(L, "scalex", t.scale_x);
  SetTableNumberField(L, "scaley", t.scale_y);
  SetTableNumberField(L, "anchorx", l->anchorX);
  SetTableNumberField(L, "anchory", l->anchorY);
  SetTableIntField(L, "smoothscale", static_cast<int32_t>(t.smooth_scale));
  const double identity[4] = {1, 0, 0, 1};
  VMPushString(L, "transform");
  PushList(L, t.matrix_given ? t.given_matrix : identity, 4);
  VMSetTable(L, -3);
  SetTableIntField(L, "transparency", l->transparency);
  SetTableIntField(L, "tint", l->filters[kTintSlot].intArgs[1]);
  SetTableUIntField(L, "tintcolor", static_cast<uint32_t>(l->filters[kTintSlot].intArgs[0]));
  SetTableIntField(L, "hidden", l->hidden);
  const ClipRegion* clip = src->clipRegion;
  if (clip && !clip->copy) SetTableIDField(L, "clipregion", clip->header.Identifier());
  else SetTableIntField(L, "clipregion", -1);
  SetTableIntField(L, "shadow", l->shadowOn);
  if (l->shadowOn) {
    SetTableUIntField(L, "shadowcolor", l->shadowColor);
    SetTableIntField(L, "shadowdir", l->shadowDir);
    SetTableIntField(L, "shadowsize", l->shadowSize);
    SetTableNumberField(L, "shadowradius", l->shadowRadius);
    SetTableNumberField(L, "shadowsigma", l->shadowSigma);
  }
  SetTableIntField(L, "border", l->borderOn);
  SetTableUIntField(L, "bordercolor", l->borderColor);
  SetTableIntField(L, "bordersize", l->borderSize);
  SetTableIntField(L, "outlinethickness", l->borderSize);
  SetTableUIntField(L, "edgecolor", l->borderColor);
  SetTableIntField(L, "edgesize", l->borderSize);
  VMPushString(L, "filters");
  PushFilters(L, l->filters);
  VMSetTable(L, -3);
  SetTableStringField(L, "group", LayerGroupName(l));
  VMPushString(L, "name");
  VMPushString(L, l->name ? l->name : "");
  VMSetTable(L, -3);
  SetTableIntField(L, "z", GetLayerIndexIn(bgpic, l));
  return 1;
}

}  // namespace ov
