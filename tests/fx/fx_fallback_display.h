// Renderer tests draw into plain bitmaps: their blits go through the record
// SafeBlt lends while no display exists, set up once for the whole binary.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "display/display_record.h"
#include "graphics/safe_blt.h"
#include "pictures/output_target.h"

namespace ov {

class FxFallbackDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallOutputServices();
    std::memset(static_cast<void*>(&display_), 0, sizeof(display_));
    display_.output_kind = OUTPUT_SELECTION;
    SetFallbackDisplay(&display_);
  }
  void TearDown() override { SetFallbackDisplay(nullptr); }

 private:
  Display display_;
};
inline ::testing::Environment* const kFxFallbackDisplay =
    ::testing::AddGlobalTestEnvironment(new FxFallbackDisplay);

}  // namespace ov
