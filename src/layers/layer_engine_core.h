// The layer engine: composition of a picture from its background and its
// layers, the views of a layer and their transforms, adding, replacing and
// deleting layers, the lists of changed rectangles, and switching layers on
// and off for a display.
#pragma once

#include <cstdint>

#include "layers/layer_model.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct ClipRegion;
struct Display;
struct DirtyRectList;
struct DrawTagsStyle;
struct VMState;

// RedrawLayers flags.
enum RedrawLayersFlag : int32_t {
  REDRAWLAYERS_NO_SPRITES = 1,
  REDRAWLAYERS_SPRITES_ONLY = 2,
  REDRAWLAYERS_DISPLAY_BACKGROUND = 4,
  REDRAWLAYERS_OWN_BACKGROUND = 8,
  REDRAWLAYERS_UNSCALED = 16,
};

// AddLayer flags.
enum AddLayerFlag : int32_t {
  ADDLAYER_HIDDEN = 1,
  ADDLAYER_SCALED_VIEW = 2,
  ADDLAYER_NO_REPAINT = 4,
  ADDLAYER_REPLACE = 8,
  ADDLAYER_KEEP_POSITIONS = 0x100,
  ADDLAYER_KEEP_FILTERS = 0x200,
};

// Calls fn once for each distinct view of the layer.
template <typename Fn>
void ForEachLayerView(ovLayer* l, Fn fn) {
  LayerData* s = l->sourceView;
  LayerData* t = l->transformedView;
  LayerData* d = l->displayedView;
  if (s) fn(s);
  if (t && t != s) fn(t);
  if (d && d != s && d != t) fn(d);
}
// Deletes the three images and clears the pointers.
void DeleteLayerImages(BitmapHandle*& bitmap, BitmapHandle*& mask, BitmapHandle*& alpha);
// Cuts (x, y, w, h) to the other rectangle; false when nothing is left.
bool IntersectRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t ox, int32_t oy, int32_t ow, int32_t oh);
// A stack index that stays valid while values are pushed.
int AbsoluteStackIndex(VMState* L, int index);

// --- composition ---
void RedrawLayers(VMState* L, Display* display, BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t flags);
void DrawLayerImage(VMState* L, const BitmapHandle* image, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                    int32_t dy, int32_t w, int32_t h, int32_t imageWidth, int32_t imageHeight, int32_t destWidth,
                    int32_t destHeight, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t transparency,
                    const ClipRegion* clip);
// Mode 0: the layer's bounds are invalidated; 1: repainted now.
void RedrawLayer(VMState* L, ovLayer* layer, int32_t mode);
// The images a view shows (its own, or the shown object's) with their
// size; *objectImages tells that the part offset still applies.
int32_t GetLayerBitmaps(VMState* L, const ovLayer* layer, const LayerData* view, BitmapHandle** bitmap,
                        BitmapHandle** mask, BitmapHandle** alpha, int32_t* width, int32_t* height,
                        bool* objectImages);
// The images a view is composed from: a running transition's work picture
// (through the layer's pixel-moving filters when it has some), else the
// filtered copies, else as GetLayerBitmaps.
int32_t GetShownLayerBitmaps(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle** bitmap,
                             BitmapHandle** mask, BitmapHandle** alpha, int32_t* width, int32_t* height,
                             bool* objectImages);
// Frees the scratch picture of transparent clipped blends.
void FreeLayerScratch();

// --- dirty rectangles ---
void MarkLayerDirty(DirtyRectList* list, const ovLayer* layer, const LayerData* view);
void InvalidateDisplayRect(VMState* L, int32_t x, int32_t y, int32_t w, int32_t h);
void RefreshDirtyRects(VMState* L, DirtyRectList* list);
DirtyRectList* PendingRects();

// --- views and transforms ---
void GetLayerBounds(const ovLayer* layer, const LayerData* view, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// Flags: 1 the display-scaled view, 2 no repaint, 4 (with 1) no old area.
int32_t RenderLayerTransformed(VMState* L, ovLayer* layer, int32_t flags);
int32_t RenderLayerScaledView(VMState* L, ovLayer* layer);
// A layer's matrix followed by the display's factors: the matrix the
// display's scaled view shows the layer's picture through.
void ScaleForDisplay(double matrix[4], double fx, double fy);
// Whether the display scales the layers of this picture one by one.
bool LayerScalingActive(const Display* display, const BGPic* bgpic);
int32_t RerenderAllLayers(VMState* L, Display* display, BGPic* bgpic);
// Drops the scaled views when the display's scaling ends or changes.
int32_t ResetLayerScaling(VMState* L, Display* display, BGPic* bgpic, bool resetBackground);
// Places a view rendered through `matrix` (null: none) at (x, y), its
// picture where a rendering there puts it.
void PlaceLayerView(ovLayer* layer, LayerData* view, const double* matrix, int32_t x, int32_t y);
// Moves the layer in all its views (100000 keeps a coordinate; relative
// bit 1 and 2 add x and y to the position). 0, or ERR_MEM when memory for
// the copy of a clip region that turns with the layer runs out (a copy
// carried off the picture is an empty region): the layer then stays where
// it was.
int32_t SetLayerPosition(VMState* L, ovLayer* layer, const int32_t* oldSize, int32_t x, int32_t y, bool noRepaint,
                         int32_t relative, DirtyRectList* list);
// Where a layer's views lie, kept to put a layer back exactly where it was
// after a move that a later change undoes; restoring it also makes the
// copies of a clip region that turns with the layer again for that place
// and the layer's transform (a failure leaves the copies of the move).
struct LayerPlace {
  struct View {
    int32_t x, y, drawX, drawY, boxX, boxY;
  } views[3];  // source, transformed, displayed
};
LayerPlace KeepLayerPlace(const ovLayer* layer);
void RestoreLayerPlace(VMState* L, ovLayer* layer, const LayerPlace& place);
// Tells the asynchronous draws that drive the layer that its pictures
// changed; whether one does.
bool NotifyLayerChanged(ovLayer* layer);
// old: {x, y, w, h, noRepaint}; w = -1: no old area.
void UpdateLayerView(VMState* L, ovLayer* layer, int32_t old[5], int32_t x, int32_t y, int32_t w, int32_t h,
                     BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t flags);

// The font attributes and the text of a Print or TextOut layer, answered
// by the text subsystem (which keeps the layer's text record).
using TextLayerAttributeReader = int32_t (*)(VMState* L, const ovLayer* layer, int32_t attribute);
void SetTextLayerAttributeReader(TextLayerAttributeReader reader);
// A Print or TextOut layer's text laid out anew: its new view record and
// images, of width x height; the view stays null when nothing changed.
// A Print text laid out from a new cursor is placed by it: its top-left
// corner at (x, y).
struct TextLayerContent {
  LayerData* view = nullptr;
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t width = 0, height = 0;
  bool atCursor = false;
  int32_t x = 0, y = 0;
};
// What the text subsystem draws for text layers, installed when its group
// opens, before any script runs.
struct TextLayerRenderers {
  // The edge image that borders a text kind's view: placed (left, top)
  // up and left of the view's images.
  int32_t (*makeEdge)(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t colour, int32_t size,
                      int32_t* left, int32_t* top, int32_t* width, int32_t* height, BitmapHandle** bitmap,
                      BitmapHandle** mask, BitmapHandle** alpha);
  // A Print or TextOut layer's text laid out anew through the matrix: new
  // images (the caller's), of *width x *height.
  int32_t (*layOutTransformed)(VMState* L, const ovLayer* layer, const DrawTagsTransform& transform,
                               BitmapHandle** bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t* width,
                               int32_t* height);
  // The text keys of the style table at `table` read into a copy of the
  // text of a Print or TextOut layer, or into a new text when the layer
  // becomes one of `type`; laid out anew into `out` when a key was found or
  // the type is new. The text's effects (the SHADOW and EDGE bits of the
  // style keys, a new text's edge, shadow and transparent colour) go to the
  // working copy of the layer's style. 0 or the error of a key.
  int32_t (*restyle)(VMState* L, const ovLayer* layer, int32_t type, int table, ovLayer* style,
                     TextLayerContent* out);
  // The text keys of a Print or TextOut layer into the table on top of the
  // stack.
  void (*pushStyle)(VMState* L, const ovLayer* layer);
};
void SetTextLayerRenderers(const TextLayerRenderers& renderers);
const TextLayerRenderers& GetTextLayerRenderers();
// The frame (0-based) an anim layer is asked for: 0 the next (after the
// last: the first), -1 the last, k frame k; ERR_ANIMFRAME otherwise.
int32_t RequestedLayerFrame(const ovLayer* layer, int32_t requested, int32_t* out);
// The same for `count` frames of which `current` (0-based) is shown.
int32_t RequestedFrame(int32_t current, int32_t count, int32_t requested, int32_t* out);
// Shows frame `frame` (0-based) of its anim on an anim layer.
int32_t SetAnimLayerFrame(VMState* L, ovLayer* layer, int32_t frame, bool repaint);

// --- lifecycle ---
// Takes over the bitmaps, the view and the record: on failure they go.
int32_t AddLayer(VMState* L, BGPic* bgpic, int32_t type, const ObjectID* id, int32_t x, int32_t y, int32_t w,
                 int32_t h, const DrawTagsTransform* transform, const DrawTagsStyle* style, BitmapHandle* bitmap,
                 BitmapHandle* mask, BitmapHandle* alpha, LayerData* view, int32_t position, int32_t flags,
                 ovLayer** out, ShapeLayerRecord* record = nullptr);
// 1 while a synchronous transition of the background picture runs its
// frames, which would draw over a layer drawn meanwhile: AddLayer then
// leaves a new layer undrawn until RedrawDeferredLayers, when the run ends.
int32_t BGPicFxActive();
void SetBGPicFxActive(int32_t active);
// Draws what AddLayer left undrawn while BGPicFxActive was set.
void RedrawDeferredLayers(VMState* L);
// Shows (source x, y, w, h) of the object as a layer of the output target
// at the list position (AddLayer's positions). Bitmaps given are the
// layer's own from the start, deleted even when it fails (none: the layer
// shows the object's). A shape, line or path layer comes with the record of
// its content, which the layer owns likewise: it is drawn and bordered from
// the record before it is first shown.
int32_t InsertImageLayer(VMState* L, int32_t type, const ObjectID* id, int32_t sx, int32_t sy, int32_t x, int32_t y,
                         int32_t w, int32_t h, const DrawTagsTransform* transform, const DrawTagsStyle* style,
                         BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t position,
                         int32_t flags, ovLayer** out, ShapeLayerRecord* record = nullptr);
void DeleteLayer(VMState* L, BGPic* bgpic, ovLayer* layer, bool noRepaint, int32_t* x, int32_t* y, int32_t* w,
                 int32_t* h, DirtyRectList* list);
void FreeLayerData(VMState* L, int32_t type, LayerData* view);
void FreeLayerContent(VMState* L, ovLayer* layer);
// Frees the layer's distinct views only.
void FreeLayerContentViews(VMState* L, ovLayer* layer);
void FreeLayerDataBitmaps(LayerData* view);
void FreeLayerBitmaps(ovLayer* layer);
void PurgePendingFrees(VMState* L, int32_t mask);
void FreeLayerList(VMState* L, BGPic* bgpic, bool purge, bool removeButtons);
bool AnyLayerUsedByAsyncDraw(const BGPic* bgpic);
// Frees every layer of the picture with its buttons, first queueing the
// areas of the visible ones in `dirty` when given. While an asynchronous
// draw holds one of them nothing is freed: ERR_REMADLAYER.
int32_t FreeAllLayers(VMState* L, BGPic* bgpic, DirtyRectList* dirty);
int32_t EnableLayersCore(Display* display);
// A copy of the name (null for an empty one) after the length and
// uniqueness checks among the picture's other layers.
int32_t SetLayerNameChecked(BGPic* bgpic, ovLayer* layer, const char* name);
ovLayer* FindLayerByName(const BGPic* bgpic, const char* name, int32_t* position);
// A layer argument as a position: numbers as they are (the caller checks
// the range), names looked up (ERR_FINDLAYER), other values ERR_STRORNUM.
int32_t GetLayerArg(VMState* L, int n, const BGPic* bgpic, int32_t* position);
// The checks every layer command makes first (output target, layers on);
// the picture whose layers it works on.
int32_t CommonChecks(BGPic** out);
// A layer argument as the layer: ERR_LAYERRANGE outside the list.
int32_t ResolveLayerArg(VMState* L, int n, const BGPic* bgpic, ovLayer** out);
// The common checks, then the layer argument n names.
int32_t CheckedLayerArg(VMState* L, int n, BGPic** bgpic, ovLayer** layer);
// The layer of the output target that argument n names, while layers are
// on (ERR_NOLAYERS), whatever the output goes to.
int32_t OutputLayerArg(VMState* L, int n, ovLayer** layer);
// Restacks the layer: 1 the bottom, 0 or beyond the end the top, p so that
// it ends at p. Whether it moved.
bool SetLayerListPosition(BGPic* bgpic, ovLayer* layer, int32_t position);

}  // namespace ov
