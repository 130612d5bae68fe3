#include "graphics/display_adapter.h"

namespace ov {

namespace {
const DisplayAdapter* g_adapter = nullptr;
DisplayDrawStateReader g_drawStateReader = nullptr;
}  // namespace

const DisplayAdapter* ActiveDisplayAdapter() { return g_adapter; }
void SetActiveDisplayAdapter(const DisplayAdapter* adapter) { g_adapter = adapter; }

const DisplayAdapter* CallableDisplayAdapter() {
  return g_adapter && g_adapter->callMode != ADAPTER_CALLMODE_FOREIGN ? g_adapter : nullptr;
}

bool AdapterOwnsAllBitmaps() { return g_adapter && (g_adapter->flags & ADAPTERFLAG_OWNS_BITMAPS); }
bool AdapterOffersVideoBitmaps() { return g_adapter && (g_adapter->flags & ADAPTERFLAG_VIDEO_BITMAPS); }

uint32_t FilterAdapterBitmapFlags(uint32_t asked) {
  if (g_adapter == nullptr) return 0;
  struct Grant {
    uint32_t feature;
    bool granted;
  };
  const uint32_t caps = g_adapter->capabilities;
  const Grant grants[] = {
      {ADAPTERFEATURE_VIDEO_BITMAPS, (g_adapter->flags & ADAPTERFLAG_VIDEO_BITMAPS) != 0},
      {ADAPTERFEATURE_DISPLAY_BITMAPS, (g_adapter->flags & 2) != 0},
      {ADAPTERFEATURE_SCALES_VIDEO, (caps & 1) != 0},
      {ADAPTERFEATURE_TRANSFORMS_VIDEO, (caps & 2) != 0},
      {ADAPTERFEATURE_HW_BRUSH_TARGET, (caps & 4) != 0},
      {ADAPTERFEATURE_HW_MASK_TARGET, (caps & 8) != 0},
  };
  uint32_t granted = 0;
  for (const Grant& g : grants) {
    if ((asked & g.feature) && g.granted) granted |= g.feature;
  }
  return granted;
}

uint32_t FilterBitmapFlags(uint32_t asked) {
  return AdapterOffersVideoBitmaps() ? FilterAdapterBitmapFlags(asked) : 0;
}

void SetDisplayDrawStateReader(DisplayDrawStateReader reader) { g_drawStateReader = reader; }
DisplayDrawState CurrentDisplayDrawState() { return g_drawStateReader ? g_drawStateReader() : DisplayDrawState{}; }

}  // namespace ov
