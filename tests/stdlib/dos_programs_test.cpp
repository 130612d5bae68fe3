// Starting programs (a fake program on PATH), temporary files and patches.
#include <chrono>
#include <thread>

#include "core/applet_tables.h"
#include "os/os_timers.h"
#include "dos_test_support.h"

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class DosPrograms : public DosTest {
 protected:
  // The base SetUp must run first, since it creates the directory that Path builds on. The bin
  // folder goes to the front of PATH, so a program placed there is found before an installed one
  // of the same name.
  void SetUp() override {
    DosTest::SetUp();
    fs::create_directory(Path("bin"));
    // Writes its arguments, one per line, into the file named by OV_FAKE_OUT.
    WriteFile(Path("bin/ovfakeprog"), "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$OV_FAKE_OUT.tmp\"\n"
                                      "mv \"$OV_FAKE_OUT.tmp\" \"$OV_FAKE_OUT\"\n");
    chmod(Path("bin/ovfakeprog").c_str(), 0755);
    const char* old = std::getenv("PATH");
    old_path_ = old != nullptr ? old : "";
    setenv("PATH", (Path("bin") + ":" + old_path_).c_str(), 1);
    setenv("OV_FAKE_OUT", Path("args").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("OV_FAKE_OUT");
    DosTest::TearDown();
  }
  // The script writes to a .tmp file and renames it, so once "args" exists it is complete. The
  // wait ends after 500 * 10 ms = 5 seconds; the text is then empty and the caller's comparison
  // fails.
  std::string WaitForArgs() {
    for (int i = 0; i < 500 && !fs::exists(Path("args")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadWhole(Path("args"));
  }
  std::string old_path_;
};

TEST_F(DosPrograms, ExecuteWaitsForTheProgram) {
  ASSERT_EQ(Call("Execute", {std::string("ovfakeprog one two")}), 0);
  // The file is read at once, without WaitForArgs, so this holds only if Execute returned after
  // the program ended.
  EXPECT_EQ(ReadWhole(Path("args")), "one\ntwo\n");
}

TEST_F(DosPrograms, RunStartsWithoutWaiting) {
  ASSERT_EQ(Call("Run", {std::string("ovfakeprog \"a b\" c")}), 0);
  EXPECT_EQ(WaitForArgs(), "a b\nc\n");
}

TEST_F(DosPrograms, QuotedProgramNames) {
  fs::create_directory(Path("with space"));
  fs::copy_file(Path("bin/ovfakeprog"), Path("with space/prog"));
  // The quotes keep the space inside the program name, and the run of spaces before x does not
  // produce empty arguments.
  ASSERT_EQ(Call("Execute", {"\"" + Path("with space/prog") + "\"   x"}), 0);
  EXPECT_EQ(ReadWhole(Path("args")), "x\n");
  EXPECT_EQ(Call("Execute", {std::string("\"unterminated x")}), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("Run", {std::string("")}), ERR_WRONGUSAGE);
}

TEST_F(DosPrograms, DocumentsGoToTheOpenerAsOneArgument) {
  // The copy keeps the execute permission of the original and takes the place of the desktop's
  // opener, so its arguments can be inspected.
  fs::copy_file(Path("bin/ovfakeprog"), Path("bin/xdg-open"));
  const std::string document = Path("my doc; touch hacked $(id).pdf");
  WriteFile(document, "%PDF");
  ASSERT_EQ(Call("Execute", {"\"" + document + "\"", 0.0}), 0);
  // The fake program writes one line per argument. A single line with the whole path shows that
  // the spaces did not split it and that no shell expanded the $(id).
  EXPECT_EQ(ReadWhole(Path("args")), document + "\n");
  EXPECT_FALSE(fs::exists(Path("hacked")));
}

TEST_F(DosPrograms, LinkedProgramIsCopiedOutAndMadeExecutable) {
  const std::string program = ReadWhole(Path("bin/ovfakeprog"));
  WriteFile(Path("holder.bin"), "head" + program);
  LinkedFile linked;
  linked.name = "tool";
  linked.holder = Path("holder.bin");
  // The program starts after the four bytes of "head"; a wrong offset would copy out a file
  // without its #! line at the front.
  linked.offset = 4;
  linked.size = static_cast<int64_t>(program.size());
  // The applet now points at a local variable. Results are therefore collected first and the
  // pointer is cleared before the checks, so it never outlives this function.
  LoadedApplet().linked_files = &linked;
  const int32_t first = Call("Execute", {std::string("tool linked")});
  const std::string args = ReadWhole(Path("args"));
  // Without this, the second check could read the output of the first run.
  fs::remove(Path("args"));
  const int32_t second = Call("Execute", {std::string("tool again")});
  LoadedApplet().linked_files = nullptr;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(args, "linked\n");
  EXPECT_EQ(second, 0);
  EXPECT_EQ(ReadWhole(Path("args")), "again\n");
}

TEST_F(DosPrograms, TemporaryFilesAreUniqueAndGoAtShutdown) {
  ASSERT_EQ(Call("GetTempFileName", {}), 0);
  const std::string first = Text(1);
  ASSERT_EQ(Call("GetTempFileName", {}), 0);
  const std::string second = Text(1);
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(fs::file_size(first), 0u);
  EXPECT_NE(fs::path(first).filename().string().find("orvella."), std::string::npos);

  char linked[kPathBufferSize];
  // The new file takes its extension from the path text, here .sh.
  ASSERT_EQ(AddDosTempFile(":::chunk0:4*dir/tool.sh?/nowhere", linked), 0);
  EXPECT_EQ(fs::path(linked).extension(), ".sh");
  EXPECT_TRUE(fs::exists(linked));
  // An extension that would leave the temporary folder is dropped.
  char hostile[kPathBufferSize];
  ASSERT_EQ(AddDosTempFile(":::chunk0:4*x.\\..\\y?/nowhere", hostile), 0);
  EXPECT_EQ(fs::path(hostile).parent_path(), fs::path(first).parent_path());

  // TearDown calls this again, so it must also cope with having nothing left to free.
  FreeAllDosObjects(L);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(linked));
  EXPECT_FALSE(fs::exists(hostile));
}

TEST_F(DosPrograms, ApplyPatch) {
  struct Case {
    std::string source, patch, expected;
  };
  // Each output byte is source XOR patch: 0F ^ FF = F0. Past the end of the patch, FF is used, so
  // 02 becomes FD. The source alone sets the length, so an empty source gives an empty file. The s
  // suffix keeps the zero bytes in the expected texts.
  const std::vector<Case> cases = {
      {"\x0F\xF0\xAA", "\xFF\x0F\xAA", "\xF0\xFF\x00"s},
      {"\x0F\xF0", "", "\xF0\x0F"},
      {"\x01\x02\x03", "\x01", "\x00\xFD\xFC"s},
      {"", "\x01\x02", ""},
  };
  for (const Case& c : cases) {
    WriteFile(Path("s"), c.source);
    WriteFile(Path("p"), c.patch);
    ASSERT_EQ(Call("OpenFile", {1.0, Path("s")}), 0);
    ASSERT_EQ(Call("OpenFile", {2.0, Path("p")}), 0);
    ASSERT_EQ(Call("OpenFile", {3.0, Path("d"), double(MODE_WRITE)}), 0);
    ASSERT_EQ(Call("ApplyPatch", {1.0, 2.0, 3.0}), 0);
    ASSERT_EQ(Call("CloseFile", {3.0}), 0);
    EXPECT_EQ(ReadWhole(Path("d")), c.expected);
  }
  EXPECT_EQ(Call("ApplyPatch", {1.0, 2.0, 9.0}), ERR_FINDFILE);
}

// One pass of the event loop after every byte; a pass that says stop ends
// the patch with its error.
int g_passes = 0;
// Passes count from 1, so 0 means no pass ever stops.
int g_stop_at = 0;
int CountingPump(VMState*, int flags, int32_t* error) {
  EXPECT_EQ(flags, 2);
  *error = ++g_passes == g_stop_at ? ERR_WRONGUSAGE : 0;
  // The count was already raised in the statement before, so both comparisons see the same pass.
  return g_passes == g_stop_at ? 1 : 0;
}

TEST_F(DosPrograms, ApplyPatchRunsAPassOfTheEventLoopPerByte) {
  // The hooks are global. Only pump_events is replaced, and the saved set is restored at the end
  // so that later tests don't run through CountingPump.
  const OSEventLoopHooks saved = OSGetEventLoopHooks();
  OSEventLoopHooks hooks = saved;
  hooks.pump_events = CountingPump;
  OSSetEventLoopHooks(hooks);
  WriteFile(Path("s"), "abcdefgh");
  WriteFile(Path("p"), "");
  // With 0, all eight bytes are written in eight passes. With 3, the third pass stops the patch
  // after the third byte was written, so three bytes remain in the file.
  for (int stop_at : {0, 3}) {
    g_passes = 0;
    g_stop_at = stop_at;
    ASSERT_EQ(Call("OpenFile", {1.0, Path("s")}), 0);
    ASSERT_EQ(Call("OpenFile", {2.0, Path("p")}), 0);
    ASSERT_EQ(Call("OpenFile", {3.0, Path("d"), double(MODE_WRITE)}), 0);
    EXPECT_EQ(Call("ApplyPatch", {1.0, 2.0, 3.0}), stop_at == 0 ? 0 : ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CloseFile", {3.0}), 0);
    EXPECT_EQ(g_passes, stop_at == 0 ? 8 : 3);
    EXPECT_EQ(ReadWhole(Path("d")).size(), stop_at == 0 ? 8u : 3u);
    Call("CloseFile", {1.0});
    Call("CloseFile", {2.0});
  }
  OSSetEventLoopHooks(saved);
}

}  // namespace
}  // namespace ov::test
