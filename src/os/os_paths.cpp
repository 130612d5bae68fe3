/*
 * Joins, splits and cleans up path texts, including the ":::chunk" names that stand for data
 * inside another file or in memory. ParseChunkName decodes such a name, and GetFilePart calls it
 * first, falling back to plain splitting when it declines. OSNormalizePath passes chunk names
 * through untouched, so their stored text keeps its exact spelling.
 */
#include "os/os_paths.h"

#include <charconv>
#include <cstring>

namespace ov {

int AddPart(char* buffer, const char* name, size_t size) {
  size_t length = strnlen(buffer, size);
  size_t name_length = std::strlen(name);
  bool separator = length > 0 && buffer[length - 1] != '/' && buffer[length - 1] != '\\';
  // Testing length first keeps the unsigned subtraction from wrapping. The "<=" reserves the
  // terminator: "ab" plus "cd" needs 6 bytes, so with size 5 the test is 3 <= 3 and the join is
  // refused.
  if (length >= size || size - length <= name_length + (separator ? 1 : 0)) return 0;
  if (separator) buffer[length++] = '/';
  std::memcpy(buffer + length, name, name_length + 1);
  return 1;
}

namespace {

std::string_view PlainFilePart(std::string_view path) {
  if (path.size() < 2) return path;
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) return path.substr(slash + 1);
  size_t colon = path.find(':');
  if (colon != std::string_view::npos) return path.substr(colon + 1);
  return path;
}

template <typename T>
T NumberAt(std::string_view text, size_t position, int base) {
  T value = 0;
  // Parsing stops at the first character that is no digit; with no digits, or a number too large
  // for T, value stays 0.
  if (position < text.size()) std::from_chars(text.data() + position, text.data() + text.size(), value, base);
  return value;
}

}  // namespace

const char* GetFilePart(const char* path) {
  ChunkName chunk;
  if (!ParseChunkName(path, &chunk)) {
    std::string_view part = PlainFilePart(path);
    // The part is a view of the tail of path, so this offset yields a terminated pointer into the
    // caller's own text.
    return path + (part.data() - path);
  }
  thread_local char buffer[kPathBufferSize];
  std::string_view part = PlainFilePart(chunk.stored_name);
  // Longer names are cut so that the terminator still fits.
  size_t length = part.size() < sizeof buffer ? part.size() : sizeof buffer - 1;
  std::memcpy(buffer, part.data(), length);
  buffer[length] = '\0';
  return buffer;
}

const char* OSNormalizePath(const char* path, char* buffer) {
  if (IsChunkName(path)) return path;
  size_t length = std::strlen(path);
  if (length > kPathBufferSize - 1) return path;
  // Running up to and including length copies the terminator too.
  for (size_t i = 0; i <= length; ++i) buffer[i] = path[i] == '\\' ? '/' : path[i];
  return buffer;
}

int IsChunkName(const char* name) {
  return name != nullptr && std::strncmp(name, kChunkPrefix.data(), kChunkPrefix.size()) == 0;
}

bool ParseChunkName(std::string_view name, ChunkName* out) {
  if (!name.starts_with(kChunkPrefix)) return false;
  ChunkName chunk;
  chunk.in_memory = name.size() > 8 && name[8] == 'S';
  size_t k = chunk.in_memory ? 9 : 8;
  if (!chunk.in_memory) chunk.offset = NumberAt<uint64_t>(name, 8, 10);
  size_t colon = name.find(':', k);
  if (colon != std::string_view::npos) chunk.size = NumberAt<uint64_t>(name, colon + 1, 10);
  size_t star = name.find('*');
  if (star != std::string_view::npos) {
    size_t question = name.find('?', star + 1);
    chunk.stored_name = std::string(name.substr(star + 1, question == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : question - star - 1));
  }
  size_t question = name.find('?');
  if (chunk.in_memory) {
    // ":::chunkS3:10*a.txt?ff" gives reference 3, size 10, stored name "a.txt" and address 255.
    if (question != std::string_view::npos) chunk.address = NumberAt<uint64_t>(name, question + 1, 16);
    chunk.reference = NumberAt<int32_t>(name, 9, 10);
  } else if (question != std::string_view::npos) {
    chunk.applet_path = std::string(name.substr(question + 1));
  }
  const std::string& stored = chunk.stored_name;
  if (stored.size() > 1) {
    // The last character is left out of the search, so "a." has no extension, while "a.tar.gz"
    // gives ".gz".
    size_t dot = std::string_view(stored).substr(0, stored.size() - 1).rfind('.');
    if (dot != std::string::npos) chunk.extension = stored.substr(dot);
  }
  *out = std::move(chunk);
  return true;
}

}  // namespace ov
