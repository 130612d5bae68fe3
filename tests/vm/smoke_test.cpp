/*
 * Runs hand-assembled bytecode through the fixture's load and protected call, then checks the
 * number left on top of the stack.
 */
#include "vm_fixture.h"

namespace ov::test {
namespace {

using SmokeTest = VMFixture;

TEST_F(SmokeTest, AddsTwoConstants) {
  FunctionSpec f;
  f.constants = {1.0, 2.0};
  f.code = {ABC(VOP_ADD, 0, K(0), K(1)), ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 3);
}

TEST_F(SmokeTest, SumsNumericLoop) {
  // r0 = 0; for r1 = 1, 100 do r0 = r0 + r1 end; return r0
  FunctionSpec f;
  f.constants = {0.0, 1.0, 100.0};
  // The step is taken off r1 first and the jump enters at NUMLOOP, which adds it back, so the body
  // sees 1 to 100.
  f.code = {
      ABx(VOP_LOADCONST, 0, 0),
      ABx(VOP_LOADCONST, 1, 1),
      ABx(VOP_LOADCONST, 2, 2),
      ABx(VOP_LOADCONST, 3, 1),
      ABC(VOP_SUBTRACT, 1, 1, 3),
      MakeJump(1),
      ABC(VOP_ADD, 0, 0, 1),
      AsBx(VOP_NUMLOOP, 1, -2),
      ABC(VOP_RETURN, 0, 2, 0),
      RET0,
  };
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 5050);
}

}  // namespace
}  // namespace ov::test
