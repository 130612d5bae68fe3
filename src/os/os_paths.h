// Path texts shared by the OS layer and the file layer: joining, file parts,
// normalisation and the names of files linked inside an applet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

// Size of the path buffers used throughout the player.
inline constexpr size_t kPathBufferSize = 1024;

// Appends "/" unless the path is empty or already ends in "/" or "\\", then
// the name. Returns 1, or 0 with the buffer unchanged when the joined path
// and its terminator would not fit `size` bytes.
int AddPart(char* buffer, const char* name, size_t size);

// The file part of a path: for a chunk name the file part of its stored name
// (in a per-thread buffer valid until the next call), otherwise the text after
// the last "/" or "\\", else after the first ":", else the whole path. Paths
// shorter than 2 characters come back whole.
const char* GetFilePart(const char* path);

// The text to hand to the system: chunk names and paths longer than 1023
// characters come back unchanged; any other path is copied into `buffer`
// (1024 bytes) with every "\\" turned into "/".
const char* OSNormalizePath(const char* path, char* buffer);

// Names of files linked inside an applet:
//   ":::chunk" offset ":" size "*" name "?" applet path   (window into a file)
//   ":::chunkS" reference ":" size "*" name "?" hex address (block in memory)
inline constexpr std::string_view kChunkPrefix = ":::chunk";

struct ChunkName {
  bool in_memory = false;  // the ":::chunkS" form
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string stored_name;
  std::string applet_path;  // empty for blocks in memory
  std::string extension;    // ".ext" of the stored name, or empty
  uint64_t address = 0;     // 0 for windows into a file
  int32_t reference = -1;   // -1 for windows into a file
};

// 1 when the name begins with ":::chunk".
int IsChunkName(const char* name);
// False when the name is no chunk name.
bool ParseChunkName(std::string_view name, ChunkName* out);

}  // namespace ov
