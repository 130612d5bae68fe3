// Brushes: script objects that hold one picture (a pixel bitmap with an
// optional mask or alpha channel, or a vector picture rendered on demand),
// the brush list, the lookup every brush command goes through, creation,
// copying and freeing, the deferred turning of loaded pictures into bitmaps
// once a display exists, and hardware brushes (video bitmaps of one display,
// offered only by a display-adapter plugin).
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct Display;
struct ImageHandle;
struct PluginInfo;
struct VMState;

inline constexpr uint32_t kNoTransparency = 0xFFFFFFFF;
inline constexpr uint32_t kMaskBrushColour = 0xAFC0DE;  // the colour key of a brush created with a mask

enum ImageType : uint32_t {
  IMAGETYPE_RASTER = 0,
  IMAGETYPE_VECTOR = 1,
};

// Hardware format bits.
inline constexpr uint32_t HWFORMAT_TRANSPARENCY = 1;
inline constexpr uint32_t HWFORMAT_ALPHA = 2;

struct BrushRecord {
  ObjectHeader header;  // type OBJ_BRUSH
  ImageHandle* source_image;  // kept for vector brushes and until realised
  BitmapHandle* bitmap;       // null while not realised
  BitmapHandle* mask;
  BitmapHandle* alpha;
  int32_t width, height;
  int32_t source_row_length;
  uint32_t locked;
  uint32_t layer_owned;  // lives on only for the layers that show it; anonymous identifier
  uint32_t transparent_colour;
  uint32_t transformed_vector;
  uint32_t kind;  // ImageType
  int32_t crop_x, crop_y, crop_width, crop_height;
  uint32_t hardware;
  uint32_t hardware_format;  // HWFORMAT_*
  ObjectID display_id;
  Display* display;
  uint32_t* kept_pixels;  // ARGB copy of a hardware brush while its display is closed
  PluginInfo* loader;
};

// GetBrush flags.
enum GetBrushFlag : uint32_t {
  BRUSH_MODIFY = 1,
  BRUSH_LAYER_OWNED = 2,
  BRUSH_NO_DETACH = 4,
  BRUSH_NO_VECTOR = 8,
  BRUSH_HARDWARE = 16,
};

// The head of the brush list (registered with the object registry).
ObjectHeader** BrushListHead();

// Appends a new record with the given fields; an automatic identifier
// becomes the record's address and is written back. 0 or ERR_MEM (the
// caller keeps its bitmaps then).
int32_t AddBrush(ObjectID* id, uint32_t kind, int32_t width, int32_t height, int32_t rowLength,
                 uint32_t transformed, ImageHandle* sourceImage, BitmapHandle* bitmap, uint32_t transparentColour,
                 BitmapHandle* mask, BitmapHandle* alpha, const ObjectID* displayId, BrushRecord** out);

int32_t GetBrush(VMState* L, const ObjectID& id, BrushRecord** out, uint32_t flags);
// The brush a command changes: not the current output target
// (ERR_MODIFYABR), found with the flags of every modifying command (a
// locked, vector or hardware brush is refused; layers showing it keep their
// own copy).
int32_t GetBrushToModify(VMState* L, const ObjectID& id, BrushRecord** out);

// A new brush of one colour.
int32_t CreateBrushObject(ObjectID* id, int32_t width, int32_t height, uint32_t colour, bool withMask,
                          bool withAlpha, bool clear, bool noFill, bool hardware, Display* display);

// Releases what the record holds (not the record).
void DestroyBrush(VMState* L, BrushRecord* brush);
int32_t FreeBrushRecord(VMState* L, const ObjectID& id);
// The group's free operation; not strict: a missing brush is no error.
int32_t FreeBrushByID(VMState* L, const ObjectID& id, bool strict);
void FreeAllBrushes(VMState* L);
void PurgeLayerOwnedBrushes(VMState* L);

// An independent copy under a new identifier.
int32_t CopyBrushRecord(VMState* L, const BrushRecord* source, ObjectID* newId, bool hardware, Display* display,
                        BrushRecord** out);

// When a transform replaces a video bitmap by an ordinary one.
void ClearStaleHardwareFields(BrushRecord* brush, const BitmapHandle* newBitmap);

// For plugins: 1 with the outputs filled (each may be null), 0 when the
// brush is missing, a hardware brush or a vector brush. Reports no error.
int32_t GetBrushBitmaps(VMState* L, const ObjectID& id, BitmapHandle** bitmap, BitmapHandle** mask,
                        BitmapHandle** alpha, int32_t* width, int32_t* height);

// Cuts a rectangle out of ARGB pixels (and an alpha channel): the inputs
// themselves when the rectangle is the whole picture, else new copies.
int32_t CropPixelBuffer(const uint32_t* pixels, BitmapHandle* alpha, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowLength,
                        const uint32_t** outPixels, BitmapHandle** outAlpha);

// Per display (display lifecycle).
int32_t RealizeBrushImages(bool noHardware, Display* display);
int32_t SaveHardwareBrushes(Display* display);
int32_t RestoreHardwareBrushes(Display* display);
void FreeDisplayHardwareBrushes(VMState* L, Display* display);

// Lends the plugin interface its brush entries.
void InstallPluginBrushServices();


}  // namespace ov
