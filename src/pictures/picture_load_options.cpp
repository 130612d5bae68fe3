/*
 * Fills a PictureLoadOptions from a script's option table in two passes. The second pass also
 * rejects contradictory keys, testing flags the first one wrote, so it has to run last.
 */
#include "pictures/picture_load_options.h"

#include "core/arg_helpers.h"
#include "pictures/brush_record.h"
#include "runtime/error_codes.h"

namespace ov {

// A field changes only when its getter returns true; otherwise the value already in the options
// stays. Any nonzero number turns a flag on.
void ReadPictureKeyingKeys(VMState* L, int index, PictureLoadOptions* o) {
  uint32_t key = 0;
  if (GetTableUIntField(L, index, "transparency", &key, nullptr)) o->transparency = key == kNoTransparency ? -1 : key;
  int32_t v = 0;
  if (GetTableIntField(L, index, "loadalpha", &v, nullptr)) o->load_alpha = v != 0;
  if (GetTableIntField(L, index, "loadtransparency", &v, nullptr)) o->load_transparency = v != 0;
}

int32_t ReadPictureScalingKeys(VMState* L, int index, PictureLoadOptions* o) {
  GetTableSizeField(L, index, "scalewidth", true, &o->scale_width, nullptr);
  GetTableSizeField(L, index, "scaleheight", true, &o->scale_height, nullptr);
  int32_t v = 0;
  if (GetTableIntField(L, index, "smoothscale", &v, nullptr)) o->smooth = v != 0;
  GetTableStringField(L, index, "loader", o->loader, sizeof(o->loader), nullptr);
  GetTableStringField(L, index, "adapter", o->adapter, sizeof(o->adapter), nullptr);
  // These tests come after all keys are stored, so on an error the options are already filled in.
  if (o->load_alpha && o->load_transparency) return ERR_WRONGUSAGE;
  if (o->load_transparency && o->transparency >= 0) return ERR_WRONGUSAGE;
  return 0;
}

}  // namespace ov
