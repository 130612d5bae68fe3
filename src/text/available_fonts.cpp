/*
 * Serves the installed fonts to two kinds of client. Plugins get a look-up callback and the
 * built-in faces through InstallPluginFontServices, while scripts get a table made from a fresh
 * folder scan. That scan replaces the shared font list, which is dropped again afterwards.
 */
#include "text/available_fonts.h"

#include <iterator>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "plugins/font_services.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/installed_fonts.h"
#include "vm/vm.h"

namespace ov {

namespace {

const char* FindFontFileForPlugin(const char* name, int32_t weight, int32_t slant, int32_t noWindows,
                                  int64_t* offset, int64_t* size, int32_t* temporary) {
  // Static so that the returned pointer outlives the call; the next successful look-up overwrites
  // it.
  static std::string path;
  FoundFontFile found;
  if (!FindFontFile(name, weight, slant, noWindows != 0, &found)) return nullptr;
  path = found.path;
  // A caller may pass null for results it does not want. When no font is found, none of them is
  // written.
  if (offset) *offset = found.windowOffset;
  if (size) *size = found.windowLength;
  if (temporary) *temporary = found.temporary ? 1 : 0;
  return path.c_str();
}

}  // namespace

void InstallPluginFontServices() {
  SetPluginFontLookup(FindFontFileForPlugin);
  PluginFontData faces{};
  // A name's position here fixes its face's index in PluginFontData, so the order matters to
  // whoever reads that structure.
  const char* const names[] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono", "Bitstream Vera Serif"};
  for (size_t i = 0; i < std::size(names); ++i) {
    const BuiltinFace* face = FindBuiltinFace(names[i]);
    faces.faces[i] = face->data;
    faces.sizes[i] = face->size;
  }
  SetPluginFontFaces(faces);
}

int32_t GetAvailableFontsCommand(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // A fresh scan, so that fonts installed meanwhile are listed; the list
  // kept for look-ups holds more entries than the user sees.
  FreeFontList();
  ScanFontFolders(true);
  VMNewTable(L);
  int index = 0;
  for (const FontEntry& e : FontList()) {
    VMNewTable(L);
    SetTableStringField(L, "name", e.fullName.c_str());
    SetTableStringField(L, "family", e.family.c_str());
    SetTableIntField(L, "bitmap", e.bitmap ? 1 : 0);
    SetTableIntField(L, "weight", e.weight);
    SetTableIntField(L, "slant", e.slant);
    VMPushString(L, "sizes");
    VMNewTable(L);
    int sizeIndex = 0;
    for (uint8_t size : e.sizes) {
      VMPushNumber(L, size);
      // Both the sizes and the fonts are numbered from 0.
      VMRawSetI(L, -2, sizeIndex++);
    }
    VMRawSet(L, -3);
    VMRawSetI(L, -2, index++);
  }
  // Must follow the loop, which reads the entries by reference.
  FreeFontList();
  return 1;
}

}  // namespace ov
