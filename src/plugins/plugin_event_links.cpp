/*
 * Keeps the single copy of the event links, all null until set, and lends it by reference.
 */
#include "plugins/plugin_event_links.h"

namespace ov {

namespace {
PluginEventLinks g_links{};
}  // namespace

void SetPluginEventLinks(const PluginEventLinks& links) { g_links = links; }
const PluginEventLinks& GetPluginEventLinks() { return g_links; }

}  // namespace ov
