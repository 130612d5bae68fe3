// The seven GTK 2 dialogs behind the inbuilt requesters. They run on the
// GTK requester thread only and reach GTK, GLib, GObject and Pango through
// the slots of gtk_library.h. Texts cross in the player's character set,
// ISO-8859-1, and are converted to and from UTF-8 here (a text that does not
// convert is used as it is). Each returns a status: the dialog's answer, or
// -1 when the dialog cannot be built or its result cannot be stored.
#pragma once

#include <cstdint>

#include "core/requester_records.h"
#include "platform/x11/gtk_library.h"

namespace ov {

// The parts of a dialog the requesters fill: through GTK's getters where
// the library has them, else through the records' public members.
GtkWidget* DialogContentArea(GtkWidget* dialog);
GtkWidget* DialogActionArea(GtkWidget* dialog);
GtkWidget* ColorSelectionOfDialog(GtkWidget* dialog);

// The choice: 1-based button position, the rightmost button 0; closing the
// window gives 0. `kind` is a GtkButtonSet, `icon` a REQICON_ value.
int32_t RunGtkMessageDialog(const char* title, const char* body, const char* buttons, int32_t kind, int32_t icon);
// 1 with the directory (OSAlloc), the names block (OSAlloc, each name ended
// by a zero byte) and their count; 0 cancelled.
int32_t RunGtkFileDialog(const char* title, const char* directory, const char* file, const char* pattern,
                         int32_t save, int32_t multi_select, char** path, char** names, int32_t* count);
// 1 with the chosen folder (OSAlloc); 0 cancelled.
int32_t RunGtkPathDialog(const char* title, const char* folder, int32_t create, char** path);
// 1 with the text in `destination` (at most 1024 bytes and a zero byte);
// 0 cancelled. Type 3 accepts only digits, "-" and ".".
int32_t RunGtkStringDialog(const char* title, const char* body, const char* default_text, char* destination,
                           int32_t max_length, int32_t password, int32_t type);
// 1 with the 0-based row in *index (-1 when none is selected); 0 cancelled.
int32_t RunGtkListDialog(const char* title, const char* body, const char* choices, int32_t default_index,
                         int32_t* index);
// 1 with the record filled; 0 cancelled, the record untouched.
int32_t RunGtkFontDialog(const char* title, const char* font_name, int32_t size, FontRequestResult* result);
// 1 with the colour as 0xRRGGBB; 0 cancelled.
int32_t RunGtkColorDialog(const char* title, int32_t initial, int32_t* color);

}  // namespace ov
