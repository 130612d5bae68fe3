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

void SetDisplayDrawStateReader(DisplayDrawStateReader reader) { g_drawStateReader = reader; }
DisplayDrawState CurrentDisplayDrawState() { return g_drawStateReader ? g_drawStateReader() : DisplayDrawState{}; }

}  // namespace ov
