// What the error report and the file-name helpers read of the loaded applet:
// its source-file table, its linked files and its version test. The applet
// reader fills the record once the applet is read; until then it is empty,
// no source file is known, no file is linked and every version is accepted.
#pragma once

#include <cstdint>
#include <string>

namespace ov {

// Maps lines of the compiled main chunk back to a source file: chunk lines
// first_line..last_line came from `file_name`, whose own first line sits at
// chunk line first_line minus line_offset. `owner_name` is the chunk source
// the lines belong to (empty for the applet's own main chunk).
struct SourceFileEntry {
  SourceFileEntry* next = nullptr;
  int32_t first_line = 0;
  int32_t last_line = 0;
  int32_t line_offset = 0;
  std::string file_name;
  std::string owner_name;
};

// A file stored inside the applet. `name` is the name the script uses (a
// font carries "::font:" and the font's name); `holder` is the file that
// holds the data, empty for the applet file itself; `offset` counts from
// the applet's first byte.
struct LinkedFile {
  LinkedFile* next = nullptr;
  std::string name;
  std::string holder;
  int64_t offset = 0;
  int64_t size = 0;
};

struct AppletTables {
  const SourceFileEntry* source_files = nullptr;
  const LinkedFile* linked_files = nullptr;
  std::string applet_path;
  // Where the applet begins inside the file that holds it (non-zero when it
  // is appended behind the player).
  int64_t base_offset = 0;
  // The applet reader's version test; it stores "major.minor" as the
  // error-argument text when it answers false. Null: no applet is loaded.
  bool (*version_at_least)(int32_t major, int32_t minor) = nullptr;
};

// The one record of the running player.
AppletTables& LoadedApplet();

}  // namespace ov
