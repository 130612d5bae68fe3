/*
 * Turns a catalog file into a Catalog and answers text lookups from it. LoadCatalogFile tries
 * candidate paths through OpenCatalogFile, reads the first file that opens into memory and passes
 * the bytes to ParseCatalog, which picks the IFF or the text reader. Both readers copy what they
 * keep, so the file buffer can be released straight after parsing. GetCatalogText returns pointers
 * into the Catalog, which hold only until FreeCatalog.
 */
#include "stdlib/catalog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "core/messages.h"
#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/file_layer.h"
#include "runtime/text_utils.h"

namespace ov {
namespace {

struct LanguageName {
  const char* native;
  const char* english;
};

// The position is the language code, so the order must not change. Some literals are split after a
// hex escape because a following "a" or "e" would be taken as one more hex digit.
constexpr LanguageName kLanguages[] = {
    {"english", "english"},
    {"deutsch", "german"},
    {"nederlands", "dutch"},
    {"italiano", "italian"},
    {"fran\xE7" "ais", "french"},
    {"espa\xF1ol", "spanish"},
    {"portugu\xEAs", "portuguese"},
    {"svenska", "swedish"},
    {"dansk", "danish"},
    {"suomi", "finnish"},
    {"norsk", "norwegian"},
    {"polski", "polish"},
    {"magyar", "hungarian"},
    {"greek", "greek"},
    {"\xC8" "e\xB9" "tina", "czech"},
    {"t\xFCrk\xE7" "e", "turkish"},
    {"hrvatski", "croatian"},
    {"unknown", "unknown"},
};

uint32_t ReadBE32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) |
         uint32_t{d[at + 3]};
}

bool HasBytes(std::span<const uint8_t> d, size_t at, const char* what) {
  size_t n = std::strlen(what);
  // The position is compared with the size first, since the subtraction would wrap for a position
  // past the end.
  return at <= d.size() && d.size() - at >= n && std::memcmp(d.data() + at, what, n) == 0;
}

// Every chunk length is bounded by the file: an entry that runs past the end
// ends the list, and a text without a zero byte inside its length ends at
// that length.
bool ReadIffCatalog(std::span<const uint8_t> d, Catalog* c) {
  if (!HasBytes(d, 8, "CTLGFVER")) return false;
  size_t strs = 0;
  // IFF chunks start at even offsets, so the search steps by two bytes instead of following chunk
  // lengths.
  for (size_t at = 16; at + 4 <= d.size(); at += 2) {
    if (HasBytes(d, at, "STRS")) {
      strs = at;
      break;
    }
  }
  // 0 can mean "not found" because the search starts at 16.
  if (strs == 0) return false;
  c->is_iff = true;
  uint64_t at = strs + 8;
  while (at + 8 <= d.size()) {
    uint32_t id = ReadBE32(d, static_cast<size_t>(at));
    if (id == 0xFFFFFFFF) break;
    uint64_t length = ReadBE32(d, static_cast<size_t>(at) + 4);
    uint64_t text_at = at + 8;
    // The loop condition has left text_at at or below the size, so the subtraction cannot wrap.
    if (length > d.size() - text_at) break;
    const char* text = reinterpret_cast<const char*>(d.data() + text_at);
    c->strings.try_emplace(id, text, strnlen(text, static_cast<size_t>(length)));
    // Texts are padded to four bytes: a length of 5 moves on by 8.
    at = text_at + ((length + 3) & ~uint64_t{3});
  }
  return true;
}

// Escapes \r, \t and \n become their characters, any other escaped
// character (the backslash included) stands for itself; CR LF, a lone CR and
// LF each end a line.
void ReadTextCatalog(std::span<const uint8_t> d, Catalog* c) {
  std::string& out = c->text;
  out.reserve(d.size());
  for (size_t i = 0; i < d.size(); ++i) {
    char ch = static_cast<char>(d[i]);
    // A backslash that is the last byte has nothing to escape and is kept by the final branch.
    if (ch == '\\' && i + 1 < d.size()) {
      char next = static_cast<char>(d[++i]);
      out += next == 'r' ? '\r' : next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else if (ch == '\r') {
      out += '\0';
      if (i + 1 < d.size() && d[i + 1] == '\n') ++i;
    } else if (ch == '\n') {
      out += '\0';
    } else {
      out += ch;
    }
  }
  // Line n starts after the n-th zero byte; after a final line feed that is
  // the end of the text, an empty last line.
  c->line_starts.push_back(0);
  // A zero byte already in the file ends a line too. "a", LF, "b" gives the starts 0 and 2.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\0') c->line_starts.push_back(i + 1);
}

}  // namespace

Catalog* ParseCatalog(std::span<const uint8_t> data) {
  try {
    auto c = std::make_unique<Catalog>();
    if (data.size() >= kSmallestIffCatalog && HasBytes(data, 0, "FORM")) {
      // A rejected IFF file is not tried again as text.
      if (!ReadIffCatalog(data, c.get())) return nullptr;
    } else {
      ReadTextCatalog(data, c.get());
    }
    return c.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FileHandle* OpenCatalogFile(const char* base, const char* folder, const char* name, int language,
                            bool native) {
  const char* language_name = CatalogLanguageName(language, native);
  if (language_name == nullptr || name == nullptr) return nullptr;
  char path[kPathBufferSize] = "";
  if (base != nullptr && !AddPart(path, base, sizeof path)) return nullptr;
  if (!AddPart(path, folder, sizeof path) || !AddPart(path, language_name, sizeof path) ||
      !AddPart(path, name, sizeof path))
    return nullptr;
  return FileOpen(path, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
}

Catalog* LoadCatalogFile(const char* name) {
  int language = OSGetSystemLanguage();
  if (language == 0 || language >= kLanguageUnknown) return nullptr;
  char program_folder[kPathBufferSize];
  GetProgramPath(program_folder);
  *FindFilePart(program_folder) = '\0';
  // The null base leaves the path relative to the current directory.
  const char* bases[] = {nullptr, program_folder};
  for (const char* base : bases) {
    for (const char* folder : {"Catalogs", "catalogs"}) {
      for (bool native : {false, true}) {
        FileHandle* file = OpenCatalogFile(base, folder, name, language, native);
        if (file == nullptr) continue;
        void* data = nullptr;
        int64_t size = 0;
        int32_t error = ReadFileToMemory(nullptr, nullptr, file, &data, &size, 1, 8);
        FileClose(file);
        // A file that opens but cannot be read ends the search; later candidates are not tried.
        if (error != 0) return nullptr;
        Catalog* catalog = ParseCatalog({static_cast<const uint8_t*>(data), static_cast<size_t>(size)});
        OSFree(data);
        return catalog;
      }
    }
  }
  return nullptr;
}

const char* GetCatalogText(const Catalog* catalog, int64_t id, const char* fallback) {
  if (catalog == nullptr) return fallback;
  if (catalog->is_iff) {
    // The range is checked before the id is narrowed to 32 bits, or 0x100000001 would find entry
    // 1. The all-ones id is refused because it marks the end of the list in the file.
    if (id < 0 || id >= 0xFFFFFFFF) return fallback;
    auto it = catalog->strings.find(static_cast<uint32_t>(id));
    return it == catalog->strings.end() ? fallback : it->second.c_str();
  }
  // Lines count from 0, so id 1 gives the second line. Larger ids are capped before the conversion
  // and then fail the bounds test in shorter catalogs.
  size_t line = id < 1 ? 0 : static_cast<size_t>(std::min<int64_t>(id, INT32_MAX));
  if (line >= catalog->line_starts.size()) return fallback;
  // The zero byte stored behind the line ends the returned text; the last line ends at the
  // string's own terminator.
  return catalog->text.c_str() + catalog->line_starts[line];
}

void FreeCatalog(Catalog* catalog) { delete catalog; }

const char* CatalogLanguageName(int language, bool native) {
  if (language < 0 || language >= static_cast<int>(std::size(kLanguages))) return nullptr;
  return native ? kLanguages[language].native : kLanguages[language].english;
}

Catalog* OSOpenCatalog(const char* name, int flags) { return LoadCatalogFile(name); }

const char* OSGetCatalogString(const Catalog* catalog, int64_t id, const char* builtin) {
  return GetCatalogText(catalog, id, builtin);
}

void OSCloseCatalog(Catalog* catalog) { FreeCatalog(catalog); }

void UsePlayerCatalog(const Catalog* catalog) {
  if (catalog == nullptr) {
    SetMessageCatalog(nullptr, nullptr);
    return;
  }
  // The catalog goes along as an untyped pointer that the lambda casts back, so no global is
  // needed here.
  SetMessageCatalog(
      [](const void* c, uint32_t id, const char* fallback) {
        return GetCatalogText(static_cast<const Catalog*>(c), id, fallback);
      },
      catalog);
}

}  // namespace ov
