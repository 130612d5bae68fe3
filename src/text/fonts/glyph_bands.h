// Anti-aliased glyphs of thousands of pixels rendered a band of rows at a
// time. FreeType renders a glyph in one call whose time grows with the
// glyph's rows times the length of its outline: seconds for a large glyph
// of many strokes, during which the user's stop would go unseen.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

namespace ov {

// The rows of a band for the anti-aliased rendering of the outline loaded
// in `slot`, when it is worth rendering in bands; 0 when one call renders
// it quickly (every glyph of ordinary text), and for the outlines that are
// left to that call: those of overlapping contours (which FreeType renders
// oversampled) and those more than 32767 pixels wide.
int32_t GlyphBandRows(FT_GlyphSlot slot);

enum class BandedRender { kRendered, kFailed, kStopped };

// Renders the outline loaded in `slot` into a new bitmap glyph (*out,
// which FT_Done_Glyph frees), byte for byte the bitmap, left and top that
// FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) makes, `bandRows` rows at a
// time, asking `stopped` before each band, for an outline that
// GlyphBandRows answers rows for. The glyph's pixels are the only memory it
// takes. kFailed where FreeType fails (an outline beyond its 16-bit
// coordinates, memory); nothing is made when it fails or stops, and the
// slot's outline is left as it was.
BandedRender RenderGlyphInBands(FT_GlyphSlot slot, int32_t bandRows, bool (*stopped)(), FT_Glyph* out);

}  // namespace ov
