// A renderer whose memory runs out in a container of the C++ library ends
// its run with ERR_MEM, the way the driver calls it: no exception leaves
// the frame, so the run's own error path gives back what it holds.
#include <gtest/gtest.h>

#include "fx/fx_driver.h"
#include "fx_family_run.h"
#include "runtime/error_codes.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

using namespace fxtest;

TEST(RendererOutOfMemory, AFrameWithoutItsMemoryIsTheRunsError) {
  constexpr int32_t kStar = 98;
  int64_t failures = 0, refused = 0;
  for (int32_t frame = 0; frame < 3; ++frame) {
    FamilyRun run(kStar, 120, 90, 10, 0, PIXFMT_ARGB32);
    ASSERT_EQ(run.Prepare(), 0);
    for (int32_t i = 0; i < frame; ++i) ASSERT_EQ(run.Next(), 0);
    int32_t done = 0, code = 0;
    failures += test::ForEachFailingAllocation([&] { code = RenderFxFrame(&run.state, &done); },
                                               [&] {
                                                 // Work that can do without the memory goes on.
                                                 EXPECT_TRUE(code == 0 || code == ERR_MEM) << code;
                                                 refused += code == ERR_MEM;
                                               });
    EXPECT_EQ(code, 0);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace ov
