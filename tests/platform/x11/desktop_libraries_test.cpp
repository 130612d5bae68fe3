// The loader of the optional desktop libraries, run in a probe process with
// stand-in libraries first on the library path: exactly the two warning
// lines for a missing required function (whose library then counts as
// absent), none for optional or Xrandr functions, and GTK with GLib and
// GObject all or none. The probe prints the
// two flags and which of the ten libraries stay open (ALSA, Xfixes,
// Xcursor, XF86VidMode, Pango, Xrandr, XScreenSaver, GTK, GLib, GObject);
// a stand-in announces itself when it is loaded.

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
            "stub ALSA\n"
            "WARNING: Library function snd_pcm_recover not found in alsa_base!\n"
            "WARNING: Could not import all symbols -- Orvella might crash!\n"
            "gtk 1 xrandr 1 open 0111111111\n");
}

TEST(DesktopLibraries, GtkWithoutGObjectClosesGtkAndGlibAgainWithoutWarnings) {
  // GTK and GLib came, but without GObject neither stays.
  EXPECT_EQ(Probe("gtk_without_gobject"),
            "stub GTK\n"
            "stub GLIB\n"
            "gtk 0 xrandr 1 open 1111011000\n");
}

TEST(DesktopLibraries, OnlyRequiredGtkFunctionsAreWarnedAboutAndGtkWithoutOneCountsAsAbsent) {
  // gtk_dialog_get_content_area is missing too, but it is optional; the
  // missing gtk_entry_new closes GTK, GLib and GObject again.
  EXPECT_EQ(Probe("gtk_function_missing"),
            "stub GTK\n"
            "stub GLIB\n"
            "stub GOBJECT\n"
            "WARNING: Library function gtk_entry_new not found in gtk_base!\n"
            "WARNING: Could not import all symbols -- Orvella might crash!\n"
            "gtk 0 xrandr 1 open 1111011000\n");
}

TEST(DesktopLibraries, XrandrIsCompleteOnlyWithAllItsFunctionsAndNeverWarns) {
  EXPECT_EQ(Probe("xrandr_missing"), "stub XRANDR\ngtk 1 xrandr 0 open 1111111111\n");
  // GTK needs Xrandr itself, so only the Xrandr flag is certain here.
  const std::string absent = Probe("xrandr_absent");
  EXPECT_EQ(absent.substr(0, 26), "gtk 0 xrandr 0 open 111110") << absent;
  EXPECT_EQ(absent.find("WARNING"), std::string::npos) << absent;
}

TEST(DesktopLibraries, GtkStartsWithTheCheckThatReportsAMissingDesktop) {
  ProgramRun run = RunWithEnvironment(OVT_LIBRARY_PROBE, {"init"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("gtk_init_check 0\n", 0), 0u) << run.out;
}

TEST(DesktopLibraries, DialogPartsAreFoundWithoutTheGettersOfNewerGtk) {
  ProgramRun run = RunWithEnvironment(OVT_LIBRARY_PROBE, {"members"}, {{"NO_AT_BRIDGE", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("members 1 1 1\n", 0), 0u) << run.out;
}

TEST(DesktopLibraries, TheDesktopsOwnLibrariesLoadWithoutWarnings) {
  const std::string out = Probe("none");
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

}  // namespace
}  // namespace ov::test
