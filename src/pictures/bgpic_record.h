// The background-picture record. The same layout serves the output-target
// records: the current output target is a picture a display shows, a picture
// selected in layers mode, or one of the two records each display owns for
// a selection and for double buffering.
#pragma once

#include <cstdint>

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

}  // namespace ov
