// The font entry of the plugin interface record: the text subsystem's
// look-up of installed font files, installed when the text group opens.
// Until then no font is found.
#pragma once

#include <cstdint>

namespace ov {

// The path of the installed face (valid until the next call), its window in
// the file and whether it is a temporary file the plugin deletes; null when
// none matches.
using PluginFontLookup = const char* (*)(const char* name, int32_t weight, int32_t slant, int32_t noWindows,
                                         int64_t* offset, int64_t* size, int32_t* temporary);
void SetPluginFontLookup(PluginFontLookup lookup);

}  // namespace ov
