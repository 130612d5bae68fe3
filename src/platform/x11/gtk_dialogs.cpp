/*
 * Builds, runs and reads back the modal GTK 2 dialogs for messages, text, lists, files, folders,
 * fonts and colours. Each Run function creates its widgets, hands the dialog to RunDialog, which
 * blocks until there is an answer, copies the result out and only then destroys the dialog,
 * because the answer lives in its widgets. While a dialog runs, a timer polls for a stop of the
 * player and closes it as if the user had done so. The open dialog and its number are shared,
 * unlocked state between RunDialog and that timer, so one dialog runs at a time on one thread.
 * Texts pass through Utf8Text on the way in and FromUtf8 on the way out.
 */
#include "platform/x11/gtk_dialogs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/gtk_library.h"
#include "platform/x11/gtk_requester_thread.h"
#include "runtime/text_utils.h"

// The few GTK, GDK and GLib records the dialogs touch, as the libraries lay
// them out.
struct _GtkTreeIter {
  // The dialogs put this record on their own stack and GTK writes into it, so its size and field
  // order must match the library's exactly.
  gint stamp;
  gpointer user_data, user_data2, user_data3;
};
// Channels are 16 bits wide, while the player's colours have 8 bits each; RunGtkColorDialog shifts
// between the two.
struct _GdkColor {
  guint32 pixel;
  unsigned short red, green, blue;
};
// The file chooser returns its names in such a list; the strings and the list nodes are freed
// separately.
struct _GSList {
  gpointer data;
  GSList* next;
};
// Filled by g_type_query. MemberAfterParent needs only instance_size, but the fields before it fix
// its offset.
struct _GTypeQuery {
  GType type;
  const gchar* type_name;
  guint class_size;
  guint instance_size;
};

namespace ov {

namespace {

// GTK's own numbers.
constexpr gint kResponseNone = -1;
// GTK's predefined answers are negative, so they cannot collide with the ids 0, 1, 2 and up that
// the message, string and list dialogs give their own buttons.
constexpr gint kResponseAccept = -3;
constexpr gint kResponseDeleteEvent = -4;
constexpr gint kResponseOk = -5;
constexpr gint kResponseCancel = -6;
constexpr gint kResponseApply = -10;
constexpr int kIconSizeDialog = 6;
constexpr int kPolicyAlways = 0;
constexpr int kPolicyAutomatic = 1;
constexpr int kActionOpen = 0;
constexpr int kActionSave = 1;
constexpr int kActionSelectFolder = 2;
constexpr int kActionCreateFolder = 3;
constexpr int kConnectAfter = 1;
// Matches a signal handler by its function (8) and its data (16) together.
constexpr int kMatchFuncAndData = 8 | 16;
// GLib's id for the string type: fundamental type 16 shifted left by 2, which is 64.
constexpr GType kStringType = 16 << 2;
constexpr size_t kTextLimit = 1024;  // the string requester's buffer, without its zero byte

// A text for GTK: converted to UTF-8 when it can be, else the text itself;
// the conversion is freed with the object.
class Utf8Text {
 public:
  // A null text stays null, and get() then returns null, so callers that need a string test for
  // it. When the conversion fails, get() returns the caller's own pointer, which must outlive this
  // object.
  explicit Utf8Text(const char* text)
      : converted_(text != nullptr ? g_convert(text, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr) : nullptr),
        text_(text) {}
  ~Utf8Text() {
    if (converted_ != nullptr) g_free(converted_);
  }
  // A copy would free the same conversion twice.
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  const char* get() const { return converted_ != nullptr ? converted_ : text_; }

 private:
  gchar* converted_;
  const char* text_;
};

// A text from GTK in the player's character set (as it came when it does
// not convert).
std::string FromUtf8(const char* text) {
  // Null becomes an empty string. The result is a copy, so the caller may free or destroy the
  // source straight afterwards.
  if (text == nullptr) return std::string();
  gchar* converted = g_convert(text, -1, "ISO-8859-1", "UTF-8", nullptr, nullptr, nullptr);
  std::string result = converted != nullptr ? converted : text;
  if (converted != nullptr) g_free(converted);
  return result;
}

template <typename T>
T* As(void* object, GType type) {
  return GtkCast<T>(object, type);
}
GtkDialog* AsDialog(GtkWidget* w) { return As<GtkDialog>(w, GtkDialogType()); }
GtkWindow* AsWindow(GtkWidget* w) { return As<GtkWindow>(w, GtkWindowType()); }
GtkBox* AsBox(GtkWidget* w) { return As<GtkBox>(w, GtkBoxType()); }
GtkContainer* AsContainer(GtkWidget* w) { return As<GtkContainer>(w, GtkContainerType()); }
GtkFileChooser* AsChooser(GtkWidget* w) { return As<GtkFileChooser>(w, GtkFileChooserType()); }

// The public widget member `index` of an object whose record starts with
// the record of `parent_type` (GTK 2 lays them out so); null when the
// parent's size cannot be learnt.
GtkWidget* MemberAfterParent(GtkWidget* object, GType parent_type, size_t index) {
  // Reads the pointer stored directly behind the parent's record. With 8-byte pointers, index 1
  // lies at instance_size + 8. This works only for objects whose own record begins with widget
  // pointers, as GtkDialog and GtkColorSelectionDialog do.
  if (object == nullptr || g_type_query == nullptr) return nullptr;
  // Cleared first, so a type that GLib does not know leaves the size 0 and is caught below instead
  // of giving a wrong offset.
  GTypeQuery query{};
  g_type_query(parent_type, &query);
  if (query.instance_size == 0) return nullptr;
  GtkWidget* member = nullptr;
  std::memcpy(&member, reinterpret_cast<const char*>(object) + query.instance_size + index * sizeof member,
              sizeof member);
  return member;
}

}  // namespace

// Libraries older than the getters have only the public members.
GtkWidget* DialogContentArea(GtkWidget* dialog) {
  if (gtk_dialog_get_content_area != nullptr) return gtk_dialog_get_content_area(AsDialog(dialog));
  // In GTK 2 the content box is the first member after the GtkWindow record and the button area
  // the second, hence index 0 here and 1 in DialogActionArea.
  return MemberAfterParent(dialog, GtkWindowType(), 0);
}
GtkWidget* DialogActionArea(GtkWidget* dialog) {
  if (gtk_dialog_get_action_area != nullptr) return gtk_dialog_get_action_area(AsDialog(dialog));
  return MemberAfterParent(dialog, GtkWindowType(), 1);
}
GtkWidget* ColorSelectionOfDialog(GtkWidget* dialog) {
  if (gtk_color_selection_dialog_get_color_selection != nullptr) {
    return gtk_color_selection_dialog_get_color_selection(
        As<GtkColorSelectionDialog>(dialog, GtkColorSelectionDialogType()));
  }
  // The colour dialog extends GtkDialog rather than GtkWindow directly, so its first own member
  // starts after the larger GtkDialog record.
  return MemberAfterParent(dialog, GtkDialogType(), 0);
}

namespace {

// The leading fields common to GDK's events, enough to reach the window of a map event.
struct GdkEventAnyRecord {
  int type;
  void* window;  // GdkWindow
  signed char send_event;
};

// Keeps the dialog above the player's window. The hint goes through GDK's
// own connection, which belongs to this thread; the player's connection is
// the main thread's and busy with its pump.
gboolean OnDialogMapped(GtkWidget*, GdkEventAnyRecord* event, gpointer) {
  // Runs once the dialog's window is mapped, since an X window id is needed for the hint. Without
  // a parent window or its connection nothing is set; returning 0 lets other handlers see the
  // event too.
  const TransientParent parent = CurrentTransientParent();
  if (event == nullptr || event->window == nullptr || parent.window == 0 || parent.connection == nullptr) return 0;
  auto* drawable = As<GdkDrawable>(event->window, GdkDrawableType());
  const unsigned long dialog = gdk_x11_drawable_get_xid(drawable);
  ::Display* own = gdk_x11_drawable_get_xdisplay(drawable);
  if (dialog != 0 && own != nullptr) {
    XSetTransientForHint(own, dialog, parent.window);
    // Xlib buffers requests; the flush sends the hint now instead of with some later request.
    XFlush(own);
  }
  return 0;
}

// Must be called before the dialog is shown, or the map event has already passed. With no player
// window there is nothing to stay above, so no handler is connected.
void ConnectMapped(GtkWidget* dialog) {
  if (CurrentTransientParent().window == 0) return;
  g_signal_connect_data(dialog, "map-event", reinterpret_cast<GCallback>(&OnDialogMapped), nullptr, nullptr,
                        kConnectAfter);
}

// The dialog open now, and a count of the dialogs run, which tells a
// watch left from an earlier dialog that its dialog is gone.
GtkWidget* g_open_dialog = nullptr;
// Raised by RunDialog for each dialog and passed by value as the timer's data, so a watch never
// holds a pointer to a destroyed widget.
uintptr_t g_dialog_number = 0;

// Closes the open dialog as cancelled once the player is to stop; ends
// itself when its dialog has ended.
gboolean WatchForCancel(gpointer number) {
  // Returning 0 removes the timer. If dialog 3 ends and dialog 4 opens before the next tick, the
  // watch carrying 3 finds the number 4 and ends, leaving dialog 4 to its own watch.
  if (reinterpret_cast<uintptr_t>(number) != g_dialog_number || g_open_dialog == nullptr) return 0;
  // The response makes gtk_dialog_run return in RunDialog. The timer goes on until RunDialog
  // clears g_open_dialog or a newer dialog takes over.
  if (GtkRequestCancelled()) gtk_dialog_response(AsDialog(g_open_dialog), kResponseDeleteEvent);
  return 1;
}

// gtk_dialog_run, but a stop of the player closes the dialog as if it had
// been closed by the user.
gint RunDialog(GtkWidget* dialog) {
  // The dialog is left alive on return so that the caller can still read its widgets; the caller
  // must destroy it.
  constexpr guint kCancelPollMilliseconds = 50;
  g_open_dialog = dialog;
  g_timeout_add(kCancelPollMilliseconds, WatchForCancel, reinterpret_cast<gpointer>(++g_dialog_number));
  // A stop that came before the dialog opened is answered at once, without showing it. Otherwise
  // the watch notices a stop within about 50 milliseconds, as gtk_dialog_run runs the main loop
  // that drives the timer.
  const gint response = GtkRequestCancelled() ? kResponseDeleteEvent : gtk_dialog_run(AsDialog(dialog));
  g_open_dialog = nullptr;
  return response;
}

// Runs a dialog and destroys it; a dialog closed without an answer gives 0.
gint RunAndDestroy(GtkWidget* dialog) {
  gint response = RunDialog(dialog);
  gtk_widget_destroy(dialog);
  return response;
}

// Folds the two ids of a dialog closed without a button into 0, the cancel answer. Left alone,
// kResponseNone would be -1 and look like the status for a dialog that could not be built.
gint PlainResponse(gint response) {
  return response == kResponseNone || response == kResponseDeleteEvent ? 0 : response;
}

// The layout of the message, string and list dialogs around `content` (an
// entry, a list or nothing), with an optional icon.
void LayOutMessageBox(GtkWidget* dialog, const char* title, const char* body, GtkWidget* icon, GtkWidget* content) {
  // Buttons must already be added by the caller; this fills in the rest. The icon stands on the
  // left of an outer row, with the body text above the content on the right. Null titles and
  // bodies are shown as empty texts.
  Utf8Text title_text(title);
  Utf8Text body_text(body);
  gtk_window_set_title(AsWindow(dialog), title_text.get() != nullptr ? title_text.get() : "");
  gtk_window_set_modal(AsWindow(dialog), 1);
  gtk_window_set_resizable(AsWindow(dialog), 0);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(As<GtkLabel>(label, GtkLabelType()), body_text.get() != nullptr ? body_text.get() : "");
  // Without wrapping, lines break only where the body itself has line breaks.
  gtk_label_set_line_wrap(As<GtkLabel>(label, GtkLabelType()), 0);
  gtk_misc_set_alignment(As<GtkMisc>(label, GtkMiscType()), 0, 0);
  GtkWidget* hbox = gtk_hbox_new(0, 12);
  GtkWidget* vbox = gtk_vbox_new(0, 12);
  gtk_box_pack_start(AsBox(vbox), label, 0, 0, 0);
  // The content takes the spare room, while the label above it keeps its natural size.
  if (content != nullptr) gtk_box_pack_start(AsBox(vbox), content, 1, 1, 0);
  if (icon != nullptr) gtk_box_pack_start(AsBox(hbox), icon, 0, 0, 0);
  gtk_box_pack_start(AsBox(hbox), vbox, 1, 1, 0);
  GtkWidget* content_area = DialogContentArea(dialog);
  GtkWidget* action_area = DialogActionArea(dialog);
  if (content_area != nullptr) {
    gtk_box_pack_start(AsBox(content_area), hbox, 0, 1, 0);
    gtk_box_set_spacing(AsBox(content_area), 14);
  }
  gtk_container_set_border_width(AsContainer(dialog), 5);
  gtk_container_set_border_width(AsContainer(hbox), 5);
  if (action_area != nullptr) {
    gtk_container_set_border_width(AsContainer(action_area), 5);
    gtk_box_set_spacing(AsBox(action_area), 6);
  }
  // Shows only the inner boxes and what they hold. The window itself stays hidden until
  // gtk_dialog_run, which leaves time to connect the map handler next.
  gtk_widget_show_all(hbox);
  ConnectMapped(dialog);
}

// Any other value, 0 included, gives null, and the message box then has no icon.
const char* StockIcon(int32_t icon) {
  switch (icon) {
    case 1:
      return "gtk-dialog-info";
    case 2:
      return "gtk-dialog-error";
    case 3:
      return "gtk-dialog-warning";
    case 4:
      return "gtk-dialog-question";
    default:
      return nullptr;
  }
}

// The buttons of a message box; false when the custom labels cannot be
// copied.
bool AddMessageButtons(GtkWidget* dialog, const char* buttons, int32_t kind) {
  // The id given to each button becomes the dialog's answer: the last button gets 0, the others
  // their position from 1. Yes, No, Cancel therefore answer 1, 2 and 0, and a lone OK answers 0.
  GtkDialog* d = AsDialog(dialog);
  switch (kind) {
    case GTKBUTTONS_OK_CANCEL:
      gtk_dialog_add_button(d, "gtk-ok", 1);
      gtk_dialog_add_button(d, "gtk-cancel", 0);
      return true;
    case GTKBUTTONS_YES_NO:
      gtk_dialog_add_button(d, "gtk-yes", 1);
      gtk_dialog_add_button(d, "gtk-no", 0);
      return true;
    case GTKBUTTONS_YES_NO_CANCEL:
      gtk_dialog_add_button(d, "gtk-yes", 1);
      gtk_dialog_add_button(d, "gtk-no", 2);
      gtk_dialog_add_button(d, "gtk-cancel", 0);
      return true;
    case GTKBUTTONS_OK:
      gtk_dialog_add_button(d, "gtk-ok", 0);
      return true;
    default:
      break;
  }
  // Any other kind takes its labels from `buttons`, separated by bars. "Save|Discard|Cancel" gives
  // the ids 1, 2 and 0; a single label gets 0. Null is treated as an empty text and adds no
  // button.
  const size_t length = buttons != nullptr ? std::strlen(buttons) : 0;
  // The split overwrites each bar with a zero byte, so it needs a writable copy. The labels point
  // into that copy, which must stay allocated until the last button is added.
  char* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy == nullptr) return false;
  if (length > 0) std::memcpy(copy, buttons, length);
  copy[length] = '\0';
  std::vector<char*> labels;
  for (char* start = copy;;) {
    labels.push_back(start);
    char* bar = std::strchr(start, '|');
    if (bar == nullptr) break;
    *bar = '\0';
    start = bar + 1;
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    // An empty label adds no button but still counts as a position: "Save||Cancel" gives 1 and 0,
    // and id 2 is not used.
    if (*labels[i] == '\0') continue;
    Utf8Text label(labels[i]);
    gtk_dialog_add_button(d, label.get(), i + 1 == labels.size() ? 0 : static_cast<gint>(i + 1));
  }
  OSFree(copy);
  return true;
}

// Keeps only digits, minus signs and points of what is typed or pasted.
void OnNumericInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer data) {
  // Runs before the entry's own insertion and replaces it with a filtered one: "12a.5" goes in as
  // "12.5". Characters are judged one by one, so the result need not be a well-formed number.
  std::string kept;
  // GTK passes a negative length for a text that ends at its zero byte.
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  }
  auto* handler = reinterpret_cast<gpointer>(&OnNumericInsertText);
  if (!kept.empty()) {
    // Inserting emits the same signal again; without the block this handler would call itself
    // endlessly. Function and data must equal those used when connecting.
    g_signal_handlers_block_matched(editable, kMatchFuncAndData, 0, 0, nullptr, handler, data);
    // Moves *position past the inserted text, so the cursor ends up behind what was kept.
    gtk_editable_insert_text(editable, kept.c_str(), static_cast<gint>(kept.size()), position);
    g_signal_handlers_unblock_matched(editable, kMatchFuncAndData, 0, 0, nullptr, handler, data);
  }
  // Stops the original, unfiltered insertion. This is needed even when nothing was kept, or the
  // rejected characters would still appear.
  g_signal_stop_emission_by_name(editable, "insert_text");
}

// An OSAlloc copy of `length` bytes of `text` and a zero byte.
char* AllocCopy(const char* text, size_t length) {
  // Copies by length, so zero bytes inside `text` survive, as the block of file names needs. The
  // caller owns the result.
  char* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Splits "png|.jpg" into "*.png" and "*.jpg" patterns of the filter.
void AddFilterPatterns(GtkFileFilter* filter, const char* pattern) {
  // The pieces are cut in place, so a local copy is used; the caller passes only patterns short
  // enough to fit whole.
  char buffer[kTextLimit];
  std::snprintf(buffer, sizeof buffer, "%s", pattern);
  char* start = buffer;
  for (char* p = buffer;; ++p) {
    if (*p != '|' && *p != '\0') continue;
    // Must be noted before the separator is overwritten, since afterwards a bar and the real end
    // look alike.
    const bool last = *p == '\0';
    *p = '\0';
    // A leading point is dropped because the glob supplies one: both "jpg" and ".jpg" become
    // "*.jpg".
    const char* piece = *start == '.' ? start + 1 : start;
    const std::string glob = std::string("*.") + piece;
    gtk_file_filter_add_pattern(filter, glob.c_str());
    start = p + 1;
    if (last) break;
  }
}

// The weight of a Pango weight.
int32_t WeightOfPango(int weight) {
  // Only exact Pango steps are matched. The normal weight 400 and anything between the steps, such
  // as 650, give 80.
  switch (weight) {
    case 100:
      return 0;
    case 200:
      return 40;
    case 300:
      return 50;
    case 380:
      return 75;
    case 500:
      return 100;
    case 600:
      return 180;
    case 700:
      return 200;
    case 800:
      return 205;
    case 900:
      return 210;
    case 1000:
      return 215;
    default:
      return 80;
  }
}

}  // namespace

int32_t RunGtkMessageDialog(const char* title, const char* body, const char* buttons, int32_t kind, int32_t icon) {
  GtkWidget* dialog = gtk_dialog_new();
  if (dialog == nullptr) return -1;
  // Buttons come first because custom labels can fail for lack of memory; nothing else has been
  // built by then.
  if (!AddMessageButtons(dialog, buttons, kind)) {
    gtk_widget_destroy(dialog);
    return -1;
  }
  GtkWidget* image = nullptr;
  if (const char* stock = StockIcon(icon)) {
    image = gtk_image_new_from_stock(stock, kIconSizeDialog);
    // Aligns the icon with the top of the text instead of the middle of the row.
    if (image != nullptr) gtk_misc_set_alignment(As<GtkMisc>(image, GtkMiscType()), 0.5f, 0.0f);
  }
  LayOutMessageBox(dialog, title, body, image, nullptr);
  const gint response = RunAndDestroy(dialog);
  // A message the player's stop closed unread counts as one that could not
  // be shown: its text then goes to standard output.
  return GtkRequestCancelled() ? -1 : PlainResponse(response);
}

// `destination` needs room for 1025 bytes. It is written only when OK is pressed; any other answer
// leaves it as it was.
int32_t RunGtkStringDialog(const char* title, const char* body, const char* default_text, char* destination,
                           int32_t max_length, int32_t password, int32_t type) {
  GtkWidget* dialog = gtk_dialog_new();
  if (dialog == nullptr) return -1;
  gtk_dialog_add_button(AsDialog(dialog), "gtk-ok", 1);
  gtk_dialog_add_button(AsDialog(dialog), "gtk-cancel", 0);
  GtkWidget* entry_widget = gtk_entry_new();
  if (entry_widget == nullptr) {
    gtk_widget_destroy(dialog);
    return -1;
  }
  GtkEntry* entry = As<GtkEntry>(entry_widget, GtkEntryType());
  // The default text is set before the numeric filter is connected, so it is not filtered, even
  // for type 3.
  if (default_text != nullptr) {
    Utf8Text text(default_text);
    gtk_entry_set_text(entry, text.get());
  }
  // Counts characters and also shortens a default text that is too long. Zero or less sets no
  // limit here, though the copy below still stops at 1024 bytes.
  if (max_length > 0) gtk_entry_set_max_length(entry, max_length);
  if (password) gtk_entry_set_visibility(entry, 0);
  // Return in the entry confirms, as in every other text dialog.
  if (gtk_entry_set_activates_default != nullptr) gtk_entry_set_activates_default(entry, 1);
  if (type == 3) {
    g_signal_connect_data(entry_widget, "insert_text", reinterpret_cast<GCallback>(&OnNumericInsertText), nullptr,
                          nullptr, 0);
  }
  // Makes OK the button that Return in the entry activates.
  gtk_dialog_set_default_response(AsDialog(dialog), 1);
  LayOutMessageBox(dialog, title, body, nullptr, entry_widget);
  const gint response = RunDialog(dialog);
  if (response == 1) {
    // The returned text belongs to the entry, so it is copied before the dialog is destroyed.
    const std::string text = FromUtf8(gtk_entry_get_text(entry));
    // The destination holds 1024 bytes and the zero byte, whatever came back.
    const size_t n = text.size() < kTextLimit ? text.size() : kTextLimit;
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
  }
  gtk_widget_destroy(dialog);
  return PlainResponse(response);
}

// `choices` holds zero-terminated strings one after another, ended by an empty one. Two entries,
// "red" and "green", become rows 0 and 1; an empty choice would end the list early.
int32_t RunGtkListDialog(const char* title, const char* body, const char* choices, int32_t default_index,
                         int32_t* index) {
  *index = -1;
  GtkWidget* dialog = gtk_dialog_new();
  if (dialog == nullptr) return -1;
  gtk_dialog_add_button(AsDialog(dialog), "gtk-ok", 1);
  gtk_dialog_add_button(AsDialog(dialog), "gtk-cancel", 0);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget* view_widget = gtk_tree_view_new();
  // The store has one column, a string, which the view's only column displays.
  GType column_types[1] = {kStringType};
  GtkListStore* store = gtk_list_store_newv(1, column_types);
  if (scrolled == nullptr || view_widget == nullptr || store == nullptr) {
    gtk_widget_destroy(dialog);
    return -1;
  }
  // The horizontal bar appears when needed, while the vertical one is always shown.
  gtk_scrolled_window_set_policy(As<GtkScrolledWindow>(scrolled, GtkScrolledWindowType()), kPolicyAutomatic,
                                 kPolicyAlways);
  GtkTreeView* view = As<GtkTreeView>(view_widget, GtkTreeViewType());
  gtk_widget_set_size_request(view_widget, 250, 200);
  gtk_tree_view_set_headers_visible(view, 0);
  GtkTreeViewColumn* column =
      gtk_tree_view_column_new_with_attributes("unnamed", gtk_cell_renderer_text_new(), "markup", 0, nullptr);
  gtk_tree_view_append_column(view, column);
  gint row = 0;
  for (const char* c = choices; c != nullptr && *c; c += std::strlen(c) + 1, ++row) {
    Utf8Text text(c);
    // The column draws its text as Pango markup, so characters such as "&" and "<" must be escaped
    // to show as themselves.
    gchar* escaped = g_markup_escape_text(text.get(), -1);
    GtkTreeIter iter{};
    gtk_list_store_insert(store, &iter, row);
    // The -1 ends the list of column and value pairs. The store keeps its own copy of the string,
    // so the escaped text can be freed.
    gtk_list_store_set(store, &iter, 0, escaped, -1);
    g_free(escaped);
  }
  gtk_tree_view_set_model(view, As<GtkTreeModel>(store, GtkTreeModelType()));
  // The view holds its own reference by now; dropping this one lets the store go when the view is
  // destroyed.
  g_object_unref(store);
  gtk_container_add(AsContainer(scrolled), view_widget);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  // `row` now equals the number of choices. A default outside 0 to row - 1, such as -1, leaves
  // nothing selected.
  if (default_index >= 0 && default_index < row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(default_index, -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, 0, 0, 0);
    gtk_tree_path_free(path);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
  gtk_dialog_set_default_response(AsDialog(dialog), 1);
  LayOutMessageBox(dialog, title, body, nullptr, scrolled);
  const gint response = RunDialog(dialog);
  if (response == 1) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter{};
    // OK can be pressed with no row selected; the answer is then still 1 and *index keeps the -1
    // set at the start.
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
      // The list is flat, so the first index of the path is the row number.
      GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
      if (path != nullptr) {
        *index = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
      }
    }
  }
  gtk_widget_destroy(dialog);
  return PlainResponse(response);
}

// The three outputs are written only when the status is 1. The caller then owns both blocks.
int32_t RunGtkFileDialog(const char* title, const char* directory, const char* file, const char* pattern,
                         int32_t save, int32_t multi_select, char** path, char** names, int32_t* count) {
  Utf8Text title_text(title);
  GtkWidget* dialog =
      save ? gtk_file_chooser_dialog_new(title_text.get(), nullptr, kActionSave, "gtk-cancel", kResponseCancel,
                                         "gtk-save", kResponseAccept, nullptr)
           : gtk_file_chooser_dialog_new(title_text.get(), nullptr, kActionOpen, "gtk-cancel", kResponseCancel,
                                         "gtk-open", kResponseAccept, nullptr);
  if (dialog == nullptr) return -1;
  GtkFileChooser* chooser = AsChooser(dialog);
  if (multi_select) gtk_file_chooser_set_select_multiple(chooser, 1);
  // GTK itself asks before an existing file is chosen for saving, so the answer arrives already
  // confirmed.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, 1);
  // A pattern of 1024 bytes or more is ignored completely, and the dialog then has no filters.
  if (pattern != nullptr && std::strlen(pattern) < kTextLimit) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, GetMessageText(MSG_FILTER_ALL));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_filter_add_pattern(all, "*.*");
    GtkFileFilter* listed = gtk_file_filter_new();
    gtk_file_filter_set_name(listed, GetMessageText(MSG_FILTER));
    AddFilterPatterns(listed, pattern);
    gtk_file_chooser_add_filter(chooser, all);
    gtk_file_chooser_add_filter(chooser, listed);
    // The filter for all files stands first in the list, but the pattern's own filter is the one
    // active at the start.
    gtk_file_chooser_set_filter(chooser, listed);
  }
  {
    Utf8Text dir_text(directory);
    Utf8Text file_text(file);
    char start[kPathBufferSize] = "";
    if (dir_text.get() != nullptr) std::snprintf(start, sizeof start, "%s", dir_text.get());
    if (save && file_text.get() != nullptr && file_text.get()[0] != '\0') {
      // GTK selects only names that exist: the name to save under, usually
      // a new one, goes into the name field instead.
      if (start[0] != '\0') gtk_file_chooser_set_current_folder(chooser, start);
      gtk_file_chooser_set_current_name(chooser, file_text.get());
    } else {
      // When opening, or saving without a name, folder and file are joined into one path, and GTK
      // opens the folder with that file selected.
      if (file_text.get() != nullptr) AddPart(start, file_text.get(), sizeof start);
      if (start[0] != '\0') gtk_file_chooser_set_filename(chooser, start);
    }
  }
  ConnectMapped(dialog);
  const gint response = RunDialog(dialog);
  int32_t status = 0;
  if (response == kResponseAccept) {
    std::vector<std::string> chosen;
    if (multi_select) {
      // GTK hands over both the strings and the list, so each string is freed once copied and the
      // nodes go at the end.
      GSList* list = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = list; item != nullptr; item = item->next) {
        chosen.push_back(FromUtf8(static_cast<const char*>(item->data)));
        g_free(item->data);
      }
      if (list != nullptr) g_slist_free(list);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen.push_back(FromUtf8(name));
      g_free(name);
    }
    // Accepting is a failure until everything is stored: no usable name or a failed allocation
    // leaves -1.
    status = -1;
    if (!chosen.empty()) {
      const char* first = chosen.front().c_str();
      std::string block;
      // Each name is reduced to its file part and ended by a zero byte. Choosing a.png and b.png
      // gives "a.png", zero, "b.png", zero and a count of 2; AllocCopy adds one more zero, which
      // closes the block.
      for (const std::string& name : chosen) block.append(GetFilePart(name.c_str())).push_back('\0');
      // The folder is whatever precedes the file part of the first name, and it stands for all the
      // chosen names.
      char* dir_copy = AllocCopy(first, static_cast<size_t>(FindFilePart(first) - first));
      char* names_copy = AllocCopy(block.data(), block.size());
      // Both copies or neither: if one allocation fails, the other is released and the caller's
      // pointers stay untouched.
      if (dir_copy != nullptr && names_copy != nullptr) {
        *path = dir_copy;
        *names = names_copy;
        *count = static_cast<int32_t>(chosen.size());
        status = 1;
      } else {
        OSFree(dir_copy);
        OSFree(names_copy);
      }
    }
  }
  gtk_widget_destroy(dialog);
  return status;
}

// `create` selects GTK's mode for naming a new folder instead of picking an existing one.
int32_t RunGtkPathDialog(const char* title, const char* folder, int32_t create, char** path) {
  Utf8Text title_text(title);
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title_text.get(), nullptr, create ? kActionCreateFolder : kActionSelectFolder,
                                  "gtk-cancel", kResponseCancel, "gtk-open", kResponseAccept, nullptr);
  if (dialog == nullptr) return -1;
  GtkFileChooser* chooser = AsChooser(dialog);
  if (folder != nullptr) {
    Utf8Text folder_text(folder);
    gtk_file_chooser_set_current_folder(chooser, folder_text.get());
  }
  ConnectMapped(dialog);
  const gint response = RunDialog(dialog);
  int32_t status = 0;
  if (response == kResponseAccept) {
    // Stays -1 if GTK gives no name or the copy fails; in the latter case *path is set to null.
    status = -1;
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      const std::string text = FromUtf8(name);
      g_free(name);
      if ((*path = AllocCopy(text.data(), text.size())) != nullptr) status = 1;
    }
  }
  gtk_widget_destroy(dialog);
  return status;
}

int32_t RunGtkFontDialog(const char* title, const char* font_name, int32_t size, FontRequestResult* result) {
  // The chosen font comes back as a text that only Pango can take apart, so without Pango the
  // dialog is not even built.
  if (!DesktopLibraryLoaded(LIB_PANGO)) return -1;
  Utf8Text title_text(title);
  GtkWidget* dialog = gtk_font_selection_dialog_new(title_text.get());
  if (dialog == nullptr) return -1;
  auto* selection = As<GtkFontSelectionDialog>(dialog, GtkFontSelectionDialogType());
  if (font_name != nullptr && *font_name) {
    char name[300];
    // GTK's font names are the family followed by the size, such as "Sans 12".
    std::snprintf(name, sizeof name, "%s %d", font_name, size);
    gtk_font_selection_dialog_set_font_name(selection, name);
  }
  const gint response = RunDialog(dialog);
  int32_t status = 0;
  // Apply ends the dialog too and counts as a choice, just like OK.
  if (response == kResponseOk || response == kResponseApply) {
    gchar* chosen = gtk_font_selection_dialog_get_font_name(selection);
    PangoFontDescription* description = chosen != nullptr ? pango_font_description_from_string(chosen) : nullptr;
    if (description != nullptr) {
      // The family name belongs to the description, so it is copied into the record before the
      // description is freed.
      const char* family = pango_font_description_get_family(description);
      std::snprintf(result->family, sizeof result->family, "%s", family != nullptr ? family : "");
      // The size is the number after the last blank: "Sans Bold 12" gives 12. Reading stops at a
      // decimal point, so "Sans 10.5" gives 10.
      const char* blank = std::strrchr(chosen, ' ');
      result->size = static_cast<int32_t>(std::strtol(blank != nullptr ? blank + 1 : chosen, nullptr, 10));
      const int style = pango_font_description_get_style(description);
      // Pango's style 1 is oblique and 2 is italic; they become 110 and 100, and upright becomes
      // 0.
      result->slant = style == 1 ? 110 : style == 2 ? 100 : 0;
      result->weight = WeightOfPango(pango_font_description_get_weight(description));
      // The font dialog offers no underline, strikeout or colour, so these fields are cleared
      // rather than left with old values.
      result->underline = 0;
      result->strikeout = 0;
      result->color = 0;
      // These three values come from Pango's 600, 700 and 800 in WeightOfPango, so the two lists
      // must change together.
      result->bold = (result->weight == 180 || result->weight == 200 || result->weight == 205) ? 1 : 0;
      result->italic = (result->slant == 100 || result->slant == 110) ? 1 : 0;
      pango_font_description_free(description);
      status = 1;
    } else {
      status = -1;
    }
    if (chosen != nullptr) g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return status;
}

int32_t RunGtkColorDialog(const char* title, int32_t initial, int32_t* color) {
  Utf8Text title_text(title);
  GtkWidget* dialog = gtk_color_selection_dialog_new(title_text.get());
  if (dialog == nullptr) return -1;
  GtkWidget* widget = ColorSelectionOfDialog(dialog);
  if (widget == nullptr) {
    gtk_widget_destroy(dialog);
    return -1;
  }
  GtkColorSelection* selection = As<GtkColorSelection>(widget, GtkColorSelectionType());
  // An initial colour of -1 means none, and the dialog keeps GTK's own starting colour.
  if (initial != -1) {
    GdkColor start{};
    // Each 8-bit channel goes into the high byte of a 16-bit one: 0xFF8040 becomes red 0xFF00,
    // green 0x8000 and blue 0x4000.
    start.red = static_cast<unsigned short>(((initial >> 16) & 0xFF) << 8);
    start.green = static_cast<unsigned short>(((initial >> 8) & 0xFF) << 8);
    start.blue = static_cast<unsigned short>((initial & 0xFF) << 8);
    gtk_color_selection_set_current_color(selection, &start);
  }
  ConnectMapped(dialog);
  const gint response = RunDialog(dialog);
  int32_t status = 0;
  if (response == kResponseOk) {
    GdkColor chosen{};
    // Only the high byte of each channel is kept, which undoes the shift above: 0xFF00, 0x8000 and
    // 0x4000 give 0xFF8040 again. Finer steps picked in the dialog are cut off.
    gtk_color_selection_get_current_color(selection, &chosen);
    *color = ((chosen.red >> 8) << 16) | ((chosen.green >> 8) << 8) | (chosen.blue >> 8);
    status = 1;
  }
  gtk_widget_destroy(dialog);
  return status;
}

}  // namespace ov
