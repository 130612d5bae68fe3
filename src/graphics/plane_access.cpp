/*
 * Gathers the address, row length and size of a mask or alpha bitmap from its attributes into one
 * PlaneData.
 */
#include "graphics/plane_access.h"

namespace ov {

namespace {

// A null handle or one of the wrong kind gives an empty result, so callers test data before use.
PlaneData Plane(const BitmapHandle* handle, int32_t kind, int32_t bytesId, int32_t dataId) {
  if (!handle || handle->kind != kind) return {};
  return {reinterpret_cast<uint8_t*>(GetBitmapAttr(handle, dataId)), static_cast<int32_t>(GetBitmapAttr(handle, bytesId)),
          handle->width, handle->height};
}

}  // namespace

PlaneData MaskData(const BitmapHandle* mask) {
  return Plane(mask, BITMAPKIND_MASK, BMATTR_BYTES_PER_ROW, BMATTR_MASK_PIXELS);
}
PlaneData AlphaData(const BitmapHandle* alpha) {
  return Plane(alpha, BITMAPKIND_ALPHA, BMATTR_ALPHA_BYTES_PER_ROW, BMATTR_ALPHA_PIXELS);
}

}  // namespace ov
