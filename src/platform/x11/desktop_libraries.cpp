#include "platform/x11/desktop_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <iterator>

#include "platform/x11/alsa_library.h"
#include "platform/x11/gtk_library.h"
#include "platform/x11/x_extension_library.h"

namespace ov {

DesktopLibrary DesktopLibraries[DESKTOP_LIBRARY_COUNT] = {
    {"libasound.so.2", "alsa_base", nullptr},
    {"libXfixes.so.3", "xfixes_base", nullptr},
    {"libXcursor.so.1", "xcursor_base", nullptr},
    {"libXxf86vm.so.1", "xvidmode_base", nullptr},
    {"libpango-1.0.so.0", "pango_base", nullptr},
    {"libXrandr.so.2", nullptr, nullptr},
    {"libXss.so.1", "xscrnsaver_base", nullptr},
    {"libgtk-x11-2.0.so.0", "gtk_base", nullptr},
    {"libglib-2.0.so.0", "glib_base", nullptr},
    {"libgobject-2.0.so.0", "gobject_base", nullptr},
};

int32_t GtkAvailable = 0;
int32_t XrandrComplete = 0;

#define OV_DEFINE_LIBRARY_SLOT(result, name, parameters, kind) name##_function* name = nullptr;
OV_GTK_FUNCTIONS(OV_DEFINE_LIBRARY_SLOT)
OV_GLIB_FUNCTIONS(OV_DEFINE_LIBRARY_SLOT)
OV_GOBJECT_FUNCTIONS(OV_DEFINE_LIBRARY_SLOT)
OV_PANGO_FUNCTIONS(OV_DEFINE_LIBRARY_SLOT)
OV_ALSA_FUNCTIONS(OV_DEFINE_LIBRARY_SLOT)

#define OV_DEFINE_X_SLOT(name, kind) decltype(&::name) name = nullptr;
OV_XFIXES_FUNCTIONS(OV_DEFINE_X_SLOT)
OV_XCURSOR_FUNCTIONS(OV_DEFINE_X_SLOT)
OV_XF86VIDMODE_FUNCTIONS(OV_DEFINE_X_SLOT)
OV_XSCREENSAVER_FUNCTIONS(OV_DEFINE_X_SLOT)
OV_XRANDR_FUNCTIONS(OV_DEFINE_X_SLOT)

namespace {

enum SlotKind { REQUIRED, OPTIONAL };

struct SlotEntry {
  const char* name;
  void** slot;
  SlotKind kind;
};

#define OV_LIBRARY_ENTRY(result, name, parameters, kind) {#name, reinterpret_cast<void**>(&name), kind},
#define OV_X_ENTRY(name, kind) {#name, reinterpret_cast<void**>(&name), kind},

const SlotEntry kGtkSlots[] = {OV_GTK_FUNCTIONS(OV_LIBRARY_ENTRY)};
const SlotEntry kGlibSlots[] = {OV_GLIB_FUNCTIONS(OV_LIBRARY_ENTRY)};
const SlotEntry kGobjectSlots[] = {OV_GOBJECT_FUNCTIONS(OV_LIBRARY_ENTRY)};
const SlotEntry kPangoSlots[] = {OV_PANGO_FUNCTIONS(OV_LIBRARY_ENTRY)};
const SlotEntry kAlsaSlots[] = {OV_ALSA_FUNCTIONS(OV_LIBRARY_ENTRY)};
const SlotEntry kXfixesSlots[] = {OV_XFIXES_FUNCTIONS(OV_X_ENTRY)};
const SlotEntry kXcursorSlots[] = {OV_XCURSOR_FUNCTIONS(OV_X_ENTRY)};
const SlotEntry kVidModeSlots[] = {OV_XF86VIDMODE_FUNCTIONS(OV_X_ENTRY)};
const SlotEntry kScreenSaverSlots[] = {OV_XSCREENSAVER_FUNCTIONS(OV_X_ENTRY)};
const SlotEntry kXrandrSlots[] = {OV_XRANDR_FUNCTIONS(OV_X_ENTRY)};

struct LibrarySlots {
  DesktopLibraryIndex library;
  const SlotEntry* begin;
  const SlotEntry* end;
};

// The order in which functions are looked up (Xrandr follows on its own).
const LibrarySlots kLookupOrder[] = {
    {LIB_GTK, std::begin(kGtkSlots), std::end(kGtkSlots)},
    {LIB_GLIB, std::begin(kGlibSlots), std::end(kGlibSlots)},
    {LIB_GOBJECT, std::begin(kGobjectSlots), std::end(kGobjectSlots)},
    {LIB_PANGO, std::begin(kPangoSlots), std::end(kPangoSlots)},
    {LIB_ALSA, std::begin(kAlsaSlots), std::end(kAlsaSlots)},
    {LIB_XFIXES, std::begin(kXfixesSlots), std::end(kXfixesSlots)},
    {LIB_XCURSOR, std::begin(kXcursorSlots), std::end(kXcursorSlots)},
    {LIB_XF86VIDMODE, std::begin(kVidModeSlots), std::end(kVidModeSlots)},
    {LIB_XSCREENSAVER, std::begin(kScreenSaverSlots), std::end(kScreenSaverSlots)},
};

}  // namespace

void LoadSystemLibraries() {
  // Closing must not unmap a library: GLib and GTK leave type registrations
  // and handlers behind that would point into unmapped code at exit.
  for (DesktopLibrary& library : DesktopLibraries) library.handle = dlopen(library.file_name, RTLD_LAZY | RTLD_NODELETE);

  // The dialogs need all three; a partial set would leave them half usable.
  const DesktopLibraryIndex gtk_set[] = {LIB_GTK, LIB_GLIB, LIB_GOBJECT};
  bool all = true;
  for (DesktopLibraryIndex index : gtk_set) all = all && DesktopLibraryLoaded(index);
  if (all) {
    GtkAvailable = 1;
  } else {
    for (DesktopLibraryIndex index : gtk_set) {
      if (DesktopLibraries[index].handle != nullptr) dlclose(DesktopLibraries[index].handle);
      DesktopLibraries[index].handle = nullptr;
    }
  }

  bool missing = false;
  bool incomplete[DESKTOP_LIBRARY_COUNT] = {};
  for (const LibrarySlots& set : kLookupOrder) {
    const DesktopLibrary& library = DesktopLibraries[set.library];
    if (library.handle == nullptr) continue;
    for (const SlotEntry* entry = set.begin; entry != set.end; ++entry) {
      *entry->slot = dlsym(library.handle, entry->name);
      if (*entry->slot == nullptr && entry->kind == REQUIRED) {
        std::printf("WARNING: Library function %s not found in %s!\n", entry->name, library.base_name);
        missing = true;
        incomplete[set.library] = true;
      }
    }
  }
  // A library without all the functions its feature calls counts as absent,
  // so that the feature takes its fallback instead of calling an empty
  // slot; for the dialogs that holds for the three libraries together.
  if (incomplete[LIB_GTK] || incomplete[LIB_GLIB] || incomplete[LIB_GOBJECT]) {
    for (DesktopLibraryIndex index : gtk_set) incomplete[index] = DesktopLibraryLoaded(index);
    GtkAvailable = 0;
  }
  for (const LibrarySlots& set : kLookupOrder) {
    if (!incomplete[set.library]) continue;
    for (const SlotEntry* entry = set.begin; entry != set.end; ++entry) *entry->slot = nullptr;
    dlclose(DesktopLibraries[set.library].handle);
    DesktopLibraries[set.library].handle = nullptr;
  }

  XrandrComplete = DesktopLibraryLoaded(LIB_XRANDR) ? 1 : 0;
  if (XrandrComplete) {
    for (const SlotEntry& entry : kXrandrSlots) {
      *entry.slot = dlsym(DesktopLibraries[LIB_XRANDR].handle, entry.name);
      if (*entry.slot == nullptr) XrandrComplete = 0;
    }
  }

  if (missing) std::printf("WARNING: Could not import all symbols -- Orvella might crash!\n");
  std::fflush(stdout);
}

void CloseSystemLibraries() {
  for (DesktopLibrary& library : DesktopLibraries) {
    if (library.handle != nullptr) dlclose(library.handle);
  }
}

GType GtkDialogType() { return gtk_dialog_get_type(); }
GType GtkWindowType() { return gtk_window_get_type(); }
GType GtkLabelType() { return gtk_label_get_type(); }
GType GtkMiscType() { return gtk_misc_get_type(); }
GType GtkEntryType() { return gtk_entry_get_type(); }
GType GtkFileChooserType() { return gtk_file_chooser_get_type(); }
GType GtkBoxType() { return gtk_box_get_type(); }
GType GtkContainerType() { return gtk_container_get_type(); }
GType GtkEditableType() { return gtk_editable_get_type(); }
GType GdkDrawableType() { return gdk_drawable_get_type(); }
GType GdkWindowObjectType() { return gdk_window_object_get_type(); }
GType GtkWidgetType() { return gtk_widget_get_type(); }
GType GtkColorSelectionDialogType() { return gtk_color_selection_dialog_get_type(); }
GType GtkColorSelectionType() { return gtk_color_selection_get_type(); }
GType GtkScrolledWindowType() { return gtk_scrolled_window_get_type(); }
GType GtkTreeViewType() { return gtk_tree_view_get_type(); }
GType GtkTreeModelType() { return gtk_tree_model_get_type(); }
GType GtkListStoreType() { return gtk_list_store_get_type(); }
GType GtkFontSelectionDialogType() { return gtk_font_selection_dialog_get_type(); }

}  // namespace ov
