// The loader of the optional desktop libraries, run in a probe process with
// stand-in libraries first on the library path: exactly the two warning
// lines for a missing required function (whose library then counts as
// absent), none for optional or Xrandr functions, and GTK with GLib and
// GObject all or none. The dialogs' libraries (Pango, GTK, GLib, GObject)
// are only read at start-up, warnings included, and loaded when the first
// dialog wants them, the X extensions of shapes and the clipboard watch,
// pointer images, screen modes and the screen saver when first used; ALSA
// is only read (the audio back end loads it when it first plays). The probe
// prints the two flags and which of the ten libraries are open (ALSA,
// Xfixes, Xcursor, XF86VidMode, Pango, Xrandr, XScreenSaver, GTK, GLib,
// GObject) after start-up, after loading the dialogs' libraries and after
// the X extensions' first use; a stand-in announces itself when it is
// loaded.

#include "x11_test_support.h"

namespace ov::test {
namespace {

std::string Probe(const char* stub_folder) {
  const std::string folder = std::string(OVT_STUB_ROOT) + "/" + stub_folder;
  ProgramRun run = RunWithEnvironment(OVT_LIBRARY_PROBE, {}, {{"LD_LIBRARY_PATH", folder.c_str()}});
  EXPECT_EQ(run.status, 0) << stub_folder;
  return run.out;
}

TEST(DesktopLibraries, AMissingRequiredFunctionPrintsItsLineAndTheClosingWarning) {
  EXPECT_EQ(Probe("alsa_missing"),
            "WARNING: Library function snd_pcm_recover not found in alsa_base!\n"
            "WARNING: Could not import all symbols -- Orvella might crash!\n"
            "start-up: gtk 1 xrandr 1 open 0000010000\n"
            "dialogs: gtk 1 xrandr 1 open 0000110111\n"
            "first use: gtk 1 xrandr 1 open 0111111111\n");
}

TEST(DesktopLibraries, GtkWithoutGObjectLeavesGtkAndGlibUnloadedWithoutWarnings) {
  // GTK and GLib are there, but without GObject neither is ever loaded.
  EXPECT_EQ(Probe("gtk_without_gobject"),
            "start-up: gtk 0 xrandr 1 open 0000010000\n"
            "dialogs: gtk 0 xrandr 1 open 0000010000\n"
            "first use: gtk 0 xrandr 1 open 0111011000\n");
}

TEST(DesktopLibraries, OnlyRequiredGtkFunctionsAreWarnedAboutAndGtkWithoutOneCountsAsAbsent) {
  // gtk_dialog_get_content_area is missing too, but it is optional; the
  // missing gtk_entry_new, seen in the file at start-up, rules GTK, GLib
  // and GObject out, and none of them is ever loaded.
  EXPECT_EQ(Probe("gtk_function_missing"),
            "WARNING: Library function gtk_entry_new not found in gtk_base!\n"
            "WARNING: Could not import all symbols -- Orvella might crash!\n"
            "start-up: gtk 0 xrandr 1 open 0000010000\n"
            "dialogs: gtk 0 xrandr 1 open 0000010000\n"
            "first use: gtk 0 xrandr 1 open 0111011000\n");
}

TEST(DesktopLibraries, XrandrIsCompleteOnlyWithAllItsFunctionsAndNeverWarns) {
  EXPECT_EQ(Probe("xrandr_missing"),
            "stub XRANDR\n"
            "start-up: gtk 1 xrandr 0 open 0000010000\n"
            "dialogs: gtk 1 xrandr 0 open 0000110111\n"
            "first use: gtk 1 xrandr 0 open 0111111111\n");
  // GTK needs Xrandr itself: its file is complete, but loading it fails,
  // and the dialogs fall back to the console without a warning.
  EXPECT_EQ(Probe("xrandr_absent"),
            "start-up: gtk 1 xrandr 0 open 0000000000\n"
            "dialogs: gtk 0 xrandr 0 open 0000100000\n"
            "first use: gtk 0 xrandr 0 open 0111101000\n");
}

TEST(DesktopLibraries, GtkStartsWithTheCheckThatReportsAMissingDesktop) {
  ProgramRun run = RunWithEnvironment(OVT_LIBRARY_PROBE, {"init"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\ngtk_init_check 0\n"), std::string::npos) << run.out;
}

TEST(DesktopLibraries, DialogPartsAreFoundWithoutTheGettersOfNewerGtk) {
  ProgramRun run = RunWithEnvironment(OVT_LIBRARY_PROBE, {"members"}, {{"NO_AT_BRIDGE", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\nmembers 1 1 1\n"), std::string::npos) << run.out;
}

TEST(DesktopLibraries, TheDesktopsOwnLibrariesLoadWithoutWarningsTheDialogsOnesWhenFirstWanted) {
  const std::string out = Probe("none");
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_NE(out.find("start-up: gtk 1 xrandr 1 open 0000010000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dialogs: gtk 1 xrandr 1 open 0000110111\n"), std::string::npos) << out;
  EXPECT_NE(out.find("first use: gtk 1 xrandr 1 open 0111111111\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ov::test
