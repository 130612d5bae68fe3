// The output target: where every drawing command draws. Normally the
// current display (its shown picture and buffers); a script can redirect
// drawing into a brush, a picture, an anim frame or a layer, or into the
// mask or alpha channel of one of these, and back with EndSelect. Double
// buffering is a further redirection.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct Display;
struct VMState;

enum SelectMode : int32_t {
  SELMODE_NORMAL = 0,
  SELMODE_COMBO_MODE = 1,
  SELMODE_LAYERS = 2,
};

// The record drawing commands draw into; null while no display exists.
BGPic* CurrentOutputTarget();
void SetCurrentOutputTarget(BGPic* target);
int32_t CurrentSelectMode();

// Whether the current display's output kind is a selection (3, 28, 30) of
// the object of this type and identifier.
bool IsSelectedObject(int32_t type, const ObjectID& id);

// Makes a selection of the current display. Kind: 3 the object's bitmap,
// 28 its mask, 30 its alpha channel.
int32_t SelectOutputTarget(VMState* L, int32_t type, const ObjectID& id, int32_t kind, int32_t frame,
                           int32_t selectMode, int32_t comboFlags);
// Layers mode: what is drawn becomes layers of the picture (null: the one
// the display shows) until the selection ends.
int32_t SelectBGPicLayers(VMState* L, const ObjectID* id);
// Whether a new selection ends the current one first: any selection but
// double buffering, which a selection only suspends.
bool SelectionEndsFirst(const Display* display);
// Ends the current selection when a new one would (SelectionEndsFirst).
int32_t EndSelectionBeforeNext(VMState* L, Display* display);
// Called before drawing while a selection is not yet prepared.
int32_t PrepareOutputTarget(VMState* L);
// Ends the current selection of the display.
int32_t EndSelectOutput(VMState* L, Display* display, bool noRefresh);

// The refusal of commands that cannot run during a selection or double
// buffering: 0 when the display draws into itself, else the error of the
// active state.
int32_t OutputRefusal(const Display* display);

// Installs what the graphics core reads of displays and output targets.
void InstallOutputServices();

// Composes a rectangle of the display's picture (RedrawMode of SafeBlt) into
// the destination through the layer engine; without it the picture is what
// the background buffer holds.
void ComposeDisplayRect(VMState* L, Display* display, BitmapHandle* dest, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t mode);

}  // namespace ov
