// Installed fonts: the TrueType, OpenType, collection and bitmap fonts found
// in the font folders, named by the family and style in each face's sfnt
// 'name' table, and the look-up of a face by its name. The list is built on
// demand and dropped when the folders change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

struct FileHandle;

struct FontEntry {
  std::string fullName;  // family, a blank and the style; the family alone without a style
  std::string family;    // for bitmap fonts the file name without ".font"
  std::string path;
  int32_t weight = 80;   // the FONTWEIGHT_ values
  int32_t slant = 0;     // the FONTSLANT_ values
  uint32_t windowOffset = 0, windowLength = 0;  // a face inside a ".dfont" file
  uint32_t collectionOffset = 0;                // a member of a ".ttc" collection
  bool bitmap = false;
  std::vector<uint8_t> sizes;  // the distinct sizes of a bitmap font
};

// Builds the list when it is empty. With `listing` set (GetAvailableFonts)
// a face with a regular style is listed once; otherwise it is also entered
// under its family name alone.
void ScanFontFolders(bool listing);
// Enters the faces of one file, `name` being its file name (the ending
// picks the kind); a file that is no font of these kinds adds nothing.
void ScanFontFile(const std::string& name, const std::string& path, bool listing);
void FreeFontList();
const std::vector<FontEntry>& FontList();

// The weight and slant that the style words of a style name give.
void StyleWeightAndSlant(const std::string& style, int32_t* weight, int32_t* slant);

// Reads the family and style names of the sfnt whose header lies at
// `start`; table offsets count from `base`. False when the data is no sfnt,
// has no name table, or a name is longer than 511 bytes.
bool ReadFontNames(FileHandle* file, int64_t start, int64_t base, std::string* family, std::string* style);

struct FoundFontFile {
  std::string path;
  uint32_t windowOffset = 0, windowLength = 0;  // length 0: the whole file
  bool temporary = false;                       // a collection member extracted for this caller to delete
};

// Weight -1 matches the full name; otherwise the family with that weight and
// slant. Bitmap fonts never match; with `noWindows` neither do faces inside
// other files.
bool FindFontFile(const char* name, int32_t weight, int32_t slant, bool noWindows, FoundFontFile* out);

}  // namespace ov
