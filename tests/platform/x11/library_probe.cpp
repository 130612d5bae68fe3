// Loads the optional desktop libraries as the player does and reports what
// it found, after whatever the loader printed: once as start-up leaves
// them, once more after the first dialog would have loaded the dialogs'
// libraries, and once more after the X extensions' first use. The tests
// run it with stand-in libraries first on the library path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/x11/desktop_libraries.h"
#include "platform/x11/gtk_dialogs.h"
#include "platform/x11/gtk_library.h"

namespace {

// Whether the parts of a dialog found through the records' members are the
// ones GTK's getters give (1 each), for a library without the getters.
void CompareMembersWithGetters() {
  using namespace ov;
  GtkWidget* dialog = gtk_dialog_new();
  GtkWidget* colour = gtk_color_selection_dialog_new("colour");
  GtkWidget* content = DialogContentArea(dialog);
  GtkWidget* action = DialogActionArea(dialog);
  GtkWidget* selection = ColorSelectionOfDialog(colour);
  const auto saved_content = gtk_dialog_get_content_area;
  const auto saved_action = gtk_dialog_get_action_area;
  const auto saved_selection = gtk_color_selection_dialog_get_color_selection;
  gtk_dialog_get_content_area = nullptr;
  gtk_dialog_get_action_area = nullptr;
  gtk_color_selection_dialog_get_color_selection = nullptr;
  std::printf("members %d %d %d\n", content != nullptr && DialogContentArea(dialog) == content,
              action != nullptr && DialogActionArea(dialog) == action,
              selection != nullptr && ColorSelectionOfDialog(colour) == selection);
  gtk_dialog_get_content_area = saved_content;
  gtk_dialog_get_action_area = saved_action;
  gtk_color_selection_dialog_get_color_selection = saved_selection;
  gtk_widget_destroy(dialog);
  gtk_widget_destroy(colour);
}

void PrintLibraries(const char* when) {
  // The two flags and which of the ten libraries are open, in load order:
  // ALSA, Xfixes, Xcursor, XF86VidMode, Pango, Xrandr, XScreenSaver, GTK,
  // GLib, GObject.
  std::printf("%s: gtk %d xrandr %d open ", when, ov::GtkAvailable, ov::XrandrComplete);
  for (const ov::DesktopLibrary& library : ov::DesktopLibraries) std::printf("%d", library.handle != nullptr);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ov::LoadSystemLibraries();
  PrintLibraries("start-up");
  ov::OpenDialogLibraries();
  if (argc > 1 && std::strcmp(argv[1], "init") == 0) {
    // GTK started without a reachable desktop reports it and the program
    // goes on.
    unsetenv("DISPLAY");
    std::printf("gtk_init_check %d\n", ov::GtkAvailable ? ov::gtk_init_check(&argc, &argv) : -1);
  } else if (argc > 1 && std::strcmp(argv[1], "members") == 0) {
    if (ov::GtkAvailable && ov::gtk_init_check(&argc, &argv)) CompareMembersWithGetters();
  }
  PrintLibraries("dialogs");
  // The X extensions the first window does without before it maps load when
  // first used.
  for (const ov::DesktopLibraryIndex index :
       {ov::LIB_XFIXES, ov::LIB_XCURSOR, ov::LIB_XF86VIDMODE, ov::LIB_XSCREENSAVER}) {
    ov::DesktopLibraryReady(index);
  }
  PrintLibraries("first use");
  ov::CloseSystemLibraries();
  return 0;
}
