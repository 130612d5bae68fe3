// A fresh VM per test, with the process-wide words reset.
#pragma once

#include <gtest/gtest.h>

#include "chunk_builder.h"
#include "vm/vm.h"

namespace ov::test {

class VMFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    VMResetHooks();
    VMSetAbortFlag(0);
    ErrorInProgress = 0;
    LastErrorCode = 0;
    TraceCalls = 0;
    ErrorLine = -1;
    LabelJumpOffset = 0;
    L = VMOpen();
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    if (L != nullptr) VMClose(L);
    VMResetHooks();
    VMSetAbortFlag(0);
  }

  // Loads and runs `f` with the given arguments already pushed; answers the
  // code of the load or the protected call. Results stay on the stack.
  int32_t Run(const FunctionSpec& f, int nresults = ALL_RESULTS, int nargs = 0) {
    int32_t st = LoadBytes(L, Assemble(f));
    if (st != 0) return st;
    if (nargs > 0) VMInsert(L, -(nargs + 1));
    return VMPCall(L, nargs, nresults, 0);
  }

  VMState* L = nullptr;
};

}  // namespace ov::test
