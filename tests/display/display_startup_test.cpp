// The start-up's opening of the applet's displays, under a display adapter
// so that no X server is needed: the display that becomes current.
#include <gtest/gtest.h>

#include "display/display_lifecycle.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "display_test_support.h"
#include "graphics/display_adapter.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

using test::ListedDisplay;

class InitialDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    SetActiveDisplayAdapter(&adapter_);
  }
  void TearDown() override {
    CurrentDisplay = nullptr;
    SetActiveDisplayAdapter(nullptr);
    ResetDisplayServices();
    VMClose(L);
  }
  VMState* L = nullptr;
  DisplayAdapter adapter_{};
};

TEST_F(InitialDisplays, AllHiddenMakesDisplayOneCurrent) {
  ListedDisplay two(2);
  ListedDisplay one(1);
  two.display.flags |= DISPF_HIDDEN;
  one.display.flags |= DISPF_HIDDEN;
  ASSERT_EQ(OpenInitialDisplays(L, nullptr, nullptr), 0);
  EXPECT_EQ(CurrentDisplay, &one.display);
  EXPECT_EQ(one.display.state, DISPSTATE_CLOSED);
}

TEST_F(InitialDisplays, WithoutDisplayOneNothingBecomesCurrent) {
  ListedDisplay two(2);
  two.display.flags |= DISPF_HIDDEN;
  EXPECT_EQ(OpenInitialDisplays(L, nullptr, nullptr), ERR_FINDDISPLAY);
  EXPECT_EQ(CurrentDisplay, nullptr);
}

}  // namespace
}  // namespace ov
