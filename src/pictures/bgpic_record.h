// The background-picture record. The same layout serves the output-target
// records: the current output target is a picture a display shows, a picture
// selected in layers mode, or one of the two records each display owns for
// a selection and for double buffering.
#pragma once

#include <cstdint>

#include "graphics/argb_arrays.h"
#include "graphics/gradient_def.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct ClipRegion;
struct ImageHandle;
struct PluginInfo;
struct ovBGPicButton;

// A picture at one size: bitmap with an optional mask or alpha channel.
struct BitmapTriple {
  BitmapHandle* bitmap;
  BitmapHandle* mask;
  BitmapHandle* alpha;
};

// Head, tail and tail predecessor: empty when the tail predecessor points at
// the head.
struct LayerListHeader {
  void* head;
  void* tail;
  void* tail_pred;
};
void NewLayerList(LayerListHeader* list);
bool IsLayerListEmpty(const LayerListHeader& list);

enum FillKind : uint32_t {
  BGFILL_NONE = 0,
  BGFILL_COLOR = 1,
  BGFILL_GRADIENT = 2,
  BGFILL_TEXTURE = 3,
};

struct BGPicFill {
  uint32_t kind;  // FillKind
  uint32_t colour;
  GradientDef gradient;
  ObjectID texture_brush;
  BitmapHandle* texture_bitmap;  // a private copy, or null until made
  int32_t texture_x, texture_y;
  int32_t texture_width, texture_height;
  uint32_t fill_valid;  // 1 while the picture is exactly its fill
};

struct BGPic {
  ObjectHeader header;  // type OBJ_BGPIC
  ImageHandle* source_image;
  BitmapTriple display;  // at the size the display shows it
  BitmapTriple drawing;  // at the drawing size
  BitmapTriple loaded;   // as loaded or created
  int32_t display_width, display_height;
  int32_t drawing_width, drawing_height;
  int32_t loaded_width, loaded_height;
  int32_t row_length;
  uint32_t transparent_colour;  // 0xFFFFFFFF: none
  uint32_t* palette;
  LayerListHeader layers;
  uint32_t layers_changed;  // set whenever its layers change (transitions clear it)
  void* sprite_instances;
  uint32_t locked;
  uint32_t pending_free;
  ovBGPicButton* buttons;  // newest first
  // Output-target words, used only by output-target records.
  uint32_t selected_type;  // OBJ_BGPIC, OBJ_BRUSH, OBJ_ANIM, OBJ_LAYER
  int32_t frame;           // 1-based for anims and anim layers, else 0
  void* object;            // the selected record
  uint32_t prepared;
  ClipRegion* clip_region;
  BGPicFill fill;
  uint32_t kind;  // 0 raster; 1 vector, gradient or texture
  PluginInfo* loader;
  uint32_t made_by_display;  // a display's own picture: its fill follows the display's fill settings
  uint32_t fill_pending;     // its bitmap exists but awaits the paint of its fill (PaintPendingFills)
};

// The output target has the picture's layout.
struct OutputTarget : BGPic {};

// Fills every triple and size of the record with one picture; with clear the
// record is zeroed first and its layer list made empty. The identifier is
// stored when given.
void SetBGPicBitmaps(BGPic* record, uint32_t selected_type, void* object, int32_t frame, const ObjectID* id,
                     BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                     bool clear);

// The background-picture list (its records link through header.next).
ObjectHeader*& BGPicListHead();

// Whether any picture of the list may have its fill pending.
bool& BGPicFillsPending();

struct VMState;

// GetBGPic flags.
enum GetBGPicFlag : uint32_t {
  BGPIC_MODIFY = 1,     // locked pictures fail; part layers get a private copy first
  BGPIC_PENDING = 2,    // also pictures waiting to be freed
  BGPIC_NO_DETACH = 4,  // with BGPIC_MODIFY: keep the part layers on this record
};
int32_t GetBGPic(VMState* L, const ObjectID& id, BGPic** out, uint32_t flags);

// Appends a new picture whose triples all hold the given planes; the fill
// description is copied when given. An automatic identifier becomes the
// record's address. 0 or ERR_MEM (the caller keeps what it passed).
int32_t AddBGPic(ObjectID* id, uint32_t kind, int32_t width, int32_t height, int32_t rowLength, ImageHandle* source,
                 BitmapHandle* bitmap, uint32_t* palette, uint32_t transparentColour, BitmapHandle* mask,
                 BitmapHandle* alpha, const BGPicFill* fill, BGPic** out);

// The planes of a picture from ARGB pixels (or none) and its fill: a
// picture with a fill and a mask or alpha channel is composed over the
// fill, and one without pixels is the fill alone. *alpha is the picture's
// alpha channel on entry (taken over) and the result's on return. `use`
// says whether the pixels may go as they are read (BitmapFromARGB).
int32_t MakeBGPicBitmaps(VMState* L, const uint32_t* pixels, BGPicFill* fill, uint32_t transparentColour,
                         int32_t width, int32_t height, int32_t rowLength, BitmapHandle** outBitmap,
                         BitmapHandle** outMask, BitmapHandle** alpha, ARGBArrayUse use = ARGBArrayUse::kKept);

// Fills width x height of the bitmap by the fill description (a texture
// keeps a private copy of its brush in the description).
int32_t PaintBGPicFill(VMState* L, BGPicFill* fill, BitmapHandle* bitmap, int32_t width, int32_t height);

// An independent copy under a new identifier (also the layers' copy).
int32_t CopyBGPicRecord(VMState* L, const BGPic* source, ObjectID* newId, BGPic** out);
// Releases what the record holds (not the record itself).
void DestroyBGPic(VMState* L, BGPic* picture);
// The drawing and display triples' own planes (those not shared with the
// triple below them).
void FreeBGPicDerivedBitmaps(BGPic* picture);
int32_t FreeBGPicRecord(VMState* L, const ObjectID& id);
// The group's free operation: a picture still shown becomes pending and is
// freed once nothing shows it. Not strict: a missing picture is no error.
int32_t FreeBGPicObject(VMState* L, const ObjectID& id, bool strict);
void FreePendingBGPics(VMState* L);
// Pictures loaded before any display existed become bitmaps (a picture
// with neither pixels nor bitmap becomes its fill). The first
// error is returned.
int32_t RealizeBGPicImages(VMState* L);
// Whether drawing goes into the picture: selected (its bitmap, mask or
// alpha channel) or drawn into with its layers.
bool IsBGPicOutputTarget(const BGPic* picture);
// Whether any display shows the picture.
bool IsBGPicOnDisplay(const BGPic* picture);

}  // namespace ov
