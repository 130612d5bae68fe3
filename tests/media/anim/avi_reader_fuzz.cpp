// Any bytes as an AVI anim: the reader must answer with frames or refusals,
// never read or write outside a buffer, nor allocate what the file only
// claims. Most inputs that lack it get the RIFF AVI magic in front so that
// they reach the header walk; whole files (the seeds) pass as they are.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/anim/anim_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/ovfuzz_avi_" + std::to_string(getpid());
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 3) != 0 && bytes.compare(0, 4, "RIFF") != 0)
    bytes = std::string("RIFF\0\0\0\0AVI ", 12) + bytes.substr(1);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ov::AnimDecoder* d = nullptr;
  int32_t w = 0, h = 0, frames = 0, alpha = 0;
  if (ov::OpenAnimFile(path.c_str(), "inbuilt", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr) == 0) {
    // Forwards, back to the start, the last frame and past the end.
    const int32_t last = frames - 1;
    for (int32_t n : {0, 1, 2, 0, last, 1, frames}) {
      if (n < 0 || n > last) continue;
      int32_t pen = 0;
      if (uint32_t* px = ov::GetAnimFileFrame(d, n, 0, &pen)) ov::FreeAnimFileFrame(d, px);
    }
    ov::CloseAnimFile(d);
  }
  std::remove(path.c_str());
  return 0;
}
