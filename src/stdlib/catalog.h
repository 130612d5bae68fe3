// Message catalogs: translated texts for one language, found by number. Two
// file forms are read: IFF catalogs of form type CTLG, and plain text with
// one string per line. The player looks every console and error message up
// in its own catalog; scripts open catalogs of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov {

struct FileHandle;

struct Catalog {
  bool is_iff = false;
  // IFF: the text of each id (the first entry of an id wins).
  std::unordered_map<uint32_t, std::string> strings;
  // Text: the converted lines, each ended by a zero byte, and where each
  // line starts.
  std::string text;
  std::vector<size_t> line_starts;
};

// Files of this size or less are always read as text catalogs.
inline constexpr size_t kSmallestIffCatalog = 101;

// Reads a catalog from the bytes of a catalog file; nullptr when the bytes
// look like an IFF file but are no usable CTLG catalog, or memory is short.
Catalog* ParseCatalog(std::span<const uint8_t> data);

// Finds the catalog file `name` for the system language and reads it: the
// folders "Catalogs" then "catalogs", each first with the language's English
// name and then with its own name, relative to the current directory and
// then to the folder of the player's executable. The first file that opens
// is read. nullptr for English, an unrecognised language, or when no file
// opens or reads; a missing catalog is no error.
Catalog* LoadCatalogFile(const char* name);

// Opens base/folder/<language name>/name for reading (file adapters
// allowed); `base` may be none. nullptr when it does not open or the path
// does not fit.
FileHandle* OpenCatalogFile(const char* base, const char* folder, const char* name, int language,
                            bool native);

// The text of `id`, or `fallback` when there is no catalog or no such string.
// In a text catalog ids below 1 give the first line.
const char* GetCatalogText(const Catalog* catalog, int64_t id, const char* fallback);

void FreeCatalog(Catalog* catalog);

// The language names of the catalog folders, indexed by the language code of
// OSGetSystemLanguage (0 to 17): the name in the language itself (ISO 8859-1,
// the Czech one in ISO 8859-2) or the English name. nullptr beyond the table.
const char* CatalogLanguageName(int language, bool native);

// The OS layer's catalog calls pass straight to the reader: OSOpenCatalog is
// LoadCatalogFile (the flags are not used), OSGetCatalogString is
// GetCatalogText and OSCloseCatalog is FreeCatalog.
Catalog* OSOpenCatalog(const char* name, int flags);
const char* OSGetCatalogString(const Catalog* catalog, int64_t id, const char* builtin);
void OSCloseCatalog(Catalog* catalog);

// Makes `catalog` (or none) the player's own catalog, which every message of
// the player is looked up in first. The caller keeps ownership: the start-up
// opens "Orvella.catalog" with OSOpenCatalog, hands it here, and at shutdown
// hands none before it closes the catalog.
void UsePlayerCatalog(const Catalog* catalog);

}  // namespace ov
