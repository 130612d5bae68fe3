// Library files are read at start-up to tell whether the dialogs' libraries
// would load: whatever bytes lie in a file the loader's search takes, the
// answer is one of its states and no read leaves the file. The target's run
// path names the folder the input is written to, so the search finds it
// first, as it would a library put on LD_LIBRARY_PATH. An input whose first
// byte is even is taken as raw bytes; an odd one patches a real library
// file (this program, which the reader takes for one) with (offset, byte)
// pairs, so the fuzzer starts inside the headers and tables it must check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/x11/library_file.h"

namespace {

const std::vector<char>& RealLibrary() {
  static const std::vector<char> bytes = [] {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes;
  if (size > 0 && (data[0] & 1) != 0 && !RealLibrary().empty()) {
    bytes = RealLibrary();
    for (size_t i = 1; i + 5 <= size; i += 5) {
      uint32_t offset;
      std::memcpy(&offset, data + i, sizeof offset);
      bytes[offset % bytes.size()] = static_cast<char>(data[i + 4]);
    }
  } else {
    bytes.assign(data, data + size);
  }
  // Written aside and renamed into place: another run of this target (its
  // regression inputs) may have the file mapped, and a file cut short under
  // a mapping faults.
  const std::string path = std::string(FUZZ_LIBRARY_FOLDER) + "/libovfuzz.so";
  const std::string written = path + "." + std::to_string(getpid());
  FILE* file = std::fopen(written.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (std::rename(written.c_str(), path.c_str()) != 0) return 0;
  ov::LibraryFile library = ov::LibraryFile::Inspect("libovfuzz.so");
  library.Exports("gtk_init");
  library.Exports("LLVMFuzzerTestOneInput");
  return 0;
}
