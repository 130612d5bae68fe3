/*
 * Collects layer operations in fixed-size lists and carries each list out in one go. AddMoveCmd
 * parses an entry and appends it to the list with the given ID, creating that list on first use;
 * DoMoveCmd then runs three passes over it. The first handles operations by layer position,
 * removals and insertions, the second objects that already have a layer, the third makes new
 * layers for the rest. The passes share the done flags, which keep a later pass from repeating an
 * entry, and the area arrays, which RepaintAreas merges and invalidates at the end. A list stays
 * in g_lists after it has run, until ClearMoveCmd or FreeAllMoveLists frees it.
 */
#include "layers/layer_moves.h"

#include <algorithm>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "graphics/async_draw.h"
#include "graphics/geometry.h"
#include "graphics/object_lists.h"
#include "layers/layer_commands.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_insert.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/draw_tags.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int32_t kMoveEntries = 512;
// Kept in rectX1 to say that an entry has nothing to repaint; its other three edges then carry no
// meaning.
constexpr int32_t kNoArea = 10000;

// Parallel arrays: index i across all of them is one entry, valid below count.
struct MoveList {
  // Must stay the first member: g_lists links the headers, and FindMoveList casts a header back to
  // its MoveList.
  ObjectHeader header;  // type OBJ_MOVELIST
  int32_t entryType[kMoveEntries];
  ObjectID source[kMoveEntries];  // layer operations: the number is a layer position
  // A position for most types; for OBJ_UNDO they carry arguments of RemoveLayerByObject instead.
  int32_t x[kMoveEntries], y[kMoveEntries];
  int32_t done[kMoveEntries];
  // Read by type: the hidden flag for OBJ_LAYER, the place in the list for OBJ_INSERTBRUSH, the
  // requested frame for the two frame types.
  int32_t extra[kMoveEntries];
  // Corners are inclusive: X2 and Y2 are the last column and row.
  int32_t rectX1[kMoveEntries], rectY1[kMoveEntries], rectX2[kMoveEntries], rectY2[kMoveEntries];
  int32_t count;
};

ObjectHeader* g_lists = nullptr;

int32_t FindMoveList(const ObjectID& id, MoveList** out) {
  for (ObjectHeader* h = g_lists; h; h = h->next)
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<MoveList*>(h);
      return 0;
    }
  // An automatic ID has no number worth reporting, so it gets an error of its own.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDMOVE;
}

// For these types source holds a layer position and not an object ID, so AddMoveCmd reads the
// argument differently.
bool IsLayerEntry(int32_t type) {
  return type == OBJ_LAYER || type == OBJ_HIDELAYER || type == OBJ_REMOVELAYER || type == OBJ_NEXTFRAME2;
}

struct Bounds {
  int32_t x, y, w, h;
};

Bounds BoundsOf(const ovLayer* layer) {
  Bounds b{};
  GetLayerBounds(layer, layer->displayedView, &b.x, &b.y, &b.w, &b.h);
  return b;
}

bool OnPicture(const BGPic* p, const Bounds& b) {
  // An empty rectangle at 0, 0 fails this test, since 0 + 0 is not above 0; an undo that removed
  // nothing depends on that.
  return b.x < p->display_width && b.y < p->display_height && b.x + b.w > 0 && b.y + b.h > 0;
}

void SetArea(MoveList* m, int32_t i, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  m->rectX1[i] = x1;
  m->rectY1[i] = y1;
  m->rectX2[i] = x2;
  m->rectY2[i] = y2;
}

// Entry i is done; its area is the rectangle where that lies at least
// partly on the picture.
void RecordArea(const BGPic* p, const Bounds& b, MoveList* m, int32_t i) {
  // Turns a size into an inclusive edge: x 10 and w 5 end at 14.
  if (OnPicture(p, b)) SetArea(m, i, b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
  m->done[i] = 1;
}

void RecordMoveLayerBounds(const BGPic* p, const ovLayer* layer, MoveList* m, int32_t i) {
  RecordArea(p, BoundsOf(layer), m, i);
}

int32_t MoveListLayerStep(VMState* L, const BGPic* p, ovLayer* layer, MoveList* m, int32_t i, bool useVisibility) {
  // Must be read before the move, as the place the layer leaves has to be repainted too.
  const Bounds old = BoundsOf(layer);
  const LayerData* v = layer->sourceView;
  int32_t x = ResolveXPosition(m->x[i], v->width, 0, layer->anchorX);
  int32_t y = ResolveYPosition(m->y[i], v->height, 0, layer->anchorY);
  // A text object's image lies off its position (by the edge around its
  // text) wherever it is shown: a text layer put there lies off it too.
  TextObjectImages text;
  // Goes by the entry's type, not the layer's: a text layer moved by an OBJ_LAYER entry gets no
  // offset.
  if (m->entryType[i] == OBJ_TEXTOBJECT && FindTextObjectImages(L, layer->object, &text, TEXTOBJECTS_PENDING) == 0) {
    x += text.offsetX;
    y += text.offsetY;
  }
  if (int32_t e = SetLayerPosition(L, layer, nullptr, x, y, true, 0, nullptr)) return e;
  const Bounds now = BoundsOf(layer);
  // Without useVisibility a moved layer is shown in any case. With it, extra 0 shows, 1 hides and
  // other values leave the layer's state alone.
  if (!useVisibility) layer->hidden = 0;
  else if (m->extra[i] == 0 || m->extra[i] == 1) layer->hidden = m->extra[i];
  // Covers the old and new place in one area: a layer 20 wide going from x 10 to x 30 gives
  // 10..49. If the layer is now hidden or off the picture, only the old place is left to repaint.
  if (OnPicture(p, now) && !layer->hidden)
    SetArea(m, i, std::min(old.x, now.x), std::min(old.y, now.y), std::max(old.x, now.x) + now.w - 1,
            std::max(old.y, now.y) + now.h - 1);
  else if (OnPicture(p, old))
    SetArea(m, i, old.x, old.y, old.x + old.w - 1, old.y + old.h - 1);
  m->done[i] = 1;
  return 0;
}

int32_t LayerAt(const BGPic* p, int32_t position, ovLayer** out) {
  *out = GetLayerByIndex(p, position);
  return *out ? 0 : ERR_LAYERRANGE;
}

// A new top layer showing the object at (x, y).
int32_t ShowObjectLayer(VMState* L, int32_t type, const ObjectID& id, int32_t x, int32_t y) {
  DrawTagsStyle style;
  InitDrawTagsStyle(&style);
  return DrawObjectCore(L, type, id, 0, 0, x, y, 0, 0, 0, nullptr, &style, DRAWOBJ_NO_DIRECT_LAYER);
}

// An anim not shown yet: a new top layer at (x, y) with frame -1 the last,
// 0 the second (the first of a one-frame anim), k frame k.
int32_t ShowAnimLayer(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t extra) {
  const AnimAccess& anims = GetAnimAccess();
  AnimMoveInfo info;
  if (int32_t e = anims.moveInfo(L, id, &info)) return e;
  // Frames are 0-based from here on. With 5 frames, extra -1 gives 4, 0 gives 1, 3 gives 2, and 6
  // is ERR_ANIMFRAME.
  int32_t frame = 0;
  if (extra == -1) frame = info.frameCount - 1;
  else if (extra == 0) frame = info.frameCount > 1 ? 1 : 0;
  else if (extra >= 1 && extra <= info.frameCount) frame = extra - 1;
  else return ERR_ANIMFRAME;
  return DrawObjectFrameCore(L, OBJ_ANIM, id, frame, 0, 0, x, y, 0, 0, 0, nullptr, nullptr, DRAWOBJ_NO_DIRECT_LAYER,
                             nullptr);
}

// Layer operations on the spot, without repainting.
int32_t FirstPass(VMState* L, BGPic* p, MoveList* m) {
  for (int32_t i = 0; i < m->count; ++i) {
    // Clears what an earlier run left, so the same list can be carried out again.
    m->done[i] = 0;
    ovLayer* layer = nullptr;
    // Looked up only when the entry's turn comes, in the list as it then stands: once an entry has
    // removed layer 2, position 3 means the former layer 4.
    const int32_t position = m->source[i].number;
    switch (m->entryType[i]) {
      case OBJ_UNDO: {
        // Nothing removed leaves the bounds off the picture.
        Bounds b{};
        // An omitted y is stored as 0 and passed on as 1.
        if (int32_t e = RemoveLayerByObject(L, m->x[i], m->source[i], std::max(m->y[i], 1), true, &b.x, &b.y, &b.w,
                                            &b.h))
          return e;
        RecordArea(p, b, m, i);
        break;
      }
      case OBJ_REMOVELAYER: {
        if (int32_t e = LayerAt(p, position, &layer)) return e;
        // Refused before anything is deleted, because an asynchronous draw still works with this
        // layer.
        if (IsUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
        Bounds b{};
        // The bounds come back through b, since the layer can no longer be asked for them
        // afterwards.
        DeleteLayer(L, p, layer, true, &b.x, &b.y, &b.w, &b.h, nullptr);
        RecordArea(p, b, m, i);
        break;
      }
      case OBJ_LAYER:
        if (int32_t e = LayerAt(p, position, &layer)) return e;
        if (int32_t e = MoveListLayerStep(L, p, layer, m, i, true)) return e;
        break;
      case OBJ_INSERTBRUSH:
        if (int32_t e = InsertObjectLayer(L, p, m->extra[i], OBJ_BRUSH, m->source[i], m->x[i], m->y[i], true, false,
                                          &layer))
          return e;
        RecordMoveLayerBounds(p, layer, m, i);
        break;
      case OBJ_HIDELAYER:
        if (int32_t e = LayerAt(p, position, &layer)) return e;
        RecordMoveLayerBounds(p, layer, m, i);
        layer->hidden = 1;
        break;
      case OBJ_NEXTFRAME2: {
        if (int32_t e = LayerAt(p, position, &layer)) return e;
        if (layer->type != OBJ_ANIM) return ERR_WRONGUSAGE;
        int32_t frame = 0;
        if (int32_t e = RequestedLayerFrame(layer, m->extra[i], &frame)) return e;
        if (int32_t e = SetAnimLayerFrame(L, layer, frame, false)) return e;
        RecordMoveLayerBounds(p, layer, m, i);
        break;
      }
      // Left undone on purpose: entries about objects, and unknown types, go on to the later
      // passes.
      default: break;
    }
  }
  return 0;
}

// Entries about objects act on the bottom-most layer showing them.
int32_t SecondPass(VMState* L, BGPic* p, MoveList* m) {
  // Layers are the outer loop, from the bottom up. The first match sets done, so an entry acts on
  // one layer, while several entries may act on the same layer in list order.
  for (ovLayer* l = FirstLayer(p); l; l = NextLayer(l))
    for (int32_t i = 0; i < m->count; ++i) {
      if (m->done[i] || l->createdFrom != m->source[i]) continue;
      const int32_t type = m->entryType[i];
      // Both types must agree, as a brush and a text object can have the same ID.
      if ((type == OBJ_BRUSH || type == OBJ_TEXTOBJECT) && l->type == type) {
        if (int32_t e = MoveListLayerStep(L, p, l, m, i, false)) return e;
      } else if (type == OBJ_HIDEBRUSH && l->type == OBJ_BRUSH) {
        RecordMoveLayerBounds(p, l, m, i);
        l->hidden = 1;
      } else if (type == OBJ_NEXTFRAME && l->type == OBJ_ANIM) {
        int32_t frame = 0;
        if (int32_t e = RequestedLayerFrame(l, m->extra[i], &frame)) return e;
        if (int32_t e = SetAnimLayerFrame(L, l, frame, false)) return e;
        // Runs after the frame change, so the bounds it takes are those of the new frame.
        // Visibility is not read from extra, which holds the frame here.
        if (int32_t e = MoveListLayerStep(L, p, l, m, i, false)) return e;
      }
    }
  return 0;
}

// What is left becomes new top layers.
int32_t ThirdPass(VMState* L, BGPic* p, MoveList* m) {
  for (int32_t i = 0; i < m->count; ++i) {
    if (m->done[i]) continue;
    const ObjectID& id = m->source[i];
    switch (m->entryType[i]) {
      case OBJ_BRUSH:
        if (int32_t e = ShowObjectLayer(L, OBJ_BRUSH, id, m->x[i], m->y[i])) return e;
        break;
      case OBJ_TEXTOBJECT:
        if (int32_t e = ShowObjectLayer(L, OBJ_TEXTOBJECT, id, m->x[i], m->y[i])) return e;
        break;
      case OBJ_NEXTFRAME:
        if (int32_t e = ShowAnimLayer(L, id, m->x[i], m->y[i], m->extra[i])) return e;
        break;
      // Also reached by OBJ_HIDEBRUSH when no layer shows the brush: there is nothing to create
      // for it.
      default: return ERR_WRONGUSAGE;
    }
    // The layer just made is on top, so it is the last in the list.
    RecordMoveLayerBounds(p, LastLayer(p), m, i);
  }
  return 0;
}

// Areas that share a pixel are joined in one pass; each live one is then
// repainted.
void RepaintAreas(VMState* L, MoveList* m) {
  for (int32_t i = 0; i < m->count; ++i) {
    if (m->rectX1[i] == kNoArea) continue;
    // Starts at 0 and not at i + 1, so an area that has grown can still take in an earlier one.
    for (int32_t j = 0; j < m->count; ++j) {
      if (j == i || m->rectX1[j] == kNoArea) continue;
      if (!RectsOverlap(m->rectX1[i], m->rectY1[i], m->rectX2[i], m->rectY2[i], m->rectX1[j], m->rectY1[j],
                        m->rectX2[j], m->rectY2[j]))
        continue;
      // Entry i grows to hold both, 0..9 and 5..14 becoming 0..14, and entry j is then dropped so
      // that it is not repainted by itself.
      SetArea(m, i, std::min(m->rectX1[i], m->rectX1[j]), std::min(m->rectY1[i], m->rectY1[j]),
              std::max(m->rectX2[i], m->rectX2[j]), std::max(m->rectY2[i], m->rectY2[j]));
      m->rectX1[j] = kNoArea;
    }
  }
  for (int32_t i = 0; i < m->count; ++i)
    if (m->rectX1[i] != kNoArea)
      InvalidateDisplayRect(L, m->rectX1[i], m->rectY1[i], m->rectX2[i] - m->rectX1[i] + 1,
                            m->rectY2[i] - m->rectY1[i] + 1);
}

}  // namespace

ObjectHeader** MoveListHead() { return &g_lists; }

void FreeAllMoveLists() {
  while (ObjectHeader* h = g_lists) {
    // The head moves on first, because h cannot be read once it is freed.
    g_lists = h->next;
    OSFree(h);
  }
}

// Arguments are read before the list is looked up, so one that is rejected neither creates a list
// nor adds an entry.
int32_t AddMoveCmd(VMState* L) {
  CheckArgs(L, 3, 6, 0, 0);
  ObjectID listId;
  GetObjectIDArg(&listId, L, 1);
  const int32_t type = IntegerArg(L, 2);
  const BGPic* p = CurrentOutputTarget();
  ObjectID source;
  int32_t x = 0, y = 0, extra = 0;
  // Undo takes one more argument ahead of the object ID, which shifts the ID to argument 4.
  if (type == OBJ_UNDO) {
    x = IntegerArg(L, 3);
    GetObjectIDArg(&source, L, 4);
    y = OptionalIntegerArg(L, 5, 0);
    extra = OptionalIntegerArg(L, 6, 0);
  } else {
    if (IsLayerEntry(type)) {
      // The layer is resolved to a position now, against the current output target; DoMoveCmd
      // later uses just that number.
      if (int32_t e = GetLayerArg(L, 3, p, &source.number)) return e;
    } else {
      GetObjectIDArg(&source, L, 3);
    }
    x = OptionalIntegerArg(L, 4, 0);
    y = OptionalIntegerArg(L, 5, 0);
    if (type == OBJ_INSERTBRUSH && VMGetTop(L) >= 6) {
      if (int32_t e = GetLayerArg(L, 6, p, &extra)) return e;
    } else {
      // The default 0 shows the layer for OBJ_LAYER entries.
      extra = OptionalIntegerArg(L, 6, 0);
    }
  }
  MoveList* m = nullptr;
  // An error here just means that the list does not exist yet.
  if (FindMoveList(listId, &m)) {
    // Nothing below sets count, so the block has to arrive zeroed.
    m = static_cast<MoveList*>(OSAlloc(sizeof(MoveList), 1));
    if (!m) return ERR_MEM;
    m->header.type = OBJ_MOVELIST;
    m->header.id_number = listId.number;
    m->header.id_pointer = listId.pointer;
    AppendToList(&g_lists, &m->header);
  }
  // Checked before count goes up: entry 513 is refused and the list keeps its 512.
  if (m->count >= kMoveEntries) return ERR_INTERNAL;
  const int32_t i = m->count++;
  m->entryType[i] = type;
  m->source[i] = source;
  m->x[i] = x;
  m->y[i] = y;
  m->extra[i] = extra;
  m->done[i] = 0;
  m->rectX1[i] = kNoArea;
  return 0;
}

int32_t ClearMoveCmd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  MoveList* m = nullptr;
  if (int32_t e = FindMoveList(id, &m)) return e;
  // Taken out of g_lists before the memory goes, so the chain does not point at a freed list.
  UnlinkFromList(&g_lists, &m->header);
  OSFree(m);
  return 0;
}

int32_t DoMoveCmd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BGPic* p = nullptr;
  if (int32_t e = LayerCommandChecks(&p)) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  MoveList* m = nullptr;
  if (int32_t e = FindMoveList(id, &m)) return e;
  // Set ahead of the passes, as one that fails midway may already have changed layers.
  p->layers_changed = 1;
  // The order matters: the first pass resets the done flags that the second reads, and the third
  // takes whatever is still undone as not shown yet. An error skips the remaining passes, but
  // changes already made stay.
  int32_t e = FirstPass(L, p, m);
  if (!e) e = SecondPass(L, p, m);
  if (!e) e = ThirdPass(L, p, m);
  // Also after a failure: what moved or went must not stay on screen.
  RepaintAreas(L, m);
  return e;
}

}  // namespace ov
