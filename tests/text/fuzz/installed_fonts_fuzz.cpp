// Any bytes as a font file in a font folder: the scan must read the sfnt
// name tables, collections, resource files and bitmap contents files only
// within the file, and a face it lists must be found (a collection member
// is copied out) without reading outside it, nor writing more than a few
// times the file. The first byte picks the kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "text/fonts/installed_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kEndings[] = {".ttf", ".ttc", ".dfont", ".font"};
  const std::string name = std::string("ovfuzz") + kEndings[data[0] & 3];
  const std::string path = "/tmp/" + std::to_string(getpid()) + "_" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  ov::FreeFontList();
  ov::ScanFontFile(name, path, false);
  const std::vector<ov::FontEntry> faces = ov::FontList();
  for (const ov::FontEntry& face : faces) {
    ov::FoundFontFile found;
    if (ov::FindFontFile(face.fullName.c_str(), -1, 0, false, &found) && found.temporary) {
      std::error_code error;
      const uintmax_t written = std::filesystem::file_size(found.path, error);
      std::remove(found.path.c_str());
      // A member is its directory and its tables, all read from the file.
      if (!error && written > 4 * uintmax_t{size}) __builtin_trap();
    }
  }
  ov::FreeFontList();
  std::remove(path.c_str());
  return 0;
}
