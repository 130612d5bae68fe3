/*
 * Sorts layer types into groups, walks and edits a picture's doubly linked layer list, and does
 * rectangle arithmetic for layers. Lists run from the bottom layer to the top one, so whatever
 * follows a layer lies above it. Counting, indexing and the cover test go through FirstLayer and
 * NextLayer, which keep the header's two end nodes out of sight.
 */
#include "layers/layer_model.h"

#include <cmath>

#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

bool IsImageLayerType(int32_t type) {
  return type == OBJ_BRUSH || type == OBJ_BRUSHPART || type == OBJ_BGPICPART || type == OBJ_VIDEO ||
         type == OBJ_ANIM;
}
bool IsTextLayerType(int32_t type) { return type == OBJ_TEXTOBJECT || type == OBJ_TEXTOUT || type == OBJ_PRINT; }
bool IsShapeLayerType(int32_t type) {
  return type == OBJ_BOX || type == OBJ_CIRCLE || type == OBJ_ELLIPSE || type == OBJ_LINE || type == OBJ_POLYGON ||
         type == OBJ_ARC;
}
bool HasPartOffset(int32_t type) { return type == OBJ_BRUSHPART || type == OBJ_BGPICPART || type == OBJ_VIDEO; }

// The list header doubles as its two end nodes: `head` is the first node's
// predecessor link, and the node at &tail has a null successor and the last
// node as predecessor.
namespace {
// The cast relies on next and prev being the first two members of ovLayer; no other member may be
// read through the result.
ovLayer* HeadNode(const BGPic* b) { return reinterpret_cast<ovLayer*>(const_cast<void**>(&b->layers.head)); }
ovLayer* TailNode(const BGPic* b) { return reinterpret_cast<ovLayer*>(const_cast<void**>(&b->layers.tail)); }
}  // namespace

ovLayer* FirstLayer(const BGPic* b) {
  // A null head is a list not set up yet, which LinkLayerAfter does on first use; it counts as
  // empty.
  if (!b || !b->layers.head || IsLayerListEmpty(b->layers)) return nullptr;
  return static_cast<ovLayer*>(b->layers.head);
}
ovLayer* LastLayer(const BGPic* b) {
  if (!b || !b->layers.head || IsLayerListEmpty(b->layers)) return nullptr;
  return static_cast<ovLayer*>(b->layers.tail_pred);
}
// Only the end node has a null next, so a successor without a successor of its own is no layer.
ovLayer* NextLayer(const ovLayer* l) { return l->next && l->next->next ? l->next : nullptr; }
ovLayer* PrevLayer(const ovLayer* l) { return l->prev && l->prev->prev ? l->prev : nullptr; }

void LinkLayerAfter(BGPic* b, ovLayer* after, ovLayer* layer) {
  if (!b->layers.head) NewLayerList(&b->layers);
  ovLayer* pred = after ? after : HeadNode(b);
  // In an empty list this is the tail end node, so the writes below need no special case.
  ovLayer* succ = pred->next;
  layer->prev = pred;
  layer->next = succ;
  pred->next = layer;
  succ->prev = layer;
  (void)TailNode;
}

void UnlinkLayer(ovLayer* l) {
  // An unlinked layer has null links, so a second call does nothing.
  if (!l->next || !l->prev) return;
  l->prev->next = l->next;
  l->next->prev = l->prev;
  l->next = l->prev = nullptr;
}

bool RectsOverlap(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                  int32_t by2) {
  // Edges are inclusive: 0..9 and 10..19 do not overlap, 0..9 and 9..19 do.
  return !(ay2 < by1 || ay1 > by2 || ax2 < bx1) && ax1 <= bx2;
}

void UnionRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2, int32_t h2) {
  // The far edges need the old origin, so *x and *y are written last. Joining x 0, w 10 with x 20,
  // w 5 gives x 0, w 25.
  const int32_t nx = std::min(*x, x2), ny = std::min(*y, y2);
  *w = ClampToInt32(std::max(int64_t{*x} + *w, int64_t{x2} + w2) - nx);
  *h = ClampToInt32(std::max(int64_t{*y} + *h, int64_t{y2} + h2) - ny);
  *x = nx;
  *y = ny;
}

void ScaleRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* sx, int32_t* sy, int32_t* sw, int32_t* sh,
               double fx, double fy) {
  const auto round = [](double v) { return NumberToInt32(std::nearbyint(v)); };
  // The first and last pixels are scaled and the size is their distance plus one: x 1, w 3 at
  // factor 2 gives pixels 2 and 6, so width 5.
  const int32_t ox = round(x * fx), oy = round(y * fy);
  if (sx) *sx = ox;
  if (sy) *sy = oy;
  if (sw) *sw = ClampToInt32(int64_t{round((int64_t{x} + w - 1) * fx)} + 1 - ox);
  if (sh) *sh = ClampToInt32(int64_t{round((int64_t{y} + h - 1) * fy)} + 1 - oy);
}

int32_t CountLayers(const BGPic* b) {
  int32_t n = 0;
  for (ovLayer* l = FirstLayer(b); l; l = NextLayer(l)) ++n;
  return n;
}

ovLayer* GetLayerByIndex(const BGPic* b, int32_t n) {
  if (n < 1) return nullptr;
  for (ovLayer* l = FirstLayer(b); l; l = NextLayer(l))
    if (--n == 0) return l;
  return nullptr;
}

int32_t GetLayerIndexIn(const BGPic* b, const ovLayer* layer) {
  int32_t n = 1;
  for (ovLayer* l = FirstLayer(b); l; l = NextLayer(l), ++n)
    if (l == layer) return n;
  return -1;
}

int32_t GetLayerIndex(const ovLayer* layer) { return GetLayerIndexIn(CurrentOutputTarget(), layer); }

bool IsLayerUncovered(const BGPic*, const ovLayer* layer) {
  const LayerData* v = layer->displayedView;
  for (const ovLayer* l = NextLayer(layer); l; l = NextLayer(l)) {
    if (l->hidden || l->fxHidden) continue;
    const LayerData* o = l->displayedView;
    // Any shared pixel counts as cover, whatever the upper layer's transparency; merely touching
    // edges do not.
    if (o->drawX < v->drawX + v->drawWidth && v->drawX < o->drawX + o->drawWidth &&
        o->drawY < v->drawY + v->drawHeight && v->drawY < o->drawY + o->drawHeight)
      return false;
  }
  return true;
}

bool HasEnabledFilter(const FilterSlot slots[kLayerFilterCount]) {
  for (int32_t i = 0; i < kLayerFilterCount; ++i)
    if (slots[i].enabled) return true;
  return false;
}

}  // namespace ov
