// Any bytes as an anim file: the dispatcher and the IFF ANIM and GIF readers
// must answer with frames or refusals, never read or write outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/anim/anim_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/ovfuzz_anim_" + std::to_string(getpid());
  // Most inputs should reach the readers: half of them get the IFF ANIM
  // magic in front ("FORM" begins with an even byte, so whole IFF files
  // pass as they are, and so do whole GIF files).
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) && bytes.compare(0, 3, "GIF") != 0)
    bytes = std::string("FORM\0\0\0\0ANIMFORM\0\0\0\0ILBM", 24) + bytes.substr(1);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (int deinterlace = 0; deinterlace < 2; ++deinterlace) {
    ov::AnimDecoder* d = nullptr;
    int32_t w = 0, h = 0, frames = 0, alpha = 0;
    if (ov::OpenAnimFile(path.c_str(), "inbuilt", nullptr, deinterlace, 1, &d, &w, &h, &frames, &alpha, nullptr) !=
        0) {
      break;
    }
    // Forwards, then back to the start, then past the end.
    const int32_t last = frames < 6 ? frames : 6;
    for (int32_t n : {0, 1, 2, 3, 4, 5, 1, last, frames}) {
      if (n > last) continue;
      int32_t pen = 0;
      ov::GetAnimFileFrameDelay(d, n);
      if (uint32_t* px = ov::GetAnimFileFrame(d, n, 1, &pen)) ov::FreeAnimFileFrame(d, px);
    }
    ov::CloseAnimFile(d);
  }
  std::remove(path.c_str());
  return 0;
}
