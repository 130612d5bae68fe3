// Anims: script objects holding equally sized frames (each a bitmap with an
// optional mask and alpha channel) and a delay per frame. A memory anim
// keeps every frame as display-format bitmaps; a disk anim keeps only its
// open decoder and decodes each frame when it is shown. This is the record,
// its list and the operations the anim commands, the playback and the
// picture and layer code share.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct AnimDecoder;
struct BitmapHandle;
struct PluginInfo;
struct VMState;

inline constexpr int32_t DEINTERLACE_DEFAULT = 0;
inline constexpr int32_t DEINTERLACE_DOUBLE = 1;

struct AnimObject {
  ObjectHeader header;  // type OBJ_ANIM
  int32_t width, height;              // as drawn (ScaleAnim changes it)
  int32_t frameCount;                 // at least 1
  int32_t fromDisk;
  int32_t sourceWidth, sourceHeight;  // as decoded
  int32_t smoothScale;
  int32_t lockCount;                  // plays in progress
  int32_t pendingFree;                // only layers show it; invisible to scripts
  uint32_t transparentColor;          // 0xRRGGBB or 0xFFFFFFFF
  int32_t loadAlpha;
  AnimDecoder* diskDecoder;           // disk anims
  BitmapHandle** bitmaps;             // memory anims: one triple per frame
  BitmapHandle** masks;
  BitmapHandle** alphas;
  uint32_t** rawFrames;               // ARGB frames waiting for a display
  char* fileName;
  int32_t* delays;                    // milliseconds; -1 = ask the decoder
  int32_t deinterlace;
  PluginInfo* loader;
  char adapter[256];
  int32_t loadTransparency;
};

// GetAnimByID flags.
enum AnimFindFlag : uint32_t {
  ANIM_MODIFY = 1,     // refuse a playing anim; layers that show it get a copy
  ANIM_PENDING = 2,    // also find anims whose free waits for layers
  ANIM_NO_DETACH = 4,  // with ANIM_MODIFY: the layers keep showing this record
};

ObjectHeader** AnimListHead();

// Appends a new record that takes over the arrays; an automatic identifier
// becomes the record's address.
int32_t NewAnimObject(ObjectID* id, int32_t width, int32_t height, uint32_t** rawFrames, BitmapHandle** bitmaps,
                      BitmapHandle** masks, BitmapHandle** alphas, int32_t frameCount, uint32_t transparentColor,
                      int32_t loadAlpha, int32_t fromDisk, int32_t deinterlace, AnimObject** out);
int32_t GetAnimByID(VMState* L, const ObjectID& id, AnimObject** out, uint32_t flags);

// Frame `index` (0-based): a memory anim's own triple (or a copy when
// `copy`), or for a disk anim a newly decoded triple the caller owns,
// scaled to the anim's size unless `unscaled`.
int32_t LoadAnimDiskFrame(AnimObject* anim, int32_t index, bool copy, bool unscaled, BitmapHandle** bitmap,
                          BitmapHandle** mask, BitmapHandle** alpha);
int32_t GetAnimFrameDelay(const AnimObject* anim, int32_t index);

// An independent copy under a new identifier.
int32_t CopyAnimData(VMState* L, AnimObject* anim, ObjectID* newId, AnimObject** out);
// Count > 0 inserts empty frames, < 0 removes frames, at a 1-based position
// (0: at the end).
int32_t ModifyAnimFramesCore(VMState* L, const ObjectID& id, int32_t count, int32_t position, bool pending);
int32_t FreeAnimChecked(VMState* L, const ObjectID& id, bool strict);
void PurgePendingAnims(VMState* L);
void FreeAllAnims(VMState* L);
int32_t RealizeAnimFrames();

// Installs the entries through which the picture code reaches anims.
void InstallAnimAccess();

}  // namespace ov
