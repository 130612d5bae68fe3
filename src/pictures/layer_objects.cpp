/*
 * Answers which layers refer to a given object, and repoints or clears those references. One walk
 * helper supplies the pairs of picture and layer; its callers differ in the test they apply and in
 * whether they stop at the first hit. Layers are reached only through the layer engine's table of
 * functions. Its entries may be null, in which case the searches find nothing and the changes do
 * nothing.
 */
#include "pictures/layer_objects.h"

#include "pictures/bgpic_record.h"
#include "pictures/layer_engine.h"

namespace ov {

namespace {

constexpr int32_t kViews = 3;

// Calls fn(bgpic, layer) for every layer of every picture; fn returns true
// to stop.
template <typename Fn>
bool WalkLayers(Fn fn) {
  const LayerAccess& a = GetLayerEngine().access;
  if (!a.firstLayer || !a.nextLayer) return false;
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) {
    // The list links headers, so this cast relies on the header lying at the very start of BGPic.
    BGPic* bgpic = reinterpret_cast<BGPic*>(h);
    for (void* layer = a.firstLayer(bgpic); layer; layer = a.nextLayer(layer))
      if (fn(bgpic, layer)) return true;
  }
  return false;
}

bool SourceViewUses(void* layer, const void* region) {
  const LayerAccess& a = GetLayerEngine().access;
  ClipRegion** slot = a.viewClipRegion ? a.viewClipRegion(layer, 0) : nullptr;
  return slot && *slot == region;
}

bool Matches(void* layer, int32_t type, const ObjectID& id) {
  const LayerAccess& a = GetLayerEngine().access;
  const ObjectID* shown = a.objectID ? a.objectID(layer) : nullptr;
  return shown && a.objectType && LayerShowsObject(a.objectType(layer), *shown, type, id);
}

}  // namespace

bool LayerShowsObject(int32_t layerType, const ObjectID& layerId, int32_t type, const ObjectID& id) {
  if (!(layerId == id)) return false;
  if (layerType == type) return true;
  // A layer showing part of a brush counts as showing the brush.
  return type == OBJ_BRUSH ? layerType == OBJ_BRUSHPART : layerType == OBJ_NOOBJECT;
}

int32_t IsObjectUsedByLayer(int32_t type, const ObjectID& id, const void* skipLayer, BGPic** outBGPic,
                            void** outLayer) {
  const bool found = WalkLayers([&](BGPic* bgpic, void* layer) {
    const bool match = type == OBJ_CLIPREGION ? SourceViewUses(layer, id.pointer)
                                              : layer != skipLayer && Matches(layer, type, id);
    if (!match) return false;
    if (outBGPic) *outBGPic = bgpic;
    if (outLayer) *outLayer = layer;
    return true;
  });
  return found ? 1 : 0;
}

bool RebindLayersToObject(int32_t type, const ObjectID& id, void* record) {
  bool any = false;
  const LayerAccess& a = GetLayerEngine().access;
  WalkLayers([&](BGPic*, void* layer) {
    if (type == OBJ_CLIPREGION) {
      // Clip regions are only looked for, by record and not by id; nothing is rewritten for them.
      any = any || SourceViewUses(layer, record);
    } else if (Matches(layer, type, id)) {
      *a.objectID(layer) = ObjectID{0, record};
      any = true;
    }
    // Going on after a match matters: several layers may show the same object, and each must be
    // moved.
    return false;
  });
  return any;
}

int32_t DetachObjectFromLayers(VMState* L, int32_t type, const ObjectID& id, LayerCopyCallback copy, void* object,
                               void** outCopy) {
  if (!IsObjectUsedByLayer(type, id, nullptr, nullptr, nullptr)) return 0;
  ObjectID newId{0, reinterpret_cast<void*>(1)};
  void* made = nullptr;
  // A failed copy returns before any rebinding, so the layers still show the old object. *outCopy
  // is written only on success with a matching layer.
  if (int32_t e = copy(L, object, &newId, &made)) return e;
  RebindLayersToObject(type, id, made);
  *outCopy = made;
  return 0;
}

void DetachClipRegionFromLayers(const ClipRegion* region) {
  const LayerAccess& a = GetLayerEngine().access;
  if (!a.viewClipRegion) return;
  WalkLayers([&](BGPic*, void* layer) {
    // Searches look at view 0 alone, but a freed region must disappear from each of the three
    // views.
    for (int32_t v = 0; v < kViews; ++v) {
      ClipRegion** slot = a.viewClipRegion(layer, v);
      if (slot && *slot == region) *slot = nullptr;
    }
    return false;
  });
}

BGPic* FindLayerBGPic(const void* layer) {
  BGPic* owner = nullptr;
  WalkLayers([&](BGPic* bgpic, void* l) {
    if (l != layer) return false;
    owner = bgpic;
    return true;
  });
  return owner;
}

}  // namespace ov
