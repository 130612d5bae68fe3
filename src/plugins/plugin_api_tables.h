// The tables of the plugin interface, one file per group of tables.
#pragma once

#include <sys/stat.h>

#include "orvella/plugin.h"

namespace ov {

// An entry of a table: any function, stored in the table's common type.
#define API_FN(f) reinterpret_cast<::ov::PluginFunction>(f)

extern const PluginFunction kCRuntimeTable[CRT_COUNT];
extern const PluginFunction kSystemTable[SYS_COUNT];
extern const PluginFunction kFileTable[FILE_COUNT];
extern const PluginFunction kGraphicsTable[GFX_COUNT];
extern const PluginFunction kAudioTable[AUDIO_COUNT];
extern const PluginFunction kRequesterTable[REQ_COUNT];
extern const PluginFunction kFontTable[FONT_COUNT];
extern const PluginFunction kFreeTypeTable[FT_COUNT];
extern const PluginFunction kScriptTable[SCR_COUNT];
extern const PluginFunction kZlibTable[ZLIB_COUNT];
extern const PluginFunction kJpegTable[JPEG_COUNT];
extern const PluginFunction kPluginListTable[PLIST_COUNT];
extern const PluginFunction kUtilityTable[UTIL_COUNT];

// While an old svgimage plugin loads a file linked into the applet, the file
// table's FOpen and Lock open this name instead of the one the plugin passes
// (null: no such load runs).
void SetPluginOpenOverride(const char* name);

// File status as plugins see it: directory bit and FILEATTR_ permissions.
void StatToPluginStat(const struct stat& st, PluginStat* out);

}  // namespace ov
