// A virtual machine with the system and memblock groups open, and calls of
// their commands by name under a protected call so that raised errors come
// back as codes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/memblock_group.h"
#include "stdlib/stdlib_groups.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov::test {

class SystemGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenSystemLib(L), 0);
    ASSERT_EQ(OpenMemBlockLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override {
    FreeAllMemBlocks(L);
    FreeSystemObjects(L);
    VMClose(L);
    FreeObjectRegistry();
    FreeRuntimeAttrs();
    VMResetHooks();
    InstallSystemServices(DefaultSystemServices());
    SetSystemConsoleInput(nullptr);
    VMSetAbortFlag(0);
  }

  // Calls the global command `name`; `push` pushes the arguments and
  // answers how many. Results stay on the stack; answers the error code.
  int32_t Call(const char* name, const std::function<int()>& push = [] { return 0; }) {
    VMSetTop(L, 0);
    std::string lower = name;  // commands are globals under lower-cased names
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VMPushString(L, lower.c_str());
    VMRawGet(L, PSEUDO_GLOBALS);
    EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION) << name;
    const int nargs = push();
    return VMPCall(L, nargs, ALL_RESULTS, 0);
  }

  // Runs a function body as a command (with the error path of a command).
  int32_t Run(VMCFunction fn) {
    VMSetTop(L, 0);
    VMPushCFunction(L, fn);
    return VMPCall(L, 0, ALL_RESULTS, 0);
  }

  // A list table at keys 0.. of numbers or strings, left on the stack.
  void PushNumbers(const std::vector<double>& items) {
    VMNewTable(L);
    for (size_t i = 0; i < items.size(); ++i) {
      VMPushNumber(L, items[i]);
      VMRawSetI(L, -2, static_cast<int>(i));
    }
  }
  void PushStrings(const std::vector<std::string>& items) {
    VMNewTable(L);
    for (size_t i = 0; i < items.size(); ++i) {
      VMPushString(L, items[i].c_str());
      VMRawSetI(L, -2, static_cast<int>(i));
    }
  }
  // Items 0..count-1 of the table at idx, as texts.
  std::vector<std::string> Items(int idx, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      VMRawGetI(L, idx, i);
      const char* s = VMGetType(L, -1) == VT_NIL ? "nil" : VMToString(L, -1);
      out.push_back(s ? s : "?");
      VMPop(L, 1);
    }
    return out;
  }
  // The text of the field `key` of the table at idx ("" when it has none).
  std::string Field(int idx, const char* key) {
    VMPushString(L, key);
    VMRawGet(L, idx < 0 ? idx - 1 : idx);
    std::string text = VMToString(L, -1) ? VMToString(L, -1) : "";
    VMPop(L, 1);
    return text;
  }
  double NumberAt(int idx) { return VMToNumber(L, idx); }
  std::string StringAt(int idx) {
    const char* s = VMToString(L, idx);
    return s ? std::string(s, VMStrLen(L, idx)) : std::string("<none>");
  }

  VMState* L = nullptr;
};

}  // namespace ov::test
