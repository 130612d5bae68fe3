/*
 * Forwards three calls to start-up functions declared weak: a program linked without them leaves
 * their addresses null, so each wrapper tests the address before calling and otherwise answers 0,
 * true or null.
 */
#include "plugins/player_links.h"

namespace ov {

// Defined by the start-up when the program has one.
__attribute__((weak)) int32_t AdvanceLoadProgress();
__attribute__((weak)) bool AppletVersionAtLeast(int32_t major, int32_t minor);
__attribute__((weak)) AppletInfo* GetAppletInfo();

int32_t PluginLoadProgress() { return AdvanceLoadProgress != nullptr ? AdvanceLoadProgress() : 0; }

bool PluginAppletVersionAtLeast(int32_t major, int32_t minor) {
  return AppletVersionAtLeast != nullptr ? AppletVersionAtLeast(major, minor) : true;
}

const AppletInfo* PluginAppletInfo() { return GetAppletInfo != nullptr ? GetAppletInfo() : nullptr; }

}  // namespace ov
