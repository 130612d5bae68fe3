/*
 * Keeps one active adapter record and two reader callbacks in file-level variables and answers the
 * bitmap layer's questions from them. Until they are set, the queries yield null, false, 0 or an
 * empty state, so callers need no setup check. The adapter is stored by address, so its record
 * must outlive its time as the active one.
 */
#include "graphics/display_adapter.h"

namespace ov {

namespace {
const DisplayAdapter* g_adapter = nullptr;
DisplayDrawStateReader g_drawStateReader = nullptr;
DisplayAdapterHandleReader g_handleReader = nullptr;

// Which adapter word grants each feature bit.
struct FeatureGrant {
  uint32_t bit;
  bool fromFlags;  // else the capability word
  uint32_t word;
};
constexpr FeatureGrant kGrants[] = {
    {BITMAPFEATURE_VIDEO, true, ADAPTERFLAG_VIDEO_BITMAPS},
    {BITMAPFEATURE_OPEN_DISPLAY, true, ADAPTERFLAG_NEEDS_OPEN_DISPLAY},
    {BITMAPFEATURE_SCALE, false, 1},
    {BITMAPFEATURE_TRANSFORM, false, 2},
    {BITMAPFEATURE_TARGET, false, 4},
    {BITMAPFEATURE_PLANE_TARGET, false, 8},
};
}  // namespace

const DisplayAdapter* ActiveDisplayAdapter() { return g_adapter; }
void SetActiveDisplayAdapter(const DisplayAdapter* adapter) { g_adapter = adapter; }

const DisplayAdapter* CallableDisplayAdapter() {
  // A foreign adapter still counts as active for the flag queries here; only direct calls through
  // it are withheld.
  return g_adapter && g_adapter->callMode != ADAPTER_CALLMODE_FOREIGN ? g_adapter : nullptr;
}

bool AdapterOwnsAllBitmaps() { return g_adapter && (g_adapter->flags & ADAPTERFLAG_OWNS_BITMAPS); }
bool AdapterOffersVideoBitmaps() { return g_adapter && (g_adapter->flags & ADAPTERFLAG_VIDEO_BITMAPS); }

uint32_t FilterAdapterBitmapFlags(uint32_t asked) {
  if (!g_adapter) return 0;
  uint32_t granted = 0;
  for (const FeatureGrant& g : kGrants) {
    const uint32_t word = g.fromFlags ? g_adapter->flags : g_adapter->capabilities;
    // A bit needs both the request and the adapter's word: asking for 4|16|64 with capabilities 5
    // grants 4|64 = 68, as word 2 is missing.
    if ((asked & g.bit) && (word & g.word)) granted |= g.bit;
  }
  return granted;
}

uint32_t FilterBitmapFlags(uint32_t asked) { return AdapterOffersVideoBitmaps() ? FilterAdapterBitmapFlags(asked) : 0; }

void SetDisplayAdapterHandleReader(DisplayAdapterHandleReader reader) { g_handleReader = reader; }
uintptr_t DisplayAdapterHandle(const void* display) { return display && g_handleReader ? g_handleReader(display) : 0; }

void SetDisplayDrawStateReader(DisplayDrawStateReader reader) { g_drawStateReader = reader; }
DisplayDrawState CurrentDisplayDrawState() { return g_drawStateReader ? g_drawStateReader() : DisplayDrawState{}; }

}  // namespace ov
