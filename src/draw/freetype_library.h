// The FreeType library handle the path engine builds its strokers and
// outlines with. The text subsystem hands its own handle over once it opens
// FreeType; until then the path engine opens one itself when first needed.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ov {

// Null when FreeType cannot be initialised.
FT_Library DrawFreeTypeLibrary();
// A handle owned by someone else (null returns to the engine's own).
void SetDrawFreeTypeLibrary(FT_Library library);
// Closes the engine's own handle, if it opened one.
void CloseDrawFreeTypeLibrary();

}  // namespace ov
