/*
 * Raises errors inside a real virtual machine and checks what is left behind: the code, the abort
 * flag, the function name and the script location. VMRunner calls a lambda as a native function
 * under a protected call, so a raised error returns as a number instead of ending the test. The
 * state examined is global, and the fixture therefore prepares it before each test and clears it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/applet_tables.h"
#include "core/errors.h"
#include "errors_test_support.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"

namespace ov {
namespace {

using namespace ov::test;

class ErrorsInVM : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectRuntimeToVM();
    InstallErrorHooks();
    ResetErrorLocation();
    ErrorLine = -1;
    LastErrorCode = 0;
    VMSetAbortFlag(0);
  }
  // Runs before `vm_` is destroyed, so the machine closes with the hooks already reset. Assigning
  // fresh tables also drops the pointer LocationAndRequester leaves to an entry on its own, by
  // then finished, stack frame.
  void TearDown() override {
    FreeRuntimeAttrs();
    FreeObjectRegistry();
    LoadedApplet() = AppletTables{};
    SetErrorRequester(nullptr);
    ResetErrorLocation();
    ErrorLine = -1;
    VMSetAbortFlag(0);
    VMResetHooks();
  }
  VMRunner vm_;
};

bool g_version_ok = true;
// On refusal it leaves the wanted version as the error text, which the ERR_OLDAPPLET message is
// filled with: 5 and 3 give "5.3".
bool VersionTest(int32_t major, int32_t minor) {
  if (!g_version_ok) SetErrorString((std::to_string(major) + "." + std::to_string(minor)).c_str());
  return g_version_ok;
}

// A maximum of 0 means no arguments when the minimum is 0 too, but no upper limit when the minimum
// is higher. The version is tested after the count.
TEST_F(ErrorsInVM, CheckArgsCountsAndVersion) {
  struct Case {
    int args, min, max, major, minor;
    bool version_ok;
    int32_t code;
  } cases[] = {
      {0, 0, 0, 0, 0, true, 0},
      {1, 0, 0, 0, 0, true, ERR_TOOMANYARGS},
      {10, 2, 0, 0, 0, true, 0},  // max 0 with min > 0: no upper limit
      {1, 2, 0, 0, 0, true, ERR_MISSINGPARAMTR},
      {3, 1, 2, 0, 0, true, ERR_TOOMANYARGS},
      {2, 1, 2, 0, 0, true, 0},
      {2, 1, 2, 5, 3, true, 0},
      {2, 1, 2, 5, 3, false, ERR_OLDAPPLET},
      {0, 1, 2, 5, 3, false, ERR_MISSINGPARAMTR},  // the count first
      {2, 1, 2, 0, 0, false, 0},                   // major 0: no requirement
  };
  LoadedApplet().version_at_least = &VersionTest;
  for (const Case& c : cases) {
    g_version_ok = c.version_ok;
    std::vector<Val> args(static_cast<size_t>(c.args), Num(1));
    // Stays null when CheckArgs raises, since control then leaves the lambda before the
    // assignment. It is compared only when the code is 0.
    VMState* answered = nullptr;
    int32_t code = vm_.Run(args, [&](VMState* L) { answered = CheckArgs(L, c.min, c.max, c.major, c.minor); });
    EXPECT_EQ(code, c.code) << (&c - cases);
    if (code == 0) {
      EXPECT_EQ(answered, vm_.L);
    }
    if (code == ERR_OLDAPPLET) {
      char text[kErrorTextSize];
      EXPECT_STREQ(GetErrorText(code, text, sizeof text),
                   "This functionality is only available to applets compiled by Orvella 5.3 or higher!");
    }
  }
  // Without an applet every version is accepted.
  LoadedApplet().version_at_least = nullptr;
  // `g_version_ok` is still false from the last case, so passing here shows that the version
  // function is not consulted.
  EXPECT_EQ(vm_.Run({}, [](VMState* L) { CheckArgs(L, 0, 0, 99, 0); }), 0);
}

// With exit-on-error set the error is thrown, and the abort flag is raised only outside callbacks
// (depth 0). Without it RaiseError returns 0 and the body runs on.
TEST_F(ErrorsInVM, RaiseErrorFollowsExitOnErrorAndCallbacks) {
  struct Case {
    bool exit_on_error;
    int depth;
    bool thrown;
    bool abort;
  } cases[] = {
      {true, 0, true, true},
      {true, 1, true, false},
      {false, 0, false, false},
      {false, 2, false, false},
  };
  for (const Case& c : cases) {
    // Callback depth adds up, one level for each call in the loop below, so the previous case's
    // attributes must go first.
    FreeRuntimeAttrs();
    SetRuntimeAttrs(nullptr, RTATTR_EXIT_ON_ERROR, c.exit_on_error ? 1 : 0, RTATTR_END);
    for (int i = 0; i < c.depth; ++i) SetRuntimeAttrs(nullptr, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
    VMSetAbortFlag(0);
    LastErrorCode = 0;
    // A stale name and line, set so that the reset checked at the end of the loop can be seen.
    SetCurrentFunctionName("earlier");
    ErrorLine = 5;
    int32_t answer = -1;
    int32_t code = vm_.Run({}, [&](VMState* L) { answer = RaiseError(L, ERR_FINDBRUSH); });
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(LastErrorCode, ERR_FINDBRUSH);
    EXPECT_EQ(code, c.thrown ? ERR_FINDBRUSH : 0);
    EXPECT_EQ(AbortFlag != 0, c.abort);
    if (!c.thrown) {
      EXPECT_EQ(answer, 0);
    }
    if (!c.exit_on_error && c.depth == 0) {
      // The script goes on with the error recorded only in LastErrorCode.
      EXPECT_STREQ(CurrentFunctionName(), "----");
      EXPECT_EQ(ErrorLine, -1);
    }
  }
  VMSetAbortFlag(0);
}

// Has no return statement because VMError does not come back to its caller.
int32_t FailingCommand(VMState* L) { VMError(L, ERR_FINDBRUSH); }

// The global is looked up in lower case, yet the reported name keeps the table's spelling,
// "FailBrush".
TEST_F(ErrorsInVM, FunctionNameComesFromTheCommandTables) {
  static const CommandEntry commands[] = {{"FailBrush", &FailingCommand}, {nullptr, nullptr}};
  ASSERT_EQ(RegisterCommandGroup(commands, "test"), 0);
  VMState* state = vm_.L;
  VMPushValue(state, PSEUDO_GLOBALS);
  RegisterCommands(state, nullptr, commands, 0);
  VMSetTop(state, 0);
  // Called directly rather than through VMRunner, whose trampoline would be the running function
  // and has no entry in the command tables.
  VMPushString(state, "failbrush");
  VMGetTable(state, PSEUDO_GLOBALS);
  int32_t code = VMPCall(state, 0, 0, 0);
  VMSetTop(state, 0);
  EXPECT_EQ(code, ERR_FINDBRUSH);
  EXPECT_STREQ(CurrentFunctionName(), "FailBrush");

  // A native function that no global names leaves the name unknown.
  ResetErrorLocation();
  EXPECT_EQ(vm_.Run({}, [](VMState* L) { VMError(L, ERR_MEM); }), ERR_MEM);
  EXPECT_STREQ(CurrentFunctionName(), "----");
}

TEST_F(ErrorsInVM, LocationAndRequester) {
  SourceFileEntry entry{nullptr, 10, 40, 0, "scripts/game.ovs", ""};
  LoadedApplet().source_files = &entry;
  ErrorLine = 12;
  SetCurrentSourceFile("?");
  SetErrorNumber(4);

  char out[kErrorTextSize];
  // Start values that differ from the expected null and 0, proving that both outputs are written
  // even when no location is given.
  const char* script = "unset";
  int32_t line = -5;
  GetErrorTextAndLocation(vm_.L, ERR_FINDBRUSH, out, &script, &line);
  EXPECT_STREQ(out, "Could not find brush 4!");
  EXPECT_EQ(script, nullptr);  // the location is not known yet
  EXPECT_EQ(line, 0);

  SetRuntimeAttrs(nullptr, RTATTR_SCRIPT_LOCATION, 1, RTATTR_END);
  GetErrorTextAndLocation(vm_.L, ERR_FINDBRUSH, out, &script, &line);
  EXPECT_STREQ(script, "scripts/game.ovs");
  EXPECT_EQ(line, 3);

  // Static because the requester is a plain function pointer: its lambda can capture nothing, but
  // may use a static.
  static std::string seen;
  SetErrorRequester([](VMState*, const char* title, const char* body, const char* buttons, int icon) -> int32_t {
    seen = std::string(title) + "|" + body + "|" + buttons + "|" + std::to_string(icon);
    return 1;
  });
  SetCurrentFunctionName("loadlevel");
  EXPECT_EQ(ShowErrorRequester(vm_.L, out, false, REQICON_ERROR), 1);
  EXPECT_EQ(seen,
            "OrvellaPlayer|Could not find brush 4!\nFile: game.ovs (current line: 3 - In function: loadlevel)|OK|2");
  // Passing true leaves out the file and function line, so the body is the message alone.
  ShowErrorRequester(vm_.L, out, true, REQICON_ERROR);
  EXPECT_EQ(seen, "OrvellaPlayer|Could not find brush 4!|OK|2");

  // Without a requester the text reaches the console.
  SetErrorRequester(nullptr);
  // With the name unknown again, the console text has no "In function" part.
  SetCurrentFunctionName("----");
  testing::internal::CaptureStdout();
  ShowErrorRequester(vm_.L, out, false, REQICON_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Could not find brush 4!\nFile: game.ovs (current line: 3)\n");
}

}  // namespace
}  // namespace ov
