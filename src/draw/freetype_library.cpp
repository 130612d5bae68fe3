/*
 * Keeps two FreeType handles: the given one wins while set, and closing frees just the one opened
 * here, never the given.
 */
#include "draw/freetype_library.h"

namespace ov {

namespace {
FT_Library g_own = nullptr;
FT_Library g_given = nullptr;
}  // namespace

FT_Library DrawFreeTypeLibrary() {
  if (g_given) return g_given;
  if (!g_own && FT_Init_FreeType(&g_own) != 0) g_own = nullptr;
  return g_own;
}

void SetDrawFreeTypeLibrary(FT_Library library) { g_given = library; }

void CloseDrawFreeTypeLibrary() {
  if (g_own) FT_Done_FreeType(g_own);
  g_own = nullptr;
}

}  // namespace ov
