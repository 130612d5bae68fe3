// The watch on the renderers' kernel calls sees each scale and pixelation a
// zoom and a pixel zoom make, frame by frame, with the sizes they use, and
// leaves the pixels alone.
#include <gtest/gtest.h>

#include <vector>

#include "fx/fx_kernel_observer.h"
#include "fx_family_run.h"

namespace ov {
namespace {

using namespace fxtest;

std::vector<FxKernelCall> g_seen;
void Remember(const FxKernelCall& call) {
  g_seen.push_back(call);
}

// The calls of each frame of a whole run, observed.
struct ObservedRun {
  std::vector<std::vector<FxKernelCall>> frames;
  int32_t wrongPixels = -1;
  ObservedRun(int32_t effect, int32_t w, int32_t h, int32_t speed) {
    FamilyRun run(effect, w, h, speed);
    g_fxKernelObserver = Remember;
    EXPECT_EQ(run.Prepare(), 0);
    for (bool done = false; !done && frames.size() < 1000;) {
      g_seen.clear();
      done = run.Next() != 0;
      frames.push_back(g_seen);
    }
    g_fxKernelObserver = nullptr;
    wrongPixels = run.WrongPixels();
  }
};

TEST(FxKernelObserver, SeesEachScaleOfAZoomIn) {
  const ObservedRun zoom(118, 640, 480, 40);
  ASSERT_EQ(zoom.frames.size(), 32u);
  EXPECT_EQ(zoom.wrongPixels, 0);
  for (const std::vector<FxKernelCall>& calls : zoom.frames) {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, FxKernelCall::Kind::Scale);
    EXPECT_EQ(calls[0].sourceWidth, 640);
    EXPECT_EQ(calls[0].sourceHeight, 480);
  }
  // The first frame draws the old picture 600 x 451, all of it on screen.
  const FxKernelCall& first = zoom.frames.front()[0];
  EXPECT_EQ(first.destWidth, 600);
  EXPECT_EQ(first.destHeight, 451);
  EXPECT_EQ(first.column, 0);
  EXPECT_EQ(first.row, 0);
  EXPECT_EQ(first.columns, 600);
  EXPECT_EQ(first.rows, 451);
  const FxKernelCall& last = zoom.frames.back()[0];
  EXPECT_EQ(last.columns, 640);
  EXPECT_EQ(last.rows, 480);
}

TEST(FxKernelObserver, SeesEachPixelationOfAPixelZoom) {
  const ObservedRun zoom(132, 60, 50, kNormal);
  ASSERT_EQ(zoom.frames.size(), 25u);
  EXPECT_EQ(zoom.wrongPixels, 0);
  // Blocks of 24 down to 2 pixels over the whole area; the last frames show
  // the picture itself, with no pixelation.
  int32_t block = 24;
  for (const std::vector<FxKernelCall>& calls : zoom.frames) {
    if (block < 2) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, FxKernelCall::Kind::Pixelate);
    EXPECT_EQ(calls[0].block, block--);
    EXPECT_EQ(calls[0].columns, 60);
    EXPECT_EQ(calls[0].rows, 50);
  }
  EXPECT_EQ(block, 1);
}

}  // namespace
}  // namespace ov
