/*
 * Keeps a copy of the registered polls and one resume cursor per object list. Clearing the
 * registration also nulls the cursors, so none is left on an old record.
 */
#include "core/network_sources.h"

namespace ov {

namespace {
NetworkEventSources registered{};
bool have_sources = false;
ObjectHeader* cursors[NETSOURCE_LIST_COUNT] = {};
}  // namespace

void SetNetworkEventSources(const NetworkEventSources* sources) {
  have_sources = sources != nullptr;
  registered = sources ? *sources : NetworkEventSources{};
  if (!sources) {
    for (ObjectHeader*& cursor : cursors) cursor = nullptr;
  }
}

const NetworkEventSources* GetNetworkEventSources() { return have_sources ? &registered : nullptr; }

ObjectHeader*& NetworkSourceCursor(NetworkSourceList list) { return cursors[list]; }

// Must run while the record's next link is still intact.
void SkipNetworkSourceCursor(NetworkSourceList list, ObjectHeader* record) {
  if (cursors[list] == record) cursors[list] = record->next;
}

}  // namespace ov
