/*
 * Keeps the single copy of the display links, all null until set, and lends it by reference.
 */
#include "plugins/plugin_display_links.h"

namespace ov {

namespace {
PluginDisplayLinks g_links{};
}  // namespace

void SetPluginDisplayLinks(const PluginDisplayLinks& links) { g_links = links; }
const PluginDisplayLinks& GetPluginDisplayLinks() { return g_links; }

}  // namespace ov
