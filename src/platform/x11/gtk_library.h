// The GTK+ 2, GLib, GObject and Pango functions the requesters call, each
// through a slot of the same name that the library loader fills
// (desktop_libraries.h). The slots are usable only while GtkAvailable is 1
// (Pango: while its library is loaded); an optional slot may stay null even
// then and is tested before use.
//
// The types are declared opaquely here, the same way the libraries' own
// headers declare them, so that code including those headers too sees the
// same types. Enumerations cross the slots as int.
#pragma once

#include <cstddef>

// Gives the dialogs a way to call GTK, GLib, GObject and Pango through pointers filled at run
// time, without the libraries' headers or a link-time dependency. A list macro applies the macro
// it is given to one row per function, so the signature is written once and an expansion decides
// what to make of it. The expansion in namespace ov turns a row into a function type and an extern
// pointer, which callers use with ordinary call syntax once the loader has filled it. GtkCast
// converts the pointers that constructors return into the type a later call expects, and goes
// through a GObject slot itself.
typedef int gint;
typedef unsigned int guint;
// As wide as int, unlike C++ bool. Using bool in a signature would change what crosses the C
// boundary, so results are compared with 0 instead.
typedef gint gboolean;
typedef char gchar;
typedef float gfloat;
typedef void* gpointer;
// Signed so that a length of -1 can tell g_convert and g_markup_escape_text to read up to the
// terminating zero byte.
typedef signed long gssize;
// unsigned long is as wide as a pointer on both 32-bit and 64-bit Linux, which GType below relies
// on.
typedef unsigned long gsize;
// Among the slots this is the handler id that g_signal_connect_data returns; a successful
// connection gives a value above 0.
typedef unsigned long gulong;
typedef unsigned int guint32;
// An integer that GLib assigns to a string. In the signal matching calls it is the signal's
// detail, and 0 stands for no detail.
typedef guint32 GQuark;
// GObject keeps the address of its type record in this value for types that are not fundamental,
// so storing it in an int would cut it short on a 64-bit system.
typedef gsize GType;
// A null pointer is the empty list. g_slist_free releases the nodes but not what they point to, so
// the names from gtk_file_chooser_get_filenames need a g_free each before the list goes.
typedef struct _GSList GSList;
// A caller that does not need the reason of a failure passes null for the GError** and looks at
// the function's result alone.
typedef struct _GError GError;
typedef struct _GMainLoop GMainLoop;
// Null selects the default context, which is the one the requester thread iterates and the one
// g_timeout_add attaches its timers to.
typedef struct _GMainContext GMainContext;
typedef struct _GTypeInstance GTypeInstance;
typedef struct _GTypeQuery GTypeQuery;
typedef struct _GClosure GClosure;
// Handlers are cast to this type to be connected. GObject calls them with the arguments of the
// signal, so the handler's real signature must match that signal; the compiler can't check it.
typedef void (*GCallback)(void);
// The return value decides the timer's life: non-zero keeps it running at its interval, 0 removes
// it.
typedef gboolean (*GSourceFunc)(gpointer data);
// Runs when the connection is dropped, as the place to free the handler's data; null when there is
// nothing to free.
typedef void (*GClosureNotify)(gpointer data, GClosure* closure);
// The widget constructors return this base type whatever they build, so the result needs a GtkCast
// before it goes to a call that takes a GtkDialog, GtkLabel or the like.
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkDialog GtkDialog;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkLabel GtkLabel;
typedef struct _GtkMisc GtkMisc;
typedef struct _GtkBox GtkBox;
typedef struct _GtkContainer GtkContainer;
typedef struct _GtkEntry GtkEntry;
// An interface that GtkEntry implements, not a base class; it is how text is inserted into an
// entry at a position.
typedef struct _GtkEditable GtkEditable;
// Starts with a floating reference that the file chooser takes over when the filter is added, so
// an added filter isn't released separately.
typedef struct _GtkFileFilter GtkFileFilter;
typedef struct _GtkFileChooser GtkFileChooser;
typedef struct _GtkColorSelectionDialog GtkColorSelectionDialog;
typedef struct _GtkColorSelection GtkColorSelection;
// Channels run from 0 to 65535, so 8-bit channels need scaling: 0xFF times 257 is 0xFFFF, and 0x80
// times 257 is 0x8080.
typedef struct _GdkColor GdkColor;
typedef struct _GdkDrawable GdkDrawable;
typedef struct _GtkScrolledWindow GtkScrolledWindow;
// Null for both arguments of gtk_scrolled_window_new lets the scrolled window make its own.
typedef struct _GtkAdjustment GtkAdjustment;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkTreeViewColumn GtkTreeViewColumn;
typedef struct _GtkCellRenderer GtkCellRenderer;
// A plain GObject without a floating reference. The tree view takes its own reference when the
// store is set as its model, so the creator still has to give up the first one with
// g_object_unref.
typedef struct _GtkListStore GtkListStore;
typedef struct _GtkTreeModel GtkTreeModel;
// A row position whose storage the caller supplies and the store fills in, so code that creates
// one needs the complete structure and not just this declaration.
typedef struct _GtkTreeIter GtkTreeIter;
typedef struct _GtkTreeSelection GtkTreeSelection;
// Paths from gtk_tree_path_new_from_indices and gtk_tree_model_get_path belong to the caller and
// end with gtk_tree_path_free. The array from gtk_tree_path_get_indices is part of the path, so
// read the index before freeing it.
typedef struct _GtkTreePath GtkTreePath;
typedef struct _GtkFontSelectionDialog GtkFontSelectionDialog;
// Owned by whoever parsed it. The family name read from it points into the description and must be
// copied before pango_font_description_free.
typedef struct _PangoFontDescription PangoFontDescription;
struct _XDisplay;  // Xlib's Display

// S(result type, name, parameters, REQUIRED or OPTIONAL), in lookup order.
// GTK is started with gtk_init_check: unlike gtk_init it reports a desktop
// it cannot reach instead of ending the process.
#define OV_GTK_FUNCTIONS(S) \
  S(void, gtk_disable_setlocale, (void), REQUIRED) \
  S(gboolean, gtk_init_check, (int* argc, char*** argv), REQUIRED) \
  S(struct _XDisplay*, gdk_x11_get_default_xdisplay, (void), REQUIRED) \
  S(GtkWidget*, gtk_dialog_new, (void), REQUIRED) \
  S(GtkWidget*, gtk_dialog_add_button, (GtkDialog* dialog, const gchar* button_text, gint response_id), REQUIRED) \
  S(void, gtk_dialog_set_default_response, (GtkDialog* dialog, gint response_id), REQUIRED) \
  S(gint, gtk_dialog_run, (GtkDialog* dialog), REQUIRED) \
  S(void, gtk_dialog_response, (GtkDialog* dialog, gint response_id), REQUIRED) \
  S(GtkWidget*, gtk_dialog_get_action_area, (GtkDialog* dialog), OPTIONAL) \
  S(GtkWidget*, gtk_dialog_get_content_area, (GtkDialog* dialog), OPTIONAL) \
  S(void, gtk_window_set_title, (GtkWindow* window, const gchar* title), REQUIRED) \
  S(void, gtk_window_set_modal, (GtkWindow* window, gboolean modal), REQUIRED) \
  S(void, gtk_window_set_resizable, (GtkWindow* window, gboolean resizable), REQUIRED) \
  S(GtkWidget*, gtk_label_new, (const gchar* str), REQUIRED) \
  S(void, gtk_label_set_text, (GtkLabel* label, const gchar* str), REQUIRED) \
  S(void, gtk_label_set_line_wrap, (GtkLabel* label, gboolean wrap), REQUIRED) \
  S(void, gtk_misc_set_alignment, (GtkMisc* misc, gfloat xalign, gfloat yalign), REQUIRED) \
  S(GtkWidget*, gtk_hbox_new, (gboolean homogeneous, gint spacing), REQUIRED) \
  S(GtkWidget*, gtk_vbox_new, (gboolean homogeneous, gint spacing), REQUIRED) \
  S(void, gtk_box_pack_start, (GtkBox* box, GtkWidget* child, gboolean expand, gboolean fill, guint padding), REQUIRED) \
  S(void, gtk_box_set_spacing, (GtkBox* box, gint spacing), REQUIRED) \
  S(void, gtk_container_set_border_width, (GtkContainer* container, guint border_width), REQUIRED) \
  S(void, gtk_widget_destroy, (GtkWidget* widget), REQUIRED) \
  S(void, gtk_widget_show_all, (GtkWidget* widget), REQUIRED) \
  S(GtkFileFilter*, gtk_file_filter_new, (void), REQUIRED) \
  S(void, gtk_file_filter_set_name, (GtkFileFilter* filter, const gchar* name), REQUIRED) \
  S(void, gtk_file_filter_add_pattern, (GtkFileFilter* filter, const gchar* pattern), REQUIRED) \
  S(GtkWidget*, gtk_file_chooser_dialog_new, (const gchar* title, GtkWindow* parent, int action, const gchar* first_button_text, ...), REQUIRED) \
  S(void, gtk_file_chooser_set_select_multiple, (GtkFileChooser* chooser, gboolean select_multiple), REQUIRED) \
  S(void, gtk_file_chooser_set_do_overwrite_confirmation, (GtkFileChooser* chooser, gboolean do_overwrite_confirmation), REQUIRED) \
  S(void, gtk_file_chooser_add_filter, (GtkFileChooser* chooser, GtkFileFilter* filter), REQUIRED) \
  S(void, gtk_file_chooser_set_filter, (GtkFileChooser* chooser, GtkFileFilter* filter), REQUIRED) \
  S(gchar*, gtk_file_chooser_get_filename, (GtkFileChooser* chooser), REQUIRED) \
  S(gboolean, gtk_file_chooser_set_filename, (GtkFileChooser* chooser, const char* filename), REQUIRED) \
  S(GSList*, gtk_file_chooser_get_filenames, (GtkFileChooser* chooser), REQUIRED) \
  S(gboolean, gtk_file_chooser_set_current_folder, (GtkFileChooser* chooser, const gchar* filename), REQUIRED) \
  S(void, gtk_file_chooser_set_current_name, (GtkFileChooser* chooser, const gchar* name), REQUIRED) \
  S(void, gtk_editable_insert_text, (GtkEditable* editable, const gchar* new_text, gint new_text_length, gint* position), REQUIRED) \
  S(GtkWidget*, gtk_entry_new, (void), REQUIRED) \
  S(void, gtk_entry_set_visibility, (GtkEntry* entry, gboolean visible), REQUIRED) \
  S(void, gtk_entry_set_max_length, (GtkEntry* entry, gint max), REQUIRED) \
  S(void, gtk_entry_set_text, (GtkEntry* entry, const gchar* text), REQUIRED) \
  S(const gchar*, gtk_entry_get_text, (GtkEntry* entry), REQUIRED) \
  S(GtkWidget*, gtk_image_new_from_stock, (const gchar* stock_id, int size), REQUIRED) \
  S(GType, gtk_dialog_get_type, (void), REQUIRED) \
  S(GType, gtk_window_get_type, (void), REQUIRED) \
  S(GType, gtk_label_get_type, (void), REQUIRED) \
  S(GType, gtk_misc_get_type, (void), REQUIRED) \
  S(GType, gtk_entry_get_type, (void), REQUIRED) \
  S(GType, gtk_file_chooser_get_type, (void), REQUIRED) \
  S(GType, gtk_box_get_type, (void), REQUIRED) \
  S(GType, gtk_container_get_type, (void), REQUIRED) \
  S(GType, gtk_editable_get_type, (void), REQUIRED) \
  S(GType, gdk_drawable_get_type, (void), REQUIRED) \
  S(GType, gdk_window_object_get_type, (void), REQUIRED) \
  S(GType, gtk_widget_get_type, (void), REQUIRED) \
  S(unsigned long, gdk_x11_drawable_get_xid, (GdkDrawable* drawable), REQUIRED) \
  S(struct _XDisplay*, gdk_x11_drawable_get_xdisplay, (GdkDrawable* drawable), REQUIRED) \
  S(void, gtk_entry_set_activates_default, (GtkEntry* entry, gboolean setting), OPTIONAL) \
  S(void, gtk_widget_realize, (GtkWidget* widget), REQUIRED) \
  S(void, gtk_window_present, (GtkWindow* window), REQUIRED) \
  S(GType, gtk_color_selection_dialog_get_type, (void), REQUIRED) \
  S(GtkWidget*, gtk_color_selection_dialog_new, (const gchar* title), REQUIRED) \
  S(GtkWidget*, gtk_color_selection_dialog_get_color_selection, (GtkColorSelectionDialog* colorsel), OPTIONAL) \
  S(GType, gtk_color_selection_get_type, (void), REQUIRED) \
  S(void, gtk_color_selection_set_current_color, (GtkColorSelection* colorsel, const GdkColor* color), REQUIRED) \
  S(void, gtk_color_selection_get_current_color, (GtkColorSelection* colorsel, GdkColor* color), REQUIRED) \
  S(GType, gtk_scrolled_window_get_type, (void), REQUIRED) \
  S(GtkWidget*, gtk_scrolled_window_new, (GtkAdjustment* hadjustment, GtkAdjustment* vadjustment), REQUIRED) \
  S(void, gtk_scrolled_window_set_policy, (GtkScrolledWindow* scrolled_window, int hscrollbar_policy, int vscrollbar_policy), REQUIRED) \
  S(GType, gtk_tree_view_get_type, (void), REQUIRED) \
  S(GtkTreeViewColumn*, gtk_tree_view_column_new_with_attributes, (const gchar* title, GtkCellRenderer* cell, ...), REQUIRED) \
  S(GtkWidget*, gtk_tree_view_new, (void), REQUIRED) \
  S(GtkCellRenderer*, gtk_cell_renderer_text_new, (void), REQUIRED) \
  S(gint, gtk_tree_view_append_column, (GtkTreeView* tree_view, GtkTreeViewColumn* column), REQUIRED) \
  S(GtkListStore*, gtk_list_store_newv, (gint n_columns, GType* types), REQUIRED) \
  S(void, gtk_tree_view_set_model, (GtkTreeView* tree_view, GtkTreeModel* model), REQUIRED) \
  S(GtkTreeModel*, gtk_tree_view_get_model, (GtkTreeView* tree_view), REQUIRED) \
  S(GType, gtk_tree_model_get_type, (void), REQUIRED) \
  S(void, gtk_widget_set_size_request, (GtkWidget* widget, gint width, gint height), REQUIRED) \
  S(void, gtk_widget_show, (GtkWidget* widget), REQUIRED) \
  S(void, gtk_container_add, (GtkContainer* container, GtkWidget* widget), REQUIRED) \
  S(void, gtk_list_store_insert, (GtkListStore* list_store, GtkTreeIter* iter, gint position), REQUIRED) \
  S(void, gtk_list_store_set, (GtkListStore* list_store, GtkTreeIter* iter, ...), REQUIRED) \
  S(GtkTreeSelection*, gtk_tree_view_get_selection, (GtkTreeView* tree_view), REQUIRED) \
  S(GtkTreePath*, gtk_tree_path_new_from_indices, (gint first_index, ...), REQUIRED) \
  S(void, gtk_tree_selection_select_path, (GtkTreeSelection* selection, GtkTreePath* path), REQUIRED) \
  S(void, gtk_tree_path_free, (GtkTreePath* path), REQUIRED) \
  S(void, gtk_tree_view_scroll_to_cell, (GtkTreeView* tree_view, GtkTreePath* path, GtkTreeViewColumn* column, gboolean use_align, gfloat row_align, gfloat col_align), REQUIRED) \
  S(gboolean, gtk_tree_selection_get_selected, (GtkTreeSelection* selection, GtkTreeModel** model, GtkTreeIter* iter), REQUIRED) \
  S(GtkTreePath*, gtk_tree_model_get_path, (GtkTreeModel* tree_model, GtkTreeIter* iter), REQUIRED) \
  S(gint*, gtk_tree_path_get_indices, (GtkTreePath* path), REQUIRED) \
  S(GType, gtk_list_store_get_type, (void), REQUIRED) \
  S(void, gtk_tree_view_set_headers_visible, (GtkTreeView* tree_view, gboolean headers_visible), REQUIRED) \
  S(void, gtk_tree_selection_unselect_all, (GtkTreeSelection* selection), REQUIRED) \
  S(GtkWidget*, gtk_font_selection_dialog_new, (const gchar* title), REQUIRED) \
  S(gchar*, gtk_font_selection_dialog_get_font_name, (GtkFontSelectionDialog* fsd), REQUIRED) \
  S(gboolean, gtk_font_selection_dialog_set_font_name, (GtkFontSelectionDialog* fsd, const gchar* fontname), REQUIRED) \
  S(GType, gtk_font_selection_dialog_get_type, (void), REQUIRED)

// Strings that GTK and GLib hand out come from GLib's allocator and go back through g_free, not
// OSFree; text that is to outlive the dialog in the player's memory has to be copied first.
// g_main_context_iteration with may_block 0 returns at once when nothing is pending, which lets
// the requester thread check for a stop between passes.
#define OV_GLIB_FUNCTIONS(S) \
  S(void, g_free, (gpointer mem), REQUIRED) \
  S(void, g_slist_free, (GSList* list), REQUIRED) \
  S(gchar*, g_convert, (const gchar* str, gssize len, const gchar* to_codeset, const gchar* from_codeset, gsize* bytes_read, gsize* bytes_written, GError** error), REQUIRED) \
  S(GMainLoop*, g_main_loop_new, (GMainContext* context, gboolean is_running), REQUIRED) \
  S(gboolean, g_main_context_iteration, (GMainContext* context, gboolean may_block), REQUIRED) \
  S(guint, g_timeout_add, (guint interval, GSourceFunc function, gpointer data), REQUIRED) \
  S(gchar*, g_markup_escape_text, (const gchar* text, gssize length), REQUIRED)

// Blocking a handler is counted, so a block needs its own unblock with the same match arguments. A
// text handler that inserts text itself blocks itself around the insertion, or it would be called
// again for its own change, and then stops the original emission.
#define OV_GOBJECT_FUNCTIONS(S) \
  S(GTypeInstance*, g_type_check_instance_cast, (GTypeInstance* instance, GType iface_type), REQUIRED) \
  S(void, g_type_query, (GType type, GTypeQuery* query), OPTIONAL) \
  S(void, g_object_unref, (gpointer object), REQUIRED) \
  S(guint, g_signal_handlers_block_matched, (gpointer instance, int mask, guint signal_id, GQuark detail, GClosure* closure, gpointer func, gpointer data), REQUIRED) \
  S(guint, g_signal_handlers_unblock_matched, (gpointer instance, int mask, guint signal_id, GQuark detail, GClosure* closure, gpointer func, gpointer data), REQUIRED) \
  S(void, g_signal_stop_emission_by_name, (gpointer instance, const gchar* detailed_signal), REQUIRED) \
  S(gulong, g_signal_connect_data, (gpointer instance, const gchar* detailed_signal, GCallback c_handler, gpointer data, GClosureNotify destroy_data, int connect_flags), REQUIRED)

// These take a font name from the font dialog apart: "Sans Bold 12" parses to the family "Sans",
// the weight 700 and the normal style 0.
#define OV_PANGO_FUNCTIONS(S) \
  S(PangoFontDescription*, pango_font_description_from_string, (const char* str), REQUIRED) \
  S(const char*, pango_font_description_get_family, (const PangoFontDescription* desc), REQUIRED) \
  S(void, pango_font_description_free, (PangoFontDescription* desc), REQUIRED) \
  S(int, pango_font_description_get_style, (const PangoFontDescription* desc), REQUIRED) \
  S(int, pango_font_description_get_weight, (const PangoFontDescription* desc), REQUIRED)

namespace ov {

// For g_free this yields "using g_free_function = void (gpointer mem);" and "extern
// g_free_function* g_free;". The kind argument has no part in the declaration. As the pointer
// lives in ov, an unqualified call inside ov finds it before a library function of the same name
// in the global namespace.
#define OV_DECLARE_LIBRARY_SLOT(result, name, parameters, kind) \
  using name##_function = result parameters;                     \
  extern name##_function* name;
// A new row in a list is declared here without further change, but its pointer also needs a
// definition, since these lines are extern declarations.
OV_GTK_FUNCTIONS(OV_DECLARE_LIBRARY_SLOT)
OV_GLIB_FUNCTIONS(OV_DECLARE_LIBRARY_SLOT)
OV_GOBJECT_FUNCTIONS(OV_DECLARE_LIBRARY_SLOT)
OV_PANGO_FUNCTIONS(OV_DECLARE_LIBRARY_SLOT)

// The run-time type casts of GTK 2: the type of each kind of object the
// dialogs use, and the checked cast of an object to one of them.
GType GtkDialogType();
// GtkDialog derives from GtkWindow, so a dialog passes a cast to this type too, which the title,
// modal and resizable calls need.
GType GtkWindowType();
GType GtkLabelType();
// GtkMisc is the base of GtkLabel that carries the alignment, so a label is cast to it for
// gtk_misc_set_alignment.
GType GtkMiscType();
GType GtkEntryType();
// An interface type: the file chooser dialog implements it, and the object pointer stays the same
// after the cast.
GType GtkFileChooserType();
// Horizontal and vertical boxes share this base, so packing needs no separate case for either.
GType GtkBoxType();
GType GtkContainerType();
GType GtkEditableType();
// GDK 2 windows are drawables, and the X window id and connection are read through this type.
GType GdkDrawableType();
GType GdkWindowObjectType();
GType GtkWidgetType();
GType GtkColorSelectionDialogType();
// The selector is a widget inside the colour dialog. The dialog itself does not pass this cast;
// its inner widget has to be fetched first.
GType GtkColorSelectionType();
GType GtkScrolledWindowType();
GType GtkTreeViewType();
// The interface under which a list store is handed to a tree view; GtkListStoreType is for the way
// back, when rows are changed.
GType GtkTreeModelType();
GType GtkListStoreType();
GType GtkFontSelectionDialogType();

// T and type are not tied together by the compiler, so both must name the same class, as in
// GtkCast<GtkWindow>(dialog, GtkWindowType()).
template <typename T>
T* GtkCast(void* object, GType type) {
  // Unlike dynamic_cast, a mismatch does not give null: GObject logs a warning and returns the
  // pointer unchanged. A null object comes back as null.
  return reinterpret_cast<T*>(g_type_check_instance_cast(static_cast<GTypeInstance*>(object), type));
}

}  // namespace ov
