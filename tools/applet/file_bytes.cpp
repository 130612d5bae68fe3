#include "applet/file_bytes.h"

#include <fstream>

namespace ov {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // In blocks, not a byte at a time: a player the applet is appended to
  // holds tens of megabytes. Blocks read a pipe as well as a file.
  std::vector<uint8_t> bytes;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.insert(bytes.end(), block, block + in.gcount());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace ov
