// ovanimseeds DIR: writes the seeds of the anim fuzz targets below DIR
// (tests/media/anim/fuzz_seeds): DIR/anim_reader holds IFF ANIM files of
// every delta method, field-coded, HAM, extra half-brite, transparent and
// packed; DIR/avi_reader holds AVI files with sound, raw and Motion JPEG,
// found through each kind of index or by scanning, their JPEG frames made by
// the player's encoder. Every file is small, so that the fuzzers' short runs
// mutate frame data rather than padding (the player's own AVI writer
// reserves kilobytes of index space).
#include <cstdio>
#include <string>
#include <vector>

#include "media/anim/avi_hand_made.h"
#include "media/anim/iff_anim_writer.h"

namespace {

using ovtest::AnimSpec;
using ovtest::Bytes;

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

std::vector<uint32_t> Palette(int colours) {
  std::vector<uint32_t> p;
  for (int i = 0; i < colours; ++i) p.push_back(static_cast<uint32_t>(i) * 0x0F0D0B % 0x1000000);
  return p;
}

struct IFFSeed {
  const char* name;
  int method;
  bool longs = false;
  bool fieldCoded = false;
  int interleave = 0;
  int planes = 4;
  uint32_t camg = 0;
  int masking = 0;
  bool packed = false;
};

Bytes IFFAnim(const IFFSeed& seed) {
  AnimSpec s;
  s.width = seed.longs ? 64 : 32;
  s.height = 8;
  s.planes = seed.planes;
  s.camg = seed.camg;
  s.masking = seed.masking;
  s.transparent = 1;
  s.method = seed.method;
  s.longs = seed.longs;
  s.fieldCoded = seed.fieldCoded;
  s.interleave = seed.interleave;
  s.packed = seed.packed;
  s.palette = Palette(1 << (seed.planes > 6 ? 6 : seed.planes));
  // The run-at-offset methods close with the two frames that loop back.
  if (seed.method >= 100) s.trailingEmptyDeltas = 2;
  return ovtest::WriteAnim(s, ovtest::Pictures(s, 4));
}

Bytes HandMadeAVI(int idx1, bool recList, bool motionJPEG) {
  ovtest::HandMade m;
  m.idx1 = idx1;
  m.recList = recList;
  if (motionJPEG) {
    m.w = 16;
    m.h = 8;
    m.frames = 2;
    m.handler = "mjpg";
    for (int32_t n = 0; n < m.frames; ++n) {
      const Bytes jpeg = ovtest::JPEGOf(ovtest::MovingPicture(m.w, m.h, n), m.w, m.h);
      m.jpegFrames.push_back(n == 0 ? ovtest::WithoutHuffmanTables(jpeg) : jpeg);
    }
  }
  return m.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ovanimseeds DIR\n");
    return 2;
  }
  const std::string iff = std::string(argv[1]) + "/anim_reader/", avi = std::string(argv[1]) + "/avi_reader/";
  const IFFSeed seeds[] = {
      {"byte_vertical.iff", 5},
      {"byte_vertical_xor.iff", 5, false, false, 1},
      {"separate_lists_words.iff", 7},
      {"separate_lists_longs.iff", 7, true},
      {"one_list_words.iff", 8},
      {"one_list_longs.iff", 8, true},
      {"runs_longs.iff", 100, false, false, 1},
      {"runs_words.iff", 101, false, false, 1},
      {"field_coded_longs.iff", 100, false, true, 1},
      {"field_coded_words.iff", 101, false, true, 1},
      {"ham6.iff", 5, false, false, 0, 6, 0x800},
      {"ham8.iff", 5, false, false, 0, 8, 0x800},
      {"extra_half_brite.iff", 5, false, false, 0, 6, 0x80},
      {"transparent_packed.iff", 5, false, false, 0, 4, 0, 2, true},
  };
  bool ok = true;
  for (const IFFSeed& seed : seeds) ok = Write(iff + seed.name, IFFAnim(seed)) && ok;
  ok = Write(avi + "raw_movi_relative_index.avi", HandMadeAVI(1, false, false)) && ok;
  ok = Write(avi + "raw_absolute_index.avi", HandMadeAVI(2, false, false)) && ok;
  ok = Write(avi + "raw_scanned_rec_list.avi", HandMadeAVI(0, true, false)) && ok;
  ok = Write(avi + "mjpeg_without_huffman_tables.avi", HandMadeAVI(1, false, true)) && ok;
  if (!ok) std::fprintf(stderr, "ovanimseeds: cannot write the seeds below %s\n", argv[1]);
  return ok ? 0 : 1;
}
