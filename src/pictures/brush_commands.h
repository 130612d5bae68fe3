// The brush group's commands that create, convert, copy, inspect and edit
// brushes (the brush group's opener registers them with the rest of its
// table), and what other groups share of them.
#pragma once

#include <cstdint>

#include "core/arg_helpers.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

int32_t CreateBrushCommand(VMState* L);
int32_t FreeBrushCommand(VMState* L);
int32_t ReplaceColorsCommand(VMState* L);
int32_t GetBrushLinkCommand(VMState* L);
int32_t CopyBrushCommand(VMState* L);
int32_t SaveBrushCommand(VMState* L);
int32_t SetBrushTransparencyCommand(VMState* L);
int32_t DeleteAlphaChannelCommand(VMState* L);
int32_t CropBrushCommand(VMState* L);
int32_t FloodFillCommand(VMState* L);
int32_t DeleteMaskCommand(VMState* L);
int32_t ConvertToBrushCommand(VMState* L);
int32_t GrabDesktopCommand(VMState* L);
int32_t TrimBrushCommand(VMState* L);
int32_t RasterizeBrushCommand(VMState* L);
int32_t ChangeBrushTransparencyCommand(VMState* L);
int32_t CreateShadowBrushCommand(VMState* L);
int32_t CreateBorderBrushCommand(VMState* L);
int32_t BrushToRGBArrayCommand(VMState* L);
int32_t RGBArrayToBrushCommand(VMState* L);
int32_t ReadBrushPixelCommand(VMState* L);
int32_t WriteBrushPixelCommand(VMState* L);

// The identifier of a new object argument: Nil asks for an automatic one
// (`id` then carries a placeholder pointer that the list's add function
// replaces by the record's address).
struct NewObjectArg {
  NewObjectID arg;
  ObjectID id;
};
void ReadNewObjectArg(VMState* L, int n, NewObjectArg* out);
// The number given for the new object, as an identifier of the old one.
inline ObjectID OldObjectID(const NewObjectArg& a) { return ObjectID{a.arg.number, nullptr}; }
// Pushes an automatic identifier: the command's result count.
int32_t PushNewObjectResult(VMState* L, const NewObjectArg& a);


// The bitmap of a texture brush for the draw group's texture fills, scaled
// to (int)(|scaleX| w) x (int)(|scaleY| h) unless a scale is +-1; *owned
// tells whether the caller deletes the bitmap. 0 or the lookup's error.
int32_t GetTextureBrushBitmap(VMState* L, const ObjectID& brush, double scaleX, double scaleY,
                              struct BitmapHandle** bitmap, int32_t* width, int32_t* height, bool* owned);

// The clipboard commands' way to brushes.
void InstallClipboardBrushHooks();

}  // namespace ov
