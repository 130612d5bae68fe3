// The installed fonts offered to scripts (GetAvailableFonts) and to
// plugins (the font look-up of the plugin interface, with the built-in
// faces).
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t GetAvailableFontsCommand(VMState* L);
void InstallPluginFontServices();

}  // namespace ov
