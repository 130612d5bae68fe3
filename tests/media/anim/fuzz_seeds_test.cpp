// The seeds of the anim fuzz targets (written by tools/ovanimseeds) are
// files their readers take whole: every frame of each decodes, so that a
// short fuzzing run starts inside the frame decoders. A reader change that
// refused a seed would leave the fuzzers at the headers again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/anim/anim_file.h"
#include "media/anim/iff_anim_reader.h"

namespace ov {
namespace {

std::vector<std::string> Seeds(const char* target) {
  const char* root = std::getenv("ORVELLA_SOURCE_DIR");
  std::vector<std::string> files;
  if (root == nullptr) return files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(root) + "/tests/media/anim/fuzz_seeds/" + target))
    files.push_back(entry.path().string());
  return files;
}

struct SeedCase {
  const char* target;
  int32_t kind;
  size_t atLeast;
};

class FuzzSeeds : public testing::TestWithParam<SeedCase> {};

TEST_P(FuzzSeeds, EveryFrameOfEverySeedDecodes) {
  const SeedCase& c = GetParam();
  const std::vector<std::string> files = Seeds(c.target);
  EXPECT_GE(files.size(), c.atLeast);
  for (const std::string& file : files) {
    for (int32_t deinterlace : {DEINTERLACE_DEFAULT, DEINTERLACE_DOUBLE}) {
      AnimDecoder* d = nullptr;
      int32_t w = 0, h = 0, frames = 0, alpha = 0;
      ASSERT_EQ(OpenAnimFile(file.c_str(), "inbuilt", nullptr, deinterlace, 1, &d, &w, &h, &frames, &alpha, nullptr),
                0)
          << file;
      EXPECT_EQ(d->kind, c.kind) << file;
      EXPECT_GE(frames, 2) << file;
      for (int32_t n = 0; n < frames; ++n) {
        uint32_t* px = GetAnimFileFrame(d, n, 0, nullptr);
        EXPECT_NE(px, nullptr) << file << " frame " << n;
        FreeAnimFileFrame(d, px);
      }
      CloseAnimFile(d);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AnimFuzzTargets, FuzzSeeds,
                         testing::Values(SeedCase{"anim_reader", ANIMDECODER_IFF, 14},
                                         SeedCase{"avi_reader", ANIMDECODER_AVI, 4}),
                         [](const auto& param_info) { return std::string(param_info.param.target); });

}  // namespace
}  // namespace ov
