/*
 * Tests the hook list with small callbacks that append a letter to a shared string, which then
 * shows the hooks that ran and their order. AddHook pairs a callback with its data pointer, and
 * RunHooks calls the filter hooks in order until one returns non-zero. The list outlives a single
 * test, so the fixture clears the string before and frees the hooks after each one.
 */
#include "runtime/hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

std::string trace;

int Record(VMState*, void* user_data) {
  trace += *static_cast<const char*>(user_data);
  return 0;
}
int Stop5(VMState*, void*) {
  trace += '5';
  return 5;
}

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override { trace.clear(); }
  void TearDown() override { FreeHooks(); }
};

TEST_F(HooksTest, FiltersRunInOrderAndTheFirstNonZeroEndsThePass) {
  static const char a = 'a', b = 'b', c = 'c', p = 'p';
  ASSERT_NE(AddHook(HOOK_FILTER, Record, const_cast<char*>(&a), 0), nullptr);
  HookNode* hb = AddHook(HOOK_FILTER, Record, const_cast<char*>(&b), 0);
  ASSERT_NE(AddHook(HOOK_POLL, Record, const_cast<char*>(&p), 0), nullptr);  // kept, never run
  ASSERT_NE(AddHook(HOOK_FILTER, Stop5, nullptr, 0), nullptr);
  ASSERT_NE(AddHook(HOOK_FILTER, Record, const_cast<char*>(&c), 0), nullptr);
  // The 5 from the third filter becomes the result of the pass, so 'c' is never reached.
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 5);
  EXPECT_EQ(trace, "ab5");

  trace.clear();
  // A disabled node is skipped but stays in the list.
  SetHookDisabled(hb, 1);
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 5);
  EXPECT_EQ(trace, "a5");

  trace.clear();
  EXPECT_EQ(RunHooks(nullptr, HOOK_POLL), 0);  // poll hooks are never run
  EXPECT_EQ(trace, "");
}

TEST_F(HooksTest, KindsForeignAndRemoval) {
  static const char a = 'a', f = 'f';
  // An unknown kind, on either side of the valid ones, is refused with null.
  EXPECT_EQ(AddHook(2, Record, nullptr, 0), nullptr);
  EXPECT_EQ(AddHook(-1, Record, nullptr, 0), nullptr);
  HookNode* ha = AddHook(HOOK_FILTER, Record, const_cast<char*>(&a), 0);
  // A foreign hook cannot be called here: the gate answers 0 and the pass goes on.
  ASSERT_NE(AddHook(HOOK_FILTER, Record, const_cast<char*>(&f), 1), nullptr);
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 0);
  EXPECT_EQ(trace, "a");

  RemoveHook(ha);
  trace.clear();
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 0);
  EXPECT_EQ(trace, "");
  // Nodes not in the list are ignored.
  HookNode stranger{};
  RemoveHook(&stranger);
  SetHookDisabled(&stranger, 1);
  EXPECT_EQ(stranger.disabled, 0);
  RemoveHook(nullptr);
  // With no hooks the result is 0.
  FreeHooks();
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 0);
}

HookNode* victim = nullptr;
HookNode* self = nullptr;
// The node to remove is read from a global when the hook runs, so the test can fill it in after
// registration.
int RemoveOther(VMState*, void*) {
  trace += 'r';
  RemoveHook(victim);
  return 0;
}
int RemoveSelf(VMState*, void*) {
  trace += 's';
  RemoveHook(self);
  return 0;
}

// A pass has to survive losing both the node being run and one still ahead of it; 'z' proves that
// it still reaches the end.
TEST_F(HooksTest, HooksMayRemoveHooksWhileRunning) {
  static const char v = 'v', z = 'z';
  ASSERT_NE(AddHook(HOOK_FILTER, RemoveOther, nullptr, 0), nullptr);
  self = AddHook(HOOK_FILTER, RemoveSelf, nullptr, 0);
  victim = AddHook(HOOK_FILTER, Record, const_cast<char*>(&v), 0);
  ASSERT_NE(AddHook(HOOK_FILTER, Record, const_cast<char*>(&z), 0), nullptr);
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 0);
  EXPECT_EQ(trace, "rsz");  // the victim was removed before its turn
  trace.clear();
  EXPECT_EQ(RunHooks(nullptr, HOOK_FILTER), 0);
  EXPECT_EQ(trace, "rz");  // removed hooks are gone for good
}

}  // namespace
}  // namespace ov
