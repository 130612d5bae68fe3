/*
 * Checks the hooks through which the VM reaches the runtime: case folding, error arguments and
 * console output. ConnectRuntimeToVM must run before a test touches the hooks. Hooks and error
 * values outlive a single test, so teardown resets them.
 */
#include "runtime/vm_services.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error_arguments.h"
#include "vm/vm.h"

namespace ov {
namespace {

int32_t Answer42(VMState* L) {
  VMPushNumber(L, 42);
  return 1;
}

class VMServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ConnectRuntimeToVM(); }
  void TearDown() override {
    VMResetHooks();
    SetErrorString("");
    SetErrorNumber(0);
  }
};

TEST_F(VMServicesTest, NamesFoldThroughTheCharacterTable) {
  struct {
    const char* in;
    const char* lowered;
  } cases[] = {{"LoadBrush", "loadbrush"}, {"\xc9TAT", "\xe9tat"}, {"\xde\xdf\xd7", "\xde\xdf\xd7"}};
  // The folding works byte by byte on Latin-1: 0xC9 becomes 0xE9, while 0xDE, 0xDF and 0xD7 come
  // back unchanged.
  for (auto& k : cases) {
    std::string text = k.in;
    VMHooks().toLower(text.data());
    EXPECT_EQ(text, k.lowered);
  }
  EXPECT_EQ(VMHooks().compareNoCase("\xe9t\xe9", "\xc9T\xc9"), 0);
  // The literal is split because e is a hex digit and would otherwise join the escape. One sharp s
  // must not compare equal to two S.
  EXPECT_NE(VMHooks().compareNoCase("stra\xdf" "e", "STRASSE"), 0);

  // A command registered under a Latin-1 name is a global under its
  // lower-cased form.
  VMState* L = VMOpen();
  ASSERT_NE(L, nullptr);
  const CommandEntry commands[] = {{"\xc9tatDuJeu", Answer42}, {nullptr, nullptr}};
  VMPushValue(L, PSEUDO_GLOBALS);
  RegisterCommands(L, nullptr, commands, 0);
  VMSetTop(L, 0);
  VMPushString(L, "\xe9tatdujeu");
  VMGetTable(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION);
  VMClose(L);
}

TEST_F(VMServicesTest, ErrorArgumentsAndConsoleReachTheRuntime) {
  VMHooks().setErrorString("missing.png");
  VMHooks().setErrorNumber(1234);
  EXPECT_STREQ(GetErrorArgumentText(), "missing.png");
  EXPECT_EQ(GetErrorArgumentNumber(), 1234);
  testing::internal::CaptureStdout();
  VMHooks().print("Now calling 100%()\n");  // printed as it stands, not as a format
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Now calling 100%()\n");
}

}  // namespace
}  // namespace ov
