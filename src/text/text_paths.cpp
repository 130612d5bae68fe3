/*
 * Gives the vector path code its view of the text fonts through a set of callbacks: the current
 * font, the default encoding and the search for the font that owns a handle.
 */
#include "text/text_paths.h"

#include "draw/vector_engine.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/truetype_font.h"
#include "text/text_style.h"

namespace ov {

namespace {

void Describe(FontRecord* font, VectorTextFont* out) {
  // Passes the address of the font's list head, so the description is only good while the font
  // record lives.
  out->vectorFonts = &font->vectorFonts;
  out->face = GetFontFace(font);
  out->sizePixels = font->size;
}

// Only outline faces can become path outlines.
int32_t CurrentPathFont(VMState*, VectorTextFont* out) {
  FontRecord* font = GetCurrentFont();
  if (!font || font->kind != FONTKIND_TRUETYPE || !GetFontFace(font)) return ERR_VFONTTYPE;
  Describe(font, out);
  return 0;
}

bool FindFontByVectorFont(uint32_t handle, VectorTextFont* out) {
  bool found = false;
  ForEachCachedFont([&](FontRecord* font) {
    // The walk over the cache cannot be stopped early, so later fonts are skipped once one has
    // matched.
    if (found || font->kind != FONTKIND_TRUETYPE) return;
    for (const VectorFontNode* n = font->vectorFonts; n; n = n->next)
      if (n->handle == handle) {
        Describe(font, out);
        found = true;
        return;
      }
  });
  return found;
}

}  // namespace

// Has to run before path code can ask for text fonts.
void InstallPathTextHooks() {
  VectorTextHooks hooks{};
  hooks.currentFont = CurrentPathFont;
  hooks.defaultEncoding = GetDefaultEncoding;
  hooks.findFontByVectorFont = FindFontByVectorFont;
  SetVectorTextHooks(hooks);
}

}  // namespace ov
