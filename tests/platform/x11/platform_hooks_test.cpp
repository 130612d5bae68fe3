// The platform entry points with small answers: quit options, qualifier
// words, display attributes, the document opener, free memory, message
// ports, and the native back end's refusal of videos.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include "platform/x11/platform_hooks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "platform/x11/native_hooks.h"
#include "platform/x11/x_window.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

namespace fs = std::filesystem;

// The options live in the process and not in a display, so the test depends on the defaults at its
// start and puts them back at its end.
TEST(PlatformHooks, QuitOptionsAreStoredAndAnswered) {
  EXPECT_EQ(GetXDisplayAttr(nullptr, 8), 1u);  // Control+C quits by default
  EXPECT_EQ(GetXDisplayAttr(nullptr, 9), 0u);
  EXPECT_EQ(GetXDisplayAttr(nullptr, 10), 0u);
  SetPlatformOption(nullptr, 8, 0);
  SetPlatformOption(nullptr, 9, 1);
  SetPlatformOption(nullptr, 10, 1);
  SetPlatformOption(nullptr, 11, 1);  // not an option: nothing happens
  EXPECT_EQ(GetXDisplayAttr(nullptr, 8), 0u);
  EXPECT_EQ(GetXDisplayAttr(nullptr, 9), 1u);
  EXPECT_EQ(GetXDisplayAttr(nullptr, 10), 1u);
  // The variable is read directly too, which shows that the 0 stored for option 8 reached it and
  // not just the getter's answer.
  EXPECT_EQ(CtrlCQuit, 0);
  // Back to 1, 0, 0: without this a repeated run in the same process would fail its first
  // expectations.
  SetPlatformOption(nullptr, 8, 1);
  SetPlatformOption(nullptr, 9, 0);
  SetPlatformOption(nullptr, 10, 0);
}

// The display record carries nothing but a back buffer, so the answers can come from that bitmap
// alone. With a width of 5, attribute 13 is 8, the next multiple of 4.
TEST(PlatformHooks, OtherAttributesComeFromTheBitmapBehindTheDisplay) {
  BitmapHandle* back = CreateBitmap(5, 3, 0, nullptr);
  ASSERT_NE(back, nullptr);
  Display display{};
  display.back_buffer = back;
  EXPECT_EQ(GetXDisplayAttr(&display, 21), GetBitmapAttr(back, BMATTR_FORMAT));
  EXPECT_EQ(GetXDisplayAttr(&display, 13), 8u);  // rows hold the width rounded up to 4
  EXPECT_EQ(GetXDisplayAttr(&display, 23), GetBitmapAttr(back, BMATTR_PIXELS));
  EXPECT_EQ(GetXDisplayAttr(&display, 0), 0u);
  DeleteBitmap(back);
}

// Bit 31 is set in every answer, even with no key held or no display. Each held modifier adds its
// own bit: both shift keys add 0x10000 and 0x20000, which gives 0x80030000.
TEST(PlatformHooks, QualifiersFollowTheModifierStatesOfTheWindow) {
  X11Window window{};
  Display display{};
  display.platform_window = &window;
  EXPECT_EQ(GetXQualifiers(&display), 0x80000000u);
  window.modifier_states[MOD_LEFT_SHIFT] = 1;
  window.modifier_states[MOD_RIGHT_SHIFT] = 1;
  EXPECT_EQ(GetXQualifiers(&display), 0x80030000u);
  window = X11Window{};
  struct Case {
    ModifierState state;
    uint32_t bit;
  } cases[] = {{MOD_LEFT_ALT, 0x40000},     {MOD_RIGHT_ALT, 0x80000},      {MOD_LEFT_SUPER, 0x100000},
               {MOD_RIGHT_SUPER, 0x200000}, {MOD_LEFT_CONTROL, 0x400000}, {MOD_RIGHT_CONTROL, 0x800000}};
  for (const Case& c : cases) {
    // A fresh window for each case keeps the previous modifier's bit out of the answer.
    window = X11Window{};
    window.modifier_states[c.state] = 1;
    EXPECT_EQ(GetXQualifiers(&display), 0x80000000u | c.bit) << c.state;
  }
  EXPECT_EQ(GetXQualifiers(nullptr), 0x80000000u);
}

// Gives each test a new folder under /tmp and removes it with its contents afterwards, so files of
// parallel or earlier runs cannot meet.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/platform_hooks.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TempFolder, FreeMemoryIsTheMemFreeLine) {
  // The streams are temporaries, closed at the end of their statements, so both files are complete
  // before they are read. Spaces and a tab before the number must be skipped, and the MemAvailable
  // line must not be taken for MemFree.
  std::ofstream(dir_ / "with") << "MemTotal:       16000000 kB\nMemFree:     \t  1234567 kB\nMemAvailable: 5 kB\n";
  std::ofstream(dir_ / "without") << "MemTotal:       16000000 kB\nMemAvailable: 5 kB\n";
  EXPECT_EQ(GetFreeMemoryFrom((dir_ / "with").c_str()), 1234567);
  EXPECT_EQ(GetFreeMemoryFrom((dir_ / "without").c_str()), 0);
  EXPECT_EQ(GetFreeMemoryFrom((dir_ / "missing").c_str()), 0);
  EXPECT_GT(GetFreeMemory(), 0);
}

// The text holds a space and a semicolon followed by a touch command. A shell would split it and
// create the trap file; passed as one argument it is recorded as a single bracketed line.
TEST_F(TempFolder, TheDocumentOpenerGetsTheTextAsOneArgumentWithoutAShell) {
  // A stand-in opener first on the path records what it was given.
  const fs::path opener = dir_ / "xdg-open";
  const fs::path record = dir_ / "arguments";
  std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " << record.string() << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  // Copied into a string, since setenv may invalidate the pointer that getenv returned.
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (dir_.string() + ":" + old_path).c_str(), 1);
  const fs::path trap = dir_ / "made_by_a_shell";
  EXPECT_EQ(OpenURLExternal(("http://x/a b;touch " + trap.string()).c_str()), 0);
  setenv("PATH", old_path.c_str(), 1);
  // The record is read straight after the call, so the test relies on the opener having finished
  // by the time the call returns.
  std::ifstream in(record);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "[http://x/a b;touch " + trap.string() + "]\n");
  EXPECT_FALSE(fs::exists(trap));
}

TEST(PlatformHooks, MessagePortsDoNotExist) {
  EXPECT_EQ(CreateXPort("port"), ERR_CREATEPORT);
  EXPECT_EQ(SendPortMessage("REXX", "quit"), ERR_FINDPORT);
  char text[512];
  // The port name in the message was not passed to GetErrorText: the failed call before it left it
  // behind, so the text has to be fetched before another error replaces it.
  EXPECT_STREQ(GetErrorText(ERR_FINDPORT, text, sizeof text), "Port \"REXX\" could not be found!");
  EXPECT_EQ(GetPortMessage(), 0);
}

TEST(NativeHooks, AVideoTheBackEndCannotOpenIsNamedInTheMessage) {
  EXPECT_EQ(NativeOpenVideo("clip.mpg", nullptr), ERR_LOADVIDEO);
  char text[512];
  EXPECT_STREQ(GetErrorText(ERR_LOADVIDEO, text, sizeof text), "File \"clip.mpg\" not recognized as a video stream!");
}

}  // namespace
}  // namespace ov::test
