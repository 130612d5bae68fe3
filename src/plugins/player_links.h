// The start-up's services the plugin system uses when it runs inside the
// player; a program without the start-up (tools, tests) gets neutral
// answers, so the plugin library does not pull the whole player in.
#pragma once

#include <cstdint>

namespace ov {

struct AppletInfo;

// AdvanceLoadProgress: 0, or the code of an abort request.
int32_t PluginLoadProgress();
// AppletVersionAtLeast: true without an applet.
bool PluginAppletVersionAtLeast(int32_t major, int32_t minor);
// The applet's record, or null.
const AppletInfo* PluginAppletInfo();

}  // namespace ov
