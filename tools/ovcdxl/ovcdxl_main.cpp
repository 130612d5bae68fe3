// ovcdxl FILE [--size WxH] [--planes N] [--frames N] [--sound BYTES]
//        [--sound-frames N] [--chunk BYTES] [--claim BYTES] [--ham]: writes a CDXL test video (see cdxl_writer.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ovcdxl/cdxl_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ovcdxl FILE [--size WxH] [--planes N] [--frames N] [--sound BYTES] [--sound-frames N] [--chunk BYTES] [--claim BYTES] [--ham]\n");
    return 2;
  }
  ovt::CdxlSpec spec;
  // Starts at 2 because the first argument is always the file name, even if it looks like an
  // option.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option at the end of the line gets "0" as its value, so a final --frames asks for no
    // frames.
    const char* next = i + 1 < argc ? argv[i + 1] : "0";
    if (a == "--size") {
      // Fields that do not parse keep their values: "320" sets the width and leaves the height at
      // 48.
      std::sscanf(next, "%dx%d", &spec.width, &spec.height);
      ++i;
    } else if (a == "--planes") {
      spec.planes = std::atoi(next);
      ++i;
    } else if (a == "--frames") {
      spec.frames = std::atoi(next);
      ++i;
    } else if (a == "--sound") {
      spec.soundBytes = std::atoi(next);
      ++i;
    } else if (a == "--sound-frames") {
      spec.soundFrames = std::atoi(next);
      ++i;
    } else if (a == "--chunk") {
      spec.chunkSize = std::atoi(next);
      ++i;
    } else if (a == "--claim") {
      spec.claimedChunkSize = std::atoi(next);
      ++i;
    } else if (a == "--ham") {
      spec.ham = true;
    } else {
      // Nothing is written until all options are read, so an unknown one leaves the file
      // untouched.
      std::fprintf(stderr, "ovcdxl: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!ovt::WriteCdxl(argv[1], spec)) {
    std::fprintf(stderr, "ovcdxl: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
