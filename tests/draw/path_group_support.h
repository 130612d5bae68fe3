// A virtual machine with the draw and vectorgraphics groups open, and calls
// of their commands by name under a protected call.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>

#include "draw/draw_groups.h"
#include "draw/path_object.h"
#include "draw/vector_engine.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov::test {

class PathGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    // Both groups are opened with the globals table on the stack, and Call later finds their
    // commands in it by name.
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenDrawLib(L), 0);
    ASSERT_EQ(OpenVectorGraphicsLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override {
    // Paths go while the machine is still open, since freeing them takes it. Empty hooks keep one
    // test's functions out of the next.
    FreeAllPaths(L);
    FreeDrawBuffers();
    SetVectorTextHooks(VectorTextHooks{});
    VMClose(L);
    FreeObjectRegistry();
  }

  // Names are looked up in lower case. The push function must return how many arguments it pushed.
  // Results stay on the stack until the next Call, and the return value is 0 or the error code.
  int32_t Call(const char* name, const std::function<int()>& push = [] { return 0; }) {
    VMSetTop(L, 0);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VMPushString(L, lower.c_str());
    VMRawGet(L, PSEUDO_GLOBALS);
    EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION) << name;
    const int nargs = push();
    return VMPCall(L, nargs, ALL_RESULTS, 0);
  }

  // A numbered path, created anew.
  PathObject* NewPath(int32_t number) {
    EXPECT_EQ(Call("StartPath", [&] {
                VMPushNumber(L, number);
                return 1;
              }),
              0);
    PathObject* path = nullptr;
    EXPECT_EQ(GetPathByID(ObjectID{number, nullptr}, &path), 0);
    return path;
  }

  // Pushes the path number, then numbers.
  std::function<int()> Args(int32_t path, std::initializer_list<double> numbers) {
    // Copying an initializer_list does not copy its numbers, so the lambda must run within the
    // expression that calls Args.
    return [this, path, numbers] {
      VMPushNumber(L, path);
      for (double n : numbers) VMPushNumber(L, n);
      return 1 + static_cast<int>(numbers.size());
    };
  }

  VMState* L = nullptr;
};

}  // namespace ov::test
