// Reading an applet: the magic, the header texts of the first 2048 bytes,
// and the whole section stream into AppletInfo (script, preload items,
// display descriptions, linked files, source-file table, labels, constants,
// window icons). The file is outside input: every length, count and offset
// is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/player_records.h"

namespace ov {

struct VMState;

// An applet appended behind the player's own executable, and where it
// begins there.
extern bool AppletAppended;
extern int64_t AppendedAppletOffset;

inline constexpr size_t kAppletHeaderBytes = 2048;

// The header pass over the first bytes of an applet (magic included):
// sections 10 and 29 are stepped over, 11-15 fill the information texts,
// any other section ends the pass, as does the end of the bytes.
void ReadAppletHeader(const uint8_t* bytes, size_t size, AppletInfo* info);

// Reads the applet named by the configuration into `info`. 0 or an ERR_
// code; the registry string "script" is ":none:" afterwards either way.
int32_t LoadApplet(VMState* L, PlayerConfig* config, AppletInfo* info);

// The applet of the run (null before the start-up publishes it).
AppletInfo* GetAppletInfo();
void PublishAppletInfo(AppletInfo* info);

// True before an applet is loaded, or when the applet's format version is
// at least major.minor; when false, "major.minor" becomes the error text.
bool AppletVersionAtLeast(int32_t major, int32_t minor);

}  // namespace ov
