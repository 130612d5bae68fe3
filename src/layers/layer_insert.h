// Inserting objects as layers, creating empty layers, removing layers and
// undoing the layers made from an object.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct VMState;
struct ovLayer;

// Shows the object as a layer at the list position (0: on top; beyond the
// end: the top); x and y may be special coordinates.
int32_t InsertObjectLayer(VMState* L, BGPic* bgpic, int32_t position, int32_t type, const ObjectID& id, int32_t x,
                          int32_t y, bool noRepaint, bool hidden, ovLayer** out);
// Removes the n-th layer from the top of the given type made from the
// object; nothing when there is none. Bounds outputs may be null.
int32_t RemoveLayerByObject(VMState* L, int32_t type, const ObjectID& id, int32_t n, bool noRepaint, int32_t* x,
                            int32_t* y, int32_t* w, int32_t* h);

int32_t InsertLayerCommand(VMState* L);
int32_t CreateLayerCommand(VMState* L);
int32_t RemoveLayerCommand(VMState* L);
int32_t UndoCommand(VMState* L);

}  // namespace ov
