// Objects shown by layers. A layer shows an object by type and identifier,
// not by a copy of its pixels; when the script modifies or frees such an
// object the layers must keep the old picture. These walks find the layers
// that show an object (over every layer of every background picture), move
// them to an anonymous record, and drop references to clip regions being
// freed.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct ClipRegion;
struct VMState;

// Whether a layer showing (layerType, layerId) matches the object.
bool LayerShowsObject(int32_t layerType, const ObjectID& layerId, int32_t type, const ObjectID& id);

// For OBJ_CLIPREGION, `id.pointer` is the clip region and a layer matches
// when its source view refers to it. The skip layer is passed over.
int32_t IsObjectUsedByLayer(int32_t type, const ObjectID& id, const void* skipLayer, BGPic** outBGPic,
                            void** outLayer);
// Every matching layer now shows {0, record}; whether any matched.
bool RebindLayersToObject(int32_t type, const ObjectID& id, void* record);

// Freeing an object that layers show: they keep the record (its identifier
// is free for a new object at once) and it is freed with the last of them.
// Whether the layers took it; `pending` is the record's word that says so.
template <typename Record, typename Word>
bool HandObjectToLayers(int32_t type, const ObjectID& id, Record* record, Word& pending) {
  if (!RebindLayersToObject(type, id, record)) return false;
  pending = 1;
  record->header.id_number = 0;
  record->header.id_pointer = record;
  return true;
}

// Makes a copy with an automatic identifier and rebinds the matching layers
// to it; nothing when no layer shows the object.
using LayerCopyCallback = int32_t (*)(VMState* L, void* object, ObjectID* newId, void** outCopy);
int32_t DetachObjectFromLayers(VMState* L, int32_t type, const ObjectID& id, LayerCopyCallback copy, void* object,
                               void** outCopy);

void DetachClipRegionFromLayers(const ClipRegion* region);
BGPic* FindLayerBGPic(const void* layer);

}  // namespace ov
