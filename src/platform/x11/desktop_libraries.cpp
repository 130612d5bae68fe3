#include "platform/x11/desktop_libraries.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/alsa_library.h"
#include "platform/x11/gtk_library.h"
#include "platform/x11/library_file.h"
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

// The dialogs' libraries cost more to load than the whole start-up besides
// (GTK brings some fifty more objects), the X extensions of pointer images,
// screen modes and the screen saver are not needed for the first window,
// and Xfixes (shapes, the clipboard watch) not before it maps: each of them
// that its file shows complete is loaded when first wanted instead. ALSA is
// loaded by the audio back end itself when sound is first played: start-up
// only reads its file for the warnings.
bool DeferredLibrary(DesktopLibraryIndex index) {
  switch (index) {
    case LIB_GTK:
    case LIB_GLIB:
    case LIB_GOBJECT:
    case LIB_PANGO:
    case LIB_ALSA:
    case LIB_XFIXES:
    case LIB_XCURSOR:
    case LIB_XF86VIDMODE:
    case LIB_XSCREENSAVER: return true;
    default: return false;
  }
}

bool g_deferred[DESKTOP_LIBRARY_COUNT] = {};
// What the files of the deferred libraries export, until they are loaded.
// Never destroyed: unmapping a file's pages costs more than the few pages of
// address space it holds, and the process's end releases them for far less.
LibraryFile* const g_deferred_files = new LibraryFile[DESKTOP_LIBRARY_COUNT];

bool Present(DesktopLibraryIndex index) { return DesktopLibraryLoaded(index) || g_deferred[index]; }

// Forgets a library: closes it when loaded, forgets its file when deferred.
void DropLibrary(DesktopLibraryIndex index) {
  if (DesktopLibraries[index].handle != nullptr) dlclose(DesktopLibraries[index].handle);
  DesktopLibraries[index].handle = nullptr;
  g_deferred[index] = false;
  g_deferred_files[index] = LibraryFile{};
}

const LibrarySlots* SlotsOf(DesktopLibraryIndex index) {
  for (const LibrarySlots& set : kLookupOrder)
    if (set.library == index) return &set;
  return nullptr;
}

constexpr DesktopLibraryIndex kGtkSet[] = {LIB_GTK, LIB_GLIB, LIB_GOBJECT};

// Library files start-up read and needs no more. They stay mapped for the
// program's life, as the libraries loaded from them do (see above).
std::vector<LibraryFile>& KeptFiles() {
  static auto* files = new std::vector<LibraryFile>;
  return *files;
}

// The file names of the objects the process has loaded.
std::vector<std::string> LoadedObjectNames() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* slash = info->dlpi_name != nullptr ? std::strrchr(info->dlpi_name, '/') : nullptr;
        if (slash != nullptr) static_cast<std::vector<std::string>*>(data)->emplace_back(slash + 1);
        return 0;
      },
      &names);
  return names;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// dlopen(file_name) by the path the loader's search would end at: given a
// bare name, the loader maps its cache for this library and for each new one
// it needs and unmaps it again, and unmapping costs more than loading a small
// library. The libraries it needs that are not loaded yet are opened the same
// way first, as the loader would load them before it. Where the search does
// not end at a library file, the name goes to dlopen as before.
void* OpenByFoundPath(const char* file_name, const LibraryFile* sibling, std::vector<std::string>* loaded,
                      int depth = 0) {
  constexpr int flags = RTLD_LAZY | RTLD_NODELETE;
  LibraryFile file = LibraryFile::Inspect(file_name, sibling);
  if (file.state != LibraryFileState::FOUND || depth > 8) return dlopen(file_name, flags);
  for (const std::string& need : file.Needs()) {
    if (Listed(*loaded, need)) continue;
    // A need that cannot be opened fails the library's own load below.
    if (OpenByFoundPath(need.c_str(), &file, loaded, depth + 1) != nullptr) loaded->push_back(need);
  }
  void* handle = dlopen(file.path.c_str(), flags);
  KeptFiles().push_back(std::move(file));
  return handle;
}

}  // namespace

void LoadSystemLibraries() {
  const LibraryFile* inspected = nullptr;
  std::vector<std::string> loaded = LoadedObjectNames();
  for (int i = 0; i < DESKTOP_LIBRARY_COUNT; ++i) {
    const auto index = static_cast<DesktopLibraryIndex>(i);
    DesktopLibrary& library = DesktopLibraries[i];
    if (DeferredLibrary(index)) {
      LibraryFile file = LibraryFile::Inspect(library.file_name, inspected);
      if (file.state == LibraryFileState::FOUND) {
        g_deferred[i] = true;
        g_deferred_files[i] = std::move(file);
        inspected = &g_deferred_files[i];
        continue;
      }
    }
    // Closing must not unmap a library: GLib and GTK leave type
    // registrations and handlers behind that would point into unmapped
    // code at exit.
    library.handle = OpenByFoundPath(library.file_name, inspected, &loaded);
    if (library.handle != nullptr) loaded.emplace_back(library.file_name);
  }

  // The dialogs need all three; a partial set would leave them half usable.
  bool all = true;
  for (DesktopLibraryIndex index : kGtkSet) all = all && Present(index);
  if (all) {
    GtkAvailable = 1;
  } else {
    for (DesktopLibraryIndex index : kGtkSet) DropLibrary(index);
  }

  bool missing = false;
  bool incomplete[DESKTOP_LIBRARY_COUNT] = {};
  for (const LibrarySlots& set : kLookupOrder) {
    const DesktopLibrary& library = DesktopLibraries[set.library];
    if (!Present(set.library)) continue;
    for (const SlotEntry* entry = set.begin; entry != set.end; ++entry) {
      // A deferred library's slots stay null until it is loaded; its
      // optional functions are looked up then.
      if (g_deferred[set.library] && entry->kind == OPTIONAL) continue;
      const bool found = g_deferred[set.library] ? g_deferred_files[set.library].Exports(entry->name)
                                                 : (*entry->slot = dlsym(library.handle, entry->name)) != nullptr;
      if (!found && entry->kind == REQUIRED) {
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
    for (DesktopLibraryIndex index : kGtkSet) incomplete[index] = Present(index);
    GtkAvailable = 0;
  }
  for (const LibrarySlots& set : kLookupOrder) {
    if (!incomplete[set.library]) continue;
    for (const SlotEntry* entry = set.begin; entry != set.end; ++entry) *entry->slot = nullptr;
    DropLibrary(set.library);
  }

  // Nothing here loads ALSA later: what its file told is all start-up needs.
  KeptFiles().push_back(std::move(g_deferred_files[LIB_ALSA]));
  g_deferred_files[LIB_ALSA] = LibraryFile{};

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

namespace {

// Loads a library start-up deferred and fills its slots. Its file showed
// every required function; a library that now fails to load (one it needs
// is missing) or lacks one is forgotten, as absent. True when it loaded.
bool LoadDeferredLibrary(DesktopLibraryIndex index) {
  DesktopLibrary& library = DesktopLibraries[index];
  // By the path start-up found when everything the library needs is loaded
  // already (the X extensions), for the reason OpenByFoundPath gives; the
  // dialogs' libraries bring dozens of new ones, which one search by name
  // finds for one mapping of the loader's cache.
  LibraryFile& file = g_deferred_files[index];
  const std::vector<std::string> loaded = LoadedObjectNames();
  bool by_path = file.state == LibraryFileState::FOUND;
  for (const std::string& need : file.Needs()) by_path = by_path && Listed(loaded, need);
  library.handle = dlopen(by_path ? file.path.c_str() : library.file_name, RTLD_LAZY | RTLD_NODELETE);
  g_deferred[index] = false;
  KeptFiles().push_back(std::move(file));
  file = LibraryFile{};
  bool complete = library.handle != nullptr;
  const LibrarySlots* set = SlotsOf(index);
  for (const SlotEntry* entry = set->begin; complete && entry != set->end; ++entry) {
    *entry->slot = dlsym(library.handle, entry->name);
    complete = *entry->slot != nullptr || entry->kind == OPTIONAL;
  }
  if (!complete) {
    for (const SlotEntry* entry = set->begin; entry != set->end; ++entry) *entry->slot = nullptr;
    DropLibrary(index);
  }
  return complete;
}

}  // namespace

bool DesktopLibraryReady(DesktopLibraryIndex index) {
  if (g_deferred[index] && index != LIB_ALSA) LoadDeferredLibrary(index);
  return DesktopLibraryLoaded(index);
}

bool OpenDialogLibraries() {
  bool failed = false;
  for (const DesktopLibraryIndex index : {LIB_GTK, LIB_GLIB, LIB_GOBJECT, LIB_PANGO}) {
    if (g_deferred[index] && !LoadDeferredLibrary(index)) failed = failed || index != LIB_PANGO;
  }
  if (failed && GtkAvailable) {
    GtkAvailable = 0;
    for (DesktopLibraryIndex index : kGtkSet) {
      const LibrarySlots* set = SlotsOf(index);
      for (const SlotEntry* entry = set->begin; entry != set->end; ++entry) *entry->slot = nullptr;
      DropLibrary(index);
    }
  }
  return GtkAvailable != 0;
}

bool DialogLibrariesLoaded() {
  bool loaded = GtkAvailable != 0;
  for (DesktopLibraryIndex index : kGtkSet) loaded = loaded && DesktopLibraryLoaded(index);
  return loaded;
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
