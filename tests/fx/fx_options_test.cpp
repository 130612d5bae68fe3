// The option table of the transition commands, read through a real VM.
#include <gtest/gtest.h>

#include "fx/fx_options.h"
#include "fx/fx_state.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Checks how ParseFxOptions turns a value on the VM stack into TransitionFxState fields, with a
// fresh VM for each test. One test passes no table and expects defaults, the other fills a table
// through Set and reads the fields back.
class FxOptions : public ::testing::Test {
 protected:
  void SetUp() override { L = VMOpen(); }
  void TearDown() override { VMClose(L); }
  // The table must be on top of the stack; the two pushes put it at -3.
  void Set(const char* key, double value) {
    VMPushString(L, key);
    VMPushNumber(L, value);
    VMRawSet(L, -3);
  }
  VMState* L = nullptr;
};

TEST_F(FxOptions, DefaultsWithoutATable) {
  TransitionFxState s{};
  s.x = 12;
  s.y = 34;
  // A number stands where the table would be, so x and y must keep their presets.
  VMPushNumber(L, 0);
  EXPECT_EQ(ParseFxOptions(L, -1, &s), 0);
  EXPECT_EQ(s.effect, 140);
  EXPECT_EQ(s.step, -1);
  EXPECT_EQ(s.parameter, -1);
  EXPECT_EQ(s.undoLevel, 1);
  EXPECT_EQ(s.x, 12);
  EXPECT_EQ(s.y, 34);
}

TEST_F(FxOptions, EveryKeyFillsItsField) {
  TransitionFxState s{};
  s.x = 5;
  s.y = 6;
  VMNewTable(L);
  Set("type", 14.9);
  Set("speed", -2);
  Set("parameter", 7);
  Set("undolevel", 3);
  // Fractions are cut toward zero: -20.7 gives -20, where rounding down would give -21.
  Set("dy", -20.7);
  Set("layers", 1);
  Set("forcerealtimelayers", 1);
  Set("async", 1);
  Set("noborderfade", 1);
  ParseFxOptions(L, -1, &s);
  EXPECT_EQ(s.effect, 14);
  EXPECT_EQ(s.step, -2);
  EXPECT_EQ(s.parameter, 7);
  EXPECT_EQ(s.undoLevel, 3);
  EXPECT_EQ(s.x, 5);  // "dx" absent: the preset stays
  EXPECT_EQ(s.y, -20);
  EXPECT_EQ(s.layers, 1);
  EXPECT_EQ(s.forceRealtime, 1);
  EXPECT_EQ(s.async, 1);
  EXPECT_EQ(s.noBorderFade, 1);
}

}  // namespace
}  // namespace ov
