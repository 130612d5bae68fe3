// The bgpic command group's commands: loading, creating, copying,
// converting, scaling, selecting and freeing background pictures.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t LoadBGPicCommand(VMState* L);
int32_t CreateBGPicCommand(VMState* L);
int32_t CopyBGPicCommand(VMState* L);
int32_t BrushToBGPicCommand(VMState* L);
int32_t BGPicToBrushCommand(VMState* L);
int32_t FreeBGPicCommand(VMState* L);
int32_t SelectBGPicCommand(VMState* L);
int32_t ScaleBGPicCommand(VMState* L);
int32_t DisplayBGPicPartCommand(VMState* L);
// Shows the picture on the current display (through the display attributes).
int32_t DisplayBGPicCommand(VMState* L);

struct BitmapHandle;
struct ObjectID;
// A new picture of one colour (an automatic identifier becomes the
// record's address). 0, ERR_BITMAP or ERR_MEM.
int32_t CreateColorBGPic(ObjectID* id, int32_t width, int32_t height, uint32_t colour);
// Switches the current display to the picture (x, y: 99999 not given).
// With capture the window keeps the old look and the outputs receive a copy
// of the new picture with its layers and the old look at the new size.
int32_t DisplayBGPicCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, bool capture,
                         BitmapHandle** outNew, BitmapHandle** outOld);

struct BGPic;
struct BitmapTriple;

// A new triple of the picture's loaded planes at another size: scaled
// pixels, a scalable picture rendered anew, or a gradient or texture
// picture made anew from its fill.
int32_t ScaleImageTriple(VMState* L, BGPic* picture, int32_t width, int32_t height, int32_t smooth,
                         BitmapTriple* out);
// Gives the picture a new drawing size (KEEPASPRAT in one of them keeps the
// proportions); the same size does nothing.
int32_t ScaleBGPicCore(VMState* L, BGPic* picture, int32_t width, int32_t height, int32_t smooth);

// Lends the picture loader the way scalable pictures become bitmaps.
void InstallBGPicBitmapMaker();

}  // namespace ov
