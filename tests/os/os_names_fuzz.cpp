// Path and name texts from scripts and applets: parsing must never read or
// write outside its buffers, whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/os_paths.h"
#include "os/os_programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the system's texts end at the first zero byte
  ov::ChunkName chunk;
  ov::ParseChunkName(text, &chunk);
  ov::GetFilePart(text.c_str());
  char buffer[ov::kPathBufferSize];
  ov::OSNormalizePath(text.c_str(), buffer);
  char small[32] = "dir";
  ov::AddPart(small, text.c_str(), sizeof small);
  std::vector<std::string> arguments;
  std::string output;
  ov::OSSplitArguments(text.c_str(), &arguments, &output);
  return 0;
}
