#include "text/text_layer_rendering.h"

#include <algorithm>
#include <new>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "layers/layer_engine_core.h"
#include "runtime/error_codes.h"
#include "text/text_layout.h"

namespace ov {

namespace {

// A text layer's view laid out anew through the transform: a scalable font
// is set at the new size instead of scaling the first image.
int32_t LayOutTextLayerTransformed(VMState* L, const ovLayer* layer, const DrawTagsTransform& transform,
                                   BitmapHandle** bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t* width,
                                   int32_t* height) {
  if (layer->type != TEXTITEM_TEXTOUT && layer->type != TEXTITEM_PRINT) return ERR_WRONGUSAGE;
  TextItem item = *reinterpret_cast<const TextItem*>(layer->sourceView);
  TextBlockImages block;
  if (int32_t e = RenderTextTransformed(L, &item, layer->type, transform, &block)) return e;
  *bitmap = block.bitmap;
  *mask = block.mask;
  *alpha = block.alpha;
  *width = block.width;
  *height = block.height;
  block.Release();
  return 0;
}

}  // namespace

int32_t MakeTextLayerEdge(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t edgeColor,
                          int32_t edgeSize, int32_t* offsetX, int32_t* offsetY, int32_t* width, int32_t* height,
                          BitmapHandle** outBitmap, BitmapHandle** outMask, BitmapHandle** outAlpha) {
  BitmapHandle *shown = nullptr, *shownMask = nullptr, *shownAlpha = nullptr;
  int32_t w = 0, h = 0;
  bool objectImages = false;
  if (int32_t e = GetLayerBitmaps(L, layer, view, &shown, &shownMask, &shownAlpha, &w, &h, &objectImages)) return e;
  const int32_t e = std::max(edgeSize, 0);
  const int32_t W = w + 1 + 2 * e, H = h + 1 + 2 * e;
  BitmapHandle* bitmap = CreateBitmap(W, H, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  // Only the coverage below shows the colour.
  FillBitmapRect(bitmap, 0, 0, W, H, edgeColor & 0xFFFFFF);
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  if (shownAlpha) {
    alpha = CreateAlphaChannel(W, H, true, nullptr, 0);
    if (!alpha) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCALPHA;
    }
    // The coverage stamped at every offset of the square, summed and
    // evened out: anti-aliased glyphs keep soft outlines.
    std::vector<uint16_t> sum;
    try {
      sum.assign(static_cast<size_t>(W) * H, 0);
    } catch (const std::bad_alloc&) {
      DeleteBitmap(bitmap);
      DeleteAlphaBitmap(alpha);
      return ERR_MEM;
    }
    const PlaneData from = AlphaData(shownAlpha);
    const int32_t rows = std::min(h, from.height), cols = std::min(w, from.width);
    for (int32_t j = 0; j <= 2 * e; ++j)
      for (int32_t i = 0; i <= 2 * e; ++i)
        for (int32_t y = 0; y < rows; ++y) {
          const uint8_t* src = from.data + static_cast<size_t>(y) * from.bytesPerRow;
          uint16_t* dst = sum.data() + static_cast<size_t>(y + j) * W + i;
          for (int32_t x = 0; x < cols; ++x) dst[x] = static_cast<uint16_t>(std::min(dst[x] + src[x], 65535));
        }
    const PlaneData to = AlphaData(alpha);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        to.data[static_cast<size_t>(y) * to.bytesPerRow + x] =
            static_cast<uint8_t>(std::min(sum[static_cast<size_t>(y) * W + x] / (2 * e + 1), 255));
  } else if (shownMask) {
    mask = CreateMask(nullptr, W, H, true, nullptr, 0);
    if (!mask) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCMASK;
    }
    const PlaneData from = MaskData(shownMask);
    const PlaneData to = MaskData(mask);
    const int32_t rows = std::min(h, from.height), cols = std::min(w, from.width);
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) {
        if (!(from.data[static_cast<size_t>(y) * from.bytesPerRow + (x >> 3)] & (0x80 >> (x & 7)))) continue;
        for (int32_t j = 0; j <= 2 * e; ++j)
          for (int32_t i = 0; i <= 2 * e; ++i) {
            const int32_t tx = x + i;
            to.data[static_cast<size_t>(y + j) * to.bytesPerRow + (tx >> 3)] |= static_cast<uint8_t>(0x80 >> (tx & 7));
          }
      }
  }
  *offsetX = *offsetY = e;
  *width = W;
  *height = H;
  *outBitmap = bitmap;
  *outMask = mask;
  *outAlpha = alpha;
  return 0;
}

void InstallTextLayerRenderers() {
  TextLayerRenderers renderers{};
  renderers.makeEdge = MakeTextLayerEdge;
  renderers.layOutTransformed = LayOutTextLayerTransformed;
  SetTextLayerRenderers(renderers);
}

}  // namespace ov
