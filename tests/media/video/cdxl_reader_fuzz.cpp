// Any bytes as a CDXL file: the decoder must open and play it or refuse it,
// never read or write outside a buffer, divide by zero or loop for ever.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/video/cdxl_decoder.h"
#include "ovcdxl/cdxl_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/ovfuzz_cdxl_" + std::to_string(getpid());
  // Most inputs should get past the open: odd first bytes overwrite a small
  // valid file with the rest of the input.
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    ovt::CdxlSpec spec;
    spec.width = 20;
    spec.height = 6;
    spec.frames = 3;
    spec.soundBytes = 20;
    spec.chunkSize = 160;
    std::vector<uint8_t> file = ovt::MakeCdxl(spec);
    for (size_t i = 1; i + 1 < size; i += 2) file[data[i] % file.size()] = data[i + 1];
    bytes = file;
  }
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ov::VideoOpenInfo info{};
  info.adapter = "";
  if (ov::CDXLState* s = ov::CDXLOpen(path.c_str(), &info)) {
    std::vector<uint32_t> pixels(static_cast<size_t>(s->width) * s->height);
    std::vector<uint8_t> sound(262144);
    for (uint64_t seek : {0ull, 70ull, 100000ull}) {
      ov::CDXLSeek(s, seek);
      ov::VideoPacket p{};
      for (int n = 0; n < 64 && ov::ReadCDXLPacket(s, &p) == 0; ++n) {
        if (p.stream == 0) {
          uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr};
          int32_t pitches[3] = {};
          ov::VideoFrameInfo frame{planes, pitches, 0, 0, -1.0, -1.0};
          ov::CDXLDecodeVideo(s, p.packet, &frame);
        } else {
          ov::AudioFrameInfo audio{sound.data(), static_cast<int32_t>(sound.size()), 0, 0};
          ov::CDXLDecodeAudio(s, p.packet, &audio);
        }
        ov::CDXLFreePacket(p.packet);
      }
    }
    ov::CDXLClose(s);
  }
  std::remove(path.c_str());
  return 0;
}
