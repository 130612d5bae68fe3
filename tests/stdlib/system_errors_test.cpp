// Error control, the script's error handler, debug prompts and program
// information of the system group.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/player_records.h"
#include "system_test_support.h"

namespace ov::test {
namespace {

// Adds nothing to the shared fixture but a suite name of its own. The tests hand Call a function
// that pushes the arguments and returns their number, then read the results from the stack. Much
// of what they switch, such as the abort flag, the line hook and the system services, lives
// outside the VM state, so a test that changes it has to think of the next one.
class SystemErrorsTest : public SystemGroupTest {};

// A temporary file holding `text`, for the console input.
std::FILE* InputOf(const std::string& text) {
  // The file vanishes when the caller closes it. Rewinding is needed both to read from the start
  // and because C demands a repositioning between writing and reading one stream.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

TEST_F(SystemErrorsTest, DebugPromptReadsLinesAndEndsEmpty) {
  // The first line ends in CR LF and the second in nothing. Neither ending may show up in the
  // answer, and prompts after the end of the input answer an empty text with code 0, however often
  // they are repeated.
  std::FILE* input = InputOf("first line\r\nsecond");
  SetSystemConsoleInput(input);
  struct Case {
    const char* prompt;
    const char* answer;
  } cases[] = {{"", "first line"}, {"? ", "second"}, {"", ""}, {"", ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(Call("DebugPrompt", [&] { VMPushString(L, c.prompt); return 1; }), 0);
    EXPECT_EQ(StringAt(-1), c.answer);
  }
  std::fclose(input);
}

TEST_F(SystemErrorsTest, DebugPrintJoinsTextsAndKeepsPercentSigns) {
  // Text still in the buffer would otherwise be written during the capture and end up in the
  // compared output.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Call("DebugPrint", [&] {
              VMPushString(L, "100%s %d");
              VMPushNumber(L, 2.5);
              VMPushNil(L);
              return 3;
            }),
            0);
  std::fflush(stdout);
  // The first argument is printed as it is, not used as a format. Items are joined by one space,
  // and nil appears as "Nil".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s %d 2.5 Nil\n");
  EXPECT_EQ(Call("DebugPrint"), ERR_MISSINGPARAMTR);
}

// The handler receives code, message, function name and line, and an error
// it raises itself comes back as the command's error.
int32_t g_code = 0;
// Kept at file scope because the handler is a plain function and cannot capture anything from the
// test.
std::string g_message;
int32_t RecordingHandler(VMState* L) {
  g_code = static_cast<int32_t>(VMToNumber(L, 1));
  g_message = VMToString(L, 2);
  EXPECT_EQ(VMGetType(L, 3), VT_STRING);
  EXPECT_EQ(VMGetType(L, 4), VT_NUMBER);
  return 0;
}
// A command's nonzero return value is its error code, so this handler fails with ERR_MEM.
int32_t FailingHandler(VMState*) { return ERR_MEM; }

// The steps build on each other: a handler is refused while ExitOnError is off, accepted once it
// is on, then replaced, and finally removed so that ExitOnError can be switched again.
TEST_F(SystemErrorsTest, RaiseOnErrorAndExitOnErrorExcludeEachOther) {
  EXPECT_EQ(Call("ExitOnError", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_FALSE(GetExitOnError());
  // No handler is installed yet, so this refusal comes back as the command's own code.
  EXPECT_EQ(Call("RaiseOnError", [&] { VMPushCFunction(L, RecordingHandler); return 1; }), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("ExitOnError", [&] { VMPushNumber(L, 1); return 1; }), 0);
  ASSERT_EQ(Call("RaiseOnError", [&] { VMPushCFunction(L, RecordingHandler); return 1; }), 0);
  ASSERT_NE(VMHooks().errorHandler, nullptr);

  // The handler takes the error: the command answers nothing.
  EXPECT_EQ(Call("Error", [&] { VMPushString(L, "boom"); return 1; }), 0);
  EXPECT_EQ(g_code, ERR_ERRORCALLED);
  EXPECT_EQ(g_message, "boom");
  EXPECT_EQ(Call("Assert", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_EQ(g_code, ERR_ASSERTFAILED);
  EXPECT_EQ(g_message, "Assertion failed!");
  // While a handler is installed ExitOnError cannot be turned off: the
  // refusal goes to the handler too.
  EXPECT_EQ(Call("ExitOnError", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_EQ(g_code, ERR_WRONGUSAGE);
  EXPECT_TRUE(GetExitOnError());

  // The new handler replaces the recording one without a removal in between.
  ASSERT_EQ(Call("RaiseOnError", [&] { VMPushCFunction(L, FailingHandler); return 1; }), 0);
  EXPECT_EQ(Call("Assert", [&] { VMPushNil(L); return 1; }), ERR_MEM);

  // The number 0 in place of a function removes the handler, and the hook goes back to null.
  ASSERT_EQ(Call("RaiseOnError", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_EQ(VMHooks().errorHandler, nullptr);
  EXPECT_EQ(Call("ExitOnError", [&] { VMPushNumber(L, 0); return 1; }), 0);
  // Leaves ExitOnError switched on, the state that RaiseOnError asks for.
  EXPECT_EQ(Call("ExitOnError", [&] { VMPushNumber(L, 1); return 1; }), 0);
}

TEST_F(SystemErrorsTest, EndAbortsWithoutReport) {
  EXPECT_EQ(Call("End"), ERR_USERABORT);
  EXPECT_EQ(AbortFlag, 1);
  // The flag is global and would stay raised for whatever runs next in this process.
  VMSetAbortFlag(0);
}

TEST_F(SystemErrorsTest, SwitchesAndConstants) {
  EXPECT_EQ(SingleMusicFlag, 1);
  ASSERT_EQ(Call("LegacyControl", [&] { VMPushString(L, "SingleMusic"); VMPushNumber(L, 0); return 2; }), 0);
  EXPECT_EQ(SingleMusicFlag, 0);
  // An unknown name is reported as an error, and the name itself can be fetched as the error's
  // argument text.
  EXPECT_EQ(Call("LegacyControl", [&] { VMPushString(L, "other"); VMPushNumber(L, 0); return 2; }), ERR_UNKNOWNTAG);
  EXPECT_STREQ(GetErrorArgumentText(), "other");
  // The flag has the opposite sense of the command names: 1 means that the hook is off.
  ASSERT_EQ(Call("DisableLineHook"), 0);
  EXPECT_EQ(LineHookDisabled, 1);
  ASSERT_EQ(Call("EnableLineHook"), 0);
  EXPECT_EQ(LineHookDisabled, 0);

  // A null text marks a constant that is compared as a number; where text is set, number is not
  // looked at.
  struct Case {
    const char* name;
    const char* text;
    double number;
  } cases[] = {
      {"#TICKS", nullptr, 2},         {"#REQ_HIDEICONS", nullptr, 65536}, {"#AMIGAICON_NONE", "::none", 0},
      {"#ERR_NONE", nullptr, 0},      {"#ERR_NOTRANSPARENCY", nullptr, 1574},
      {"#LANGUAGE_RUSSIAN", nullptr, 17}, {"#COUNTRY_UKRAINE", nullptr, 37},
      {"#FILETYPEFLAGS_FPS", nullptr, 8}, {"#WORD", nullptr, 6},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call("GetConstant", [&] { VMPushString(L, c.name); return 1; }), 0) << c.name;
    if (c.text) {
      EXPECT_EQ(StringAt(-1), c.text);
    } else {
      EXPECT_EQ(NumberAt(-1), c.number) << c.name;
    }
  }
  ASSERT_EQ(Call("GetConstant", [&] { VMPushString(L, "#ORVELLA"); return 1; }), 0);
  EXPECT_EQ(StringAt(-1), std::string(45, 'x'));
  EXPECT_EQ(Call("GetConstant", [&] { VMPushString(L, "#NO_SUCH_NAME"); return 1; }), ERR_FINDCST);
}

TEST_F(SystemErrorsTest, VersionTellsTheTruthAboutThisHost) {
  ASSERT_EQ(Call("GetVersion"), 0);
  auto field = [&](const char* key) { return Field(1, key); };
  EXPECT_EQ(field("application"), "OrvellaPlayer");
  EXPECT_EQ(field("version"), "6.0");
  EXPECT_EQ(field("version_date"), "14.02.15");
  EXPECT_EQ(field("platform"), "Linux");
  // Worked out from the build's own byte order, so the check holds on either kind of machine.
  EXPECT_EQ(field("bigendian"), std::endian::native == std::endian::big ? "1" : "0");
#if defined(__x86_64__)
  EXPECT_EQ(field("cpu"), "x86_64");
#endif
  VMPushString(L, "plugins");
  VMRawGet(L, 1);
  EXPECT_EQ(VMGetType(L, -1), VT_TABLE);
}

// By default the information comes from the start-up's records.
TEST_F(SystemErrorsTest, ProgramInformationFromTheRecords) {
  // Without records the commands still succeed, with no arguments and an empty title.
  ASSERT_EQ(Call("GetCommandLine"), 0);
  EXPECT_EQ(NumberAt(2), 0);
  ASSERT_EQ(Call("GetApplicationInfo"), 0);
  VMPushString(L, "title");
  VMRawGet(L, 1);
  EXPECT_EQ(StringAt(-1), "");

  PlayerConfig config;
  std::snprintf(config.applet_path, sizeof config.applet_path, "/a/b.ova");
  std::snprintf(config.player_path, sizeof config.player_path, "/bin/orvella");
  config.user_arguments.push_back({"level", true, "3"});
  config.user_arguments.push_back({"fast", false, ""});
  AppletInfo info;
  info.title = "Demo";
  // The registry keeps bare pointers to locals of this test. They are set back to null at the end,
  // before config and info go out of scope.
  SetRegistryPointer(L, "clargs", &config);
  SetRegistryPointer(L, "applet", &info);
  ASSERT_EQ(Call("GetProgramInfo"), 0);
  EXPECT_EQ(NumberAt(1), 1);
  EXPECT_EQ(StringAt(2), "/a/b.ova");
  EXPECT_EQ(StringAt(3), "/bin/orvella");
  ASSERT_EQ(Call("GetCommandLine"), 0);
  EXPECT_EQ(NumberAt(2), 2);
  // The arguments are counted from 0, so this is "level" with its value "3".
  VMRawGetI(L, 1, 0);
  VMPushString(L, "param");
  VMRawGet(L, -2);
  EXPECT_EQ(StringAt(-1), "3");
  ASSERT_EQ(Call("GetApplicationInfo"), 0);
  VMPushString(L, "title");
  VMRawGet(L, 1);
  EXPECT_EQ(StringAt(-1), "Demo");
  SetRegistryPointer(L, "clargs", nullptr);
  SetRegistryPointer(L, "applet", nullptr);
}

// The start-up may answer for itself.
TEST_F(SystemErrorsTest, ProgramInformationAndCommandLine) {
  // The braces set every service to null or zero, so only the two assigned below are provided.
  SystemServices s{};
  s.program_info = [](VMState*, int32_t* type, const char** applet, const char** player, const char** given) {
    *type = 1;
    *applet = "/apps/demo.ova";
    *player = "/usr/bin/orvella";
    *given = "demo.ova";
  };
  // Answers the total of 2 whichever argument is asked for. The arrays are static so that the
  // pointers handed out stay valid after the return.
  s.user_argument = [](VMState*, int32_t i, const char** name, const char** value) -> int32_t {
    static const char* names[] = {"speed", "fast"};
    static const char* values[] = {"3", ""};
    *name = names[i];
    *value = values[i];
    return 2;
  };
  InstallSystemServices(s);
  ASSERT_EQ(Call("GetProgramInfo"), 0);
  ASSERT_EQ(VMGetTop(L), 3);
  EXPECT_EQ(NumberAt(1), 1);
  EXPECT_EQ(StringAt(2), "/apps/demo.ova");
  EXPECT_EQ(StringAt(3), "/usr/bin/orvella");
  // This command answers the path as it was given, not the full applet path of GetProgramInfo.
  ASSERT_EQ(Call("GetFileArgument"), 0);
  EXPECT_EQ(StringAt(1), "demo.ova");
  ASSERT_EQ(Call("GetCommandLine"), 0);
  ASSERT_EQ(VMGetTop(L), 3);
  EXPECT_EQ(NumberAt(2), 2);
  EXPECT_EQ(NumberAt(3), 1);
  VMRawGetI(L, 1, 1);
  VMPushString(L, "arg");
  VMRawGet(L, -2);
  EXPECT_EQ(StringAt(-1), "fast");
  VMPushString(L, "param");
  // The entry is one place deeper than in the lookup before, because the text "fast" still lies on
  // top of it.
  VMRawGet(L, -3);
  EXPECT_EQ(StringAt(-1), "");

  EXPECT_EQ(Call("GetMemoryInfo", [&] { VMPushNumber(L, 2); return 1; }), ERR_WRONGUSAGE);
  // The figure comes from the platform's service; without one it is unknown.
  ASSERT_EQ(Call("GetMemoryInfo", [&] { VMPushNumber(L, 1); return 1; }), 0);
  EXPECT_EQ(NumberAt(-1), 0);
  // Starts from the installed services, so that adding free_memory keeps the other two.
  SystemServices services = GetSystemServices();
  services.free_memory = [] { return int64_t{4321}; };
  InstallSystemServices(services);
  ASSERT_EQ(Call("GetMemoryInfo", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_EQ(NumberAt(-1), 4321);
  // The services outlive the VM state, so the defaults are put back for later tests.
  InstallSystemServices(DefaultSystemServices());
}

}  // namespace
}  // namespace ov::test
