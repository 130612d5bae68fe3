// The font entries of the plugin interface record: the text subsystem's
// look-up of installed font files and its built-in faces, which the text
// group hands over when it opens, before any plugin is loaded.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"

namespace ov {

// The path of the installed face (valid until the next call), its window in
// the file and whether it is a temporary file the plugin deletes; null when
// none matches.
using PluginFontLookup = const char* (*)(const char* name, int32_t weight, int32_t slant, int32_t noWindows,
                                         int64_t* offset, int64_t* size, int32_t* temporary);
void SetPluginFontLookup(PluginFontLookup lookup);
// The files of the built-in sans-serif, monospaced and serif faces.
void SetPluginFontFaces(const PluginFontData& faces);

}  // namespace ov
